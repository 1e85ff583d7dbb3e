#!/usr/bin/env bash
# Runs the end-to-end test program under wine against the virtual meter (the host build's
# orven-m42-sim, named by ORVEN_SIM) on the pseudo-terminal that COM1 is mapped to
# ($ORVEN_WINE_PTY_DIR/com1, see run-with-pty-pair.sh). The test unplugs the meter by creating
# the file named in ORVEN_TEST_UNPLUG (removed once the meter and its path are gone) and plugs
# in another one at the same path, with other values each time, by creating the file named in
# ORVEN_TEST_REPLUG. With ser2net on the machine it also serves that meter over the network
# (below). Exit 77 (skipped) without that setup.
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
  local pid= seed=1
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
      seed=$((seed + 1))
      "$sim" --link "$dir/com1" --quiet --static --seed "$seed" >/dev/null &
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
# ser2net in front of the same meter, when the machine has it: RFC 2217 and raw, each on a free
# loopback port. The test stops it by creating the file named in ORVEN_TEST_STOP_SERVER (removed
# once it is gone) and starts it again by creating the one in ORVEN_TEST_START_SERVER.
server_pid=
ser2net=$(command -v ser2net || echo /usr/sbin/ser2net)
free_port() {
  local port
  for port in $(seq $((20000 + RANDOM % 20000)) 65000); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null &&
      ! (exec 3<>"/dev/tcp/127.0.0.1/$((port + 1))") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
}
if [ -x "$ser2net" ]; then
  rfc2217_port=$(free_port)
  raw_port=$((rfc2217_port + 1))
  cat >"$dir/ser2net.yaml" <<EOF
connection: &rfc2217
  accepter: telnet(rfc2217),tcp,127.0.0.1,$rfc2217_port
  connector: serialdev,$dir/com1,9600n81,local
  options:
    kickolduser: true
connection: &raw
  accepter: tcp,127.0.0.1,$raw_port
  connector: serialdev,$dir/com1,9600n81,local
  options:
    kickolduser: true
EOF
  keep_server() {
    local pid
    trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; exit 0' TERM
    "$ser2net" -n -u -c "$dir/ser2net.yaml" -P "$dir/ser2net.pid" >/dev/null 2>&1 &
    pid=$!
    while true; do
      if [ -n "$pid" ] && [ -e "$dir/stop-server" ]; then
        kill "$pid"
        wait "$pid" 2>/dev/null
        pid=
        rm -f "$dir/stop-server"
      elif [ -z "$pid" ] && [ -e "$dir/start-server" ]; then
        rm -f "$dir/start-server"
        "$ser2net" -n -u -c "$dir/ser2net.yaml" -P "$dir/ser2net.pid" >/dev/null 2>&1 &
        pid=$!
      fi
      sleep 0.05
    done
  }
  keep_server &
  server_pid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$rfc2217_port") 2>/dev/null && break
    sleep 0.05
  done
  ORVEN_TEST_RFC2217="rfc2217://127.0.0.1:$rfc2217_port"
  ORVEN_TEST_RAW="socket://127.0.0.1:$raw_port"
  ORVEN_TEST_STOP_SERVER="$(winepath -w "$dir/stop-server" 2>/dev/null)"
  ORVEN_TEST_START_SERVER="$(winepath -w "$dir/start-server" 2>/dev/null)"
  export ORVEN_TEST_RFC2217 ORVEN_TEST_RAW ORVEN_TEST_STOP_SERVER ORVEN_TEST_START_SERVER
fi
ORVEN_TEST_PROGRAM="$(winepath -w "$program" 2>/dev/null)" \
ORVEN_TEST_UNPLUG="$(winepath -w "$dir/unplug-meter" 2>/dev/null)" \
ORVEN_TEST_REPLUG="$(winepath -w "$dir/replug-meter" 2>/dev/null)" \
  "${ORVEN_WINE:-wine}" "$test_exe"
status=$?
kill "$keeper_pid" 2>/dev/null
wait "$keeper_pid" 2>/dev/null
if [ -n "$server_pid" ]; then
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
fi
rm -f "$dir/com1" "$dir/unplug-meter" "$dir/replug-meter" "$dir/ser2net.yaml" "$dir/ser2net.pid" \
  "$dir/stop-server" "$dir/start-server"
exit $status
