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
