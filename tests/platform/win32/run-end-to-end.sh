#!/usr/bin/env bash
# Runs the end-to-end test program under wine against the virtual meter (the host build's
# orven-m42-sim, named by ORVEN_SIM) on the pseudo-terminal that COM1 is mapped to
# ($ORVEN_WINE_PTY_DIR/com1, see run-with-pty-pair.sh). Exit 77 (skipped) without that setup.
set -uo pipefail
test_exe=$1
program=$2
dir=${ORVEN_WINE_PTY_DIR:-}
sim=${ORVEN_SIM:-}
if [ -z "$dir" ] || [ ! -x "$sim" ]; then
  echo "skipped: needs ORVEN_WINE_PTY_DIR and ORVEN_SIM (run scripts/test-windows)"
  exit 77
fi
rm -f "$dir/com1"
"$sim" --link "$dir/com1" --quiet >/dev/null &
sim_pid=$!
for _ in $(seq 100); do
  [ -e "$dir/com1" ] && break
  sleep 0.05
done
ORVEN_TEST_PROGRAM="$(winepath -w "$program" 2>/dev/null)" "${ORVEN_WINE:-wine}" "$test_exe"
status=$?
kill "$sim_pid" 2>/dev/null
wait "$sim_pid" 2>/dev/null
rm -f "$dir/com1"
exit $status
