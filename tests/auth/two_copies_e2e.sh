#!/usr/bin/env bash
# Two running copies of `lumacast --headless --watch`, each on a data folder of its own, on one
# sign-in kept in a real keyring (a private session bus with gnome-keyring's secret service),
# with access tokens that live seconds, for a minute: both renew it over and over, and the
# simulator must never see a renewal token twice (the service would end the sign-in).
# Usage: two_copies_e2e.sh BUILD_DIR [SECONDS]
set -u
build=$1
seconds=${2:-60}
for tool in dbus-daemon gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (Debian packages dbus-daemon, gnome-keyring)"
    exit 77
  fi
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$work"/*.out "$work"/*.err "$work"/sim.log; do
    [ -f "$f" ] && { echo "--- $f"; tail -n 30 "$f"; }
  done
  exit 1
}

export HOME=$work/home XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=offscreen CANBERRA_DRIVER=null
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/a" "$work/b"
chmod 700 "$XDG_RUNTIME_DIR"
unset XDG_STATE_HOME LUMACAST_ACCESS_TOKEN

bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || fail "no session bus"
export DBUS_SESSION_BUS_ADDRESS=${bus%%$'\n'*}
pids+=("${bus##*$'\n'}")
printf 'test' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null ||
  fail "gnome-keyring-daemon did not start"
pids+=("$(pgrep -n -f 'gnome-keyring-daemon --unlock')")

"$build/lumacast-sim" --cert-dir "$work/sim" --followers 30 --chat-rate 0 --eventsub-port auto \
  --follow-every 3000 --token-lifetime 4 --device-interval 0 --oauth-approve-after 1 \
  --print-ready >"$work/sim.out" 2>"$work/sim.log" &
pids+=($!)
for _ in $(seq 100); do grep -q READY "$work/sim.out" && break; sleep 0.1; done
ready=$(grep READY "$work/sim.out") || fail "the simulator did not get ready"
port=$(sed -n 's/.* port=\([0-9]*\).*/\1/p' <<<"$ready")
eventsub=$(sed -n 's/.* eventsub=\([0-9]*\).*/\1/p' <<<"$ready")
common=(--api helix --api-host "localhost:$port" --id-host "localhost:$port"
        --ca-file "$work/sim/ca.pem" --eventsub-url "ws://127.0.0.1:$eventsub/ws" --channel vardo)
export LUMACAST_CLIENT_ID=lumacasttest

"$build/lumacast" --login --data-dir "$work/a" --id-host "localhost:$port" \
  --ca-file "$work/sim/ca.pem" >"$work/login.out" 2>"$work/login.err" || fail "--login failed"
grep -q 'kept in the system keyring' "$work/login.out" || fail "the sign-in is not in the keyring"

for copy in a b; do
  "$build/lumacast" --headless --watch --data-dir "$work/$copy" "${common[@]}" \
    >"$work/$copy.out" 2>"$work/$copy.err" &
  pids+=($!)
  eval "pid_$copy=$!"
done
# Each copy syncs at once when asked, so both ask for tokens often.
end=$((SECONDS + seconds))
while [ $SECONDS -lt $end ]; do
  sleep 3
  kill -USR1 "$pid_a" "$pid_b" 2>/dev/null || fail "a copy ended early"
done
kill -TERM "$pid_a" "$pid_b"
wait "$pid_a"; status_a=$?
wait "$pid_b"; status_b=$?
[ $status_a = 0 ] && [ $status_b = 0 ] || fail "exit statuses $status_a and $status_b"

state=$(curl -s --cacert "$work/sim/ca.pem" "https://localhost:$port/sim/oauth2/state")
reuse=$(jq -r .refresh_reuse <<<"$state")
refreshes=$(jq -r .refreshes <<<"$state")
echo "renewals: $refreshes; renewal tokens used twice: $reuse"
[ "$reuse" = 0 ] || fail "a renewal token was used twice"
[ "$refreshes" -ge 2 ] || fail "the sign-in was renewed $refreshes times; the test shows nothing"
if grep -l 'sign in again' "$work/a.err" "$work/b.err" "$work/a.out" "$work/b.out"; then
  fail "a copy lost the sign-in"
fi
echo "PASS"
