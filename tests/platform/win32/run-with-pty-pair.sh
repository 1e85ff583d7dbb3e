#!/usr/bin/env bash
# Runs a Windows test program under wine with COM1 and COM2 joined by a fresh socat
# pseudo-terminal pair. The wine prefix must map COM1 and COM2 to $ORVEN_WINE_PTY_DIR/com1 and
# .../com2 (HKLM\Software\Wine\Ports; scripts/test-windows does it). The program asks for the
# peer to vanish by creating the file named in ORVEN_TEST_DROP_PEER, and for a new pair at the
# same paths, once the old one has gone, by creating the file named in ORVEN_TEST_RESTORE_PEER.
# While the file named in ORVEN_TEST_HOLD_PEER exists, the pair stops relaying (what is written
# waits, unread, in the writer's end, as before a peer that does not read yet);
# ORVEN_TEST_PEER_HELD names the file that says it has stopped.
# Exit 77 (skipped) without that setup.
set -uo pipefail
exe=$1; shift
dir=${ORVEN_WINE_PTY_DIR:-}
if [ -z "$dir" ] || ! command -v socat >/dev/null; then
  echo "skipped: needs socat and ORVEN_WINE_PTY_DIR (run scripts/test-windows)"
  exit 77
fi
files=("$dir/com1" "$dir/com2" "$dir/drop-peer" "$dir/restore-peer" "$dir/hold-peer"
       "$dir/peer-held")
rm -f "${files[@]}"

# Keeps the pair, ends it when asked and makes it again when asked; wine itself sees only that
# the other end has gone, and that the device is there again. Holds it by stopping socat, which
# relays between the two ends.
keep_pair() {
  local pid= held=0
  trap 'kill -CONT $pid 2>/dev/null; kill $pid 2>/dev/null; wait $pid 2>/dev/null; exit 0' TERM
  start() {
    socat pty,raw,echo=0,link="$dir/com1" pty,raw,echo=0,link="$dir/com2" 2>/dev/null &
    pid=$!
  }
  start
  while true; do
    if [ -n "$pid" ] && [ -e "$dir/drop-peer" ]; then
      kill -CONT "$pid"
      kill "$pid"
      wait "$pid" 2>/dev/null
      pid=
      held=0
    elif [ -z "$pid" ] && [ -e "$dir/restore-peer" ]; then
      rm -f "$dir/drop-peer" "$dir/restore-peer"
      start
    elif [ -n "$pid" ] && [ $held = 0 ] && [ -e "$dir/hold-peer" ]; then
      kill -STOP "$pid"
      held=1
      touch "$dir/peer-held"
    elif [ -n "$pid" ] && [ $held = 1 ] && [ ! -e "$dir/hold-peer" ]; then
      rm -f "$dir/peer-held"
      kill -CONT "$pid"
      held=0
    fi
    sleep 0.05
  done
}
keep_pair &
keeper_pid=$!
for _ in $(seq 100); do
  [ -e "$dir/com1" ] && [ -e "$dir/com2" ] && break
  sleep 0.05
done

ORVEN_TEST_PORT='\\.\COM1' ORVEN_TEST_PEER_PORT='\\.\COM2' \
ORVEN_TEST_DROP_PEER="$(winepath -w "$dir/drop-peer" 2>/dev/null)" \
ORVEN_TEST_RESTORE_PEER="$(winepath -w "$dir/restore-peer" 2>/dev/null)" \
ORVEN_TEST_HOLD_PEER="$(winepath -w "$dir/hold-peer" 2>/dev/null)" \
ORVEN_TEST_PEER_HELD="$(winepath -w "$dir/peer-held" 2>/dev/null)" \
  "${ORVEN_WINE:-wine}" "$exe" "$@"
status=$?
kill "$keeper_pid" 2>/dev/null
wait "$keeper_pid" 2>/dev/null
rm -f "${files[@]}"
exit $status
