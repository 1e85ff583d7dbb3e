#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks what lands there: exactly the expected
# files, a desktop entry and AppStream metadata their validators accept, and for each program a
# manual page that renders, names every option its help text lists, has the sections of
# data/man, and shows no type of the command-line parser and no heading run into a paragraph.
#   check-install.sh BUILD_DIR EXPECTED_LIST PROGRAM=HELP_OPTION...
set -uo pipefail
build=$1
expected=$2
shift 2
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null || fail "cmake --install"

listed=$(cd "$dest" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)
if ! diff -u <(LC_ALL=C sort "$expected") <(echo "$listed"); then
  fail "the installed files differ from $expected (- expected, + installed)"
fi

for entry in "$dest"/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry" || fail "desktop-file-validate $(basename "$entry")"
done
for metainfo in "$dest"/usr/share/metainfo/*.xml; do
  appstreamcli validate --no-net "$metainfo" >/dev/null ||
    fail "appstreamcli validate $(basename "$metainfo"): $(appstreamcli validate --no-net "$metainfo")"
done

# Under the sanitizers a program that exits after its help would report static objects as leaks.
export ASAN_OPTIONS=detect_leaks=0
for pair in "$@"; do
  program=${pair%%=*}
  option=${pair#*=}
  page=$dest/usr/share/man/man1/$program.1.gz
  # Plain text, no hyphenation or justification: an option is never split across lines.
  if ! text=$(MANWIDTH=200 man --nh --nj -l "$page" 2>&1) || [ -z "$text" ]; then
    fail "man -l $program.1.gz does not render: $text"
    continue
  fi
  help=$("$dest/usr/bin/$program" "$option") || fail "$program $option exits with $?"
  options=$(grep -oE '(^|[[:space:],])--?[A-Za-z][A-Za-z0-9-]*' <<<"$help" |
            sed -E 's/^[[:space:],]+//' | sort -u)
  [ -n "$options" ] || fail "$program $option lists no options"
  for name in $options; do
    grep -qE -- "(^|[^A-Za-z0-9-])$name([^A-Za-z0-9-]|\$)" <<<"$text" ||
      fail "the manual page of $program does not name $name"
  done
  sections=("EXIT STATUS" "FILES" "EXAMPLES" "SEE ALSO")
  case $program in
    orven-m42) sections+=("ENVIRONMENT") ;;
    orven-m42-cli) sections+=("ENVIRONMENT" "OUTPUT FORMATS" "MQTT TOPICS") ;;
    orven-m42-sim) sections+=("OUTPUT") ;;
  esac
  for section in "${sections[@]}"; do
    grep -qx "$section" <<<"$text" || fail "the manual page of $program has no $section section"
  done
  # CLI11's types and checks ("--id INT:INT in [1 - 247]", "TEXT:{table,csv}", "REQUIRED").
  if noise=$(grep -nE -- '--[A-Za-z-]+ (INT|UINT|FLOAT|TEXT|BOOLEAN)\b|(INT|UINT|FLOAT|TEXT):| in \[|:\{|REQUIRED' \
               <<<"$text"); then
    fail "the manual page of $program shows the parser's types: $noise"
  fi
  # A heading of the help that help2man ran into the paragraph before it ("... decoded Options:").
  if runTogether=$(grep -nE '[^[:space:]] +(Options|Positionals|Arguments|Subcommands):' <<<"$text"); then
    fail "the manual page of $program runs a heading into a paragraph: $runTogether"
  fi
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "install checked: $(wc -l <<<"$listed") files"
