# Shared by the scripts in scripts/: sourced, not run.

# Stops here, saying why and what to do instead, when there is no display for the window: Qt
# itself would abort with "could not connect to display" and advice to reinstall. A platform
# chosen in QT_QPA_PLATFORM (offscreen, vnc, ...) needs none.
require_display() {
  local script=$1
  if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} || -n ${QT_QPA_PLATFORM:-} ]]; then
    return 0
  fi
  cat >&2 <<EOF
$script: the window needs a display, and this shell has none (DISPLAY and WAYLAND_DISPLAY are
not set). Start it from a desktop session or over ssh with X forwarding (ssh -X). To see that
it starts without one, run it with the virtual meter on a virtual display (nothing shows):
    xvfb-run -a scripts/demo
The command-line tool needs no display: build/src/platform/posix/orven-m42-cli --help
EOF
  exit 1
}

# cmake --build with the given arguments, printing only what it builds: the lines it prints for
# targets already up to date are left out. Errors (on stderr) always show.
quiet_build() {
  cmake --build "$@" |
    { grep -v -E '^\[ *[0-9]+%\] (Built target |Automatic (MOC|UIC|RCC) for target )' || true; }
}

# What each skipped test in the build folder $1 said about why it skipped: CTest lists skipped
# tests by name only.
print_skip_reasons() {
  local log=$1/Testing/Temporary/LastTest.log
  [[ -f $log ]] || return 0
  # Windows programs end their lines with CR LF.
  awk '{ sub(/\r$/, "") }
       /^[0-9]+\/[0-9]+ Test: / { name = $3 }
       / Skipped$/ { if ((getline why) > 0) { sub(/\r$/, "", why); print "skipped: " name ": " why } }
       /^skipped: / { print "skipped: " name ": " substr($0, 10) }' "$log"
}

# Installs those of the Debian packages given after the script's name ($1, for its messages) that
# are not installed yet, as root or via sudo, without their recommendations. Says which it
# installs; apt's and dpkg's own output shows only when they fail (then it returns 1).
install_missing() {
  local script=$1 p log
  shift
  local missing=() as_root=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "$script: installing ${missing[*]}"
  log=$(mktemp)
  # sudo asks for its password on the terminal, not through the log.
  if ! { "${as_root[@]}" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
      "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "$script: installing the packages failed" >&2
    return 1
  fi
  rm -f "$log"
}
