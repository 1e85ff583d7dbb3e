#!/usr/bin/env bash
# Runs the end-to-end test program under wine against the virtual meter (the host build's
# orven-m42-sim, named by ORVEN_SIM) on the pseudo-terminal that COM1 is mapped to
# ($ORVEN_WINE_PTY_DIR/com1, see run-with-pty-pair.sh). The test unplugs the meter by creating
# the file named in ORVEN_TEST_UNPLUG (removed once the meter and its path are gone) and plugs
# in another one at the same path, with other values, by creating the file named in
# ORVEN_TEST_REPLUG. Exit 77 (skipped) without that setup.
set -uo pipefail
test_exe=$1
program=$2
dir=${ORVEN_WINE_PTY_DIR:-}
sim=${ORVEN_SIM:-}
if [ -z "$dir" ] || [ ! -x "$sim" ]; then
  echo "skipped: needs ORVEN_WINE_PTY_DIR and ORVEN_SIM (run scripts/test-windows)"
  exit 77
fi
rm -f "$dir/com1" "$dir/unplug-meter" "$dir/replug-meter"

keep_meter() {
  local pid=
  trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; exit 0' TERM
  "$sim" --link "$dir/com1" --quiet --static >/dev/null &
  pid=$!
  while true; do
    if [ -n "$pid" ] && [ -e "$dir/unplug-meter" ]; then
      kill "$pid"
      wait "$pid" 2>/dev/null
      pid=
      rm -f "$dir/unplug-meter"
    elif [ -z "$pid" ] && [ -e "$dir/replug-meter" ]; then
      rm -f "$dir/replug-meter"
      "$sim" --link "$dir/com1" --quiet --static --seed 2 >/dev/null &
      pid=$!
    fi
    sleep 0.05
  done
}
keep_meter &
keeper_pid=$!
for _ in $(seq 100); do
  [ -e "$dir/com1" ] && break
  sleep 0.05
done
ORVEN_TEST_PROGRAM="$(winepath -w "$program" 2>/dev/null)" \
ORVEN_TEST_UNPLUG="$(winepath -w "$dir/unplug-meter" 2>/dev/null)" \
ORVEN_TEST_REPLUG="$(winepath -w "$dir/replug-meter" 2>/dev/null)" \
  "${ORVEN_WINE:-wine}" "$test_exe"
status=$?
kill "$keeper_pid" 2>/dev/null
wait "$keeper_pid" 2>/dev/null
rm -f "$dir/com1" "$dir/unplug-meter" "$dir/replug-meter"
exit $status
