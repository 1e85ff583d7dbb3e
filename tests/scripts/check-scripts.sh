#!/usr/bin/env bash
# What a first run of scripts/run, scripts/demo, scripts/build and scripts/setup prints, with
# stand-ins on PATH for the programs they call (cmake, apt-get, dpkg-query, sudo, the tool and
# the virtual meter), so that nothing is installed or built:
#   check-scripts.sh REPO no-display|quiet-build|quiet-setup
set -uo pipefail
repo=$1
case_name=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir -p "$bin"
calls=$work/calls
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# A stand-in that logs its call and runs the given shell code.
stand_in() {
  printf '#!/usr/bin/env bash\necho "%s $*" >>"%s"\n%s\n' "$1" "$calls" "$2" >"$bin/$1"
  chmod +x "$bin/$1"
}
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$bin:$PATH" "$@" \
    >"$work/out" 2>"$work/err"
}

case $case_name in
  no-display)
    # Without a display both scripts say so, and how to get one, before setting up or building.
    for cmd in cmake apt-get dpkg-query sudo tool sim; do stand_in "$cmd" 'exit 1'; done
    for script in run demo; do
      : >"$calls"
      run env ORVEN_BUILD_DIR="$work/build" ORVEN_TOOL="$bin/tool" ORVEN_SIM="$bin/sim" \
        "$repo/scripts/$script"
      status=$?
      [ "$status" -eq 1 ] || fail "scripts/$script exited $status, not 1"
      grep -q "needs a display" "$work/err" || fail "scripts/$script: no word of a display:
$(cat "$work/err")"
      grep -q "xvfb-run -a scripts/demo" "$work/err" || fail "scripts/$script: no xvfb-run hint"
      [ ! -s "$calls" ] || fail "scripts/$script ran before saying so: $(cat "$calls")"
    done
    ;;
  quiet-build)
    # A build with nothing to do prints nothing; what is built and what fails shows.
    stand_in cmake '[ "$1" = --build ] || exit 0
printf "%s\n" "[ 10%] Built target orven_text" "[ 23%] Automatic MOC for target orven_qt" \
  "[100%] Built target orven-m42"
[ -z "${BUILT:-}" ] || echo "$BUILT"
[ -z "${BROKEN:-}" ] || { echo "Output.cpp:150: error: broken" >&2; exit 2; }'
    run env ORVEN_BUILD_DIR="$work/build" "$repo/scripts/build"
    [ $? -eq 0 ] || fail "the up-to-date build failed: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "the up-to-date build printed:
$(cat "$work/out")"
    run env ORVEN_BUILD_DIR="$work/build" BUILT="[ 50%] Building CXX object Output.cpp.o" \
      "$repo/scripts/build"
    [ "$(cat "$work/out")" = "[ 50%] Building CXX object Output.cpp.o" ] ||
      fail "a build of one file printed:
$(cat "$work/out")"
    run env ORVEN_BUILD_DIR="$work/build" BROKEN=1 "$repo/scripts/build"
    [ $? -ne 0 ] || fail "a failed build exited 0"
    grep -q "error: broken" "$work/err" || fail "a failed build hid its error"
    ;;
  quiet-setup)
    # Installing prints one line, not dpkg's; a failed installation shows all apt said.
    stand_in dpkg-query 'case "$*" in *mbpoll*) exit 1 ;; *) echo "install ok installed" ;; esac'
    stand_in sudo 'exec "$@"'
    stand_in apt-get '[ "$1" = update ] && exit 0
for i in $(seq 1 800); do echo "Unpacking package$i ..."; echo "Setting up package$i ..."; done
[ -z "${BROKEN:-}" ] || { echo "E: Unable to locate package mbpoll" >&2; exit 100; }'
    run "$repo/scripts/setup"
    [ $? -eq 0 ] || fail "setup failed: $(cat "$work/err")"
    [ "$(cat "$work/out" "$work/err")" = "setup: installing mbpoll" ] || fail "setup printed:
$(head -n 5 "$work/out" "$work/err")"
    grep -q "apt-get install .*mbpoll" "$calls" || fail "setup did not install mbpoll"
    run env BROKEN=1 "$repo/scripts/setup"
    [ $? -ne 0 ] || fail "a failed installation exited 0"
    grep -q "E: Unable to locate package mbpoll" "$work/err" || fail "a failed installation hid apt's error"
    ;;
  *)
    echo "usage: check-scripts.sh REPO no-display|quiet-build|quiet-setup" >&2
    exit 2
    ;;
esac
[ "$failures" -eq 0 ]
