#!/usr/bin/env bash
# The whole product against the bundled simulator, without an account at the service.
#
# Starts lumacast-sim (HTTPS API and chatter list, chat over TLS, its own CA, a seeded world
# that moves on at every start) and runs lumacast against it with its data under
# BUILD/demo/. The first demo syncs once quietly before, so that the run logs what changed
# from one generation to the next. With a display the window stays until you close it, and a
# simulated user follows every 30 seconds. Without one it runs under a virtual X server
# through one poll, saves pictures of both windows to BUILD/demo/ (`make screenshots` copies
# them to docs/), prints the chatter view and the change log, then shows a follow arriving
# live in a `--headless --watch` run. Ctrl-C stops everything this script started.
#
# It signs in first as a user would, through the simulator's device code flow (the simulator
# approves the code itself at the second poll), and keeps the sign-in in BUILD/demo/data/
# credentials: the demo's programs get no session bus, so your own keyring is left alone.
set -euo pipefail

build=${1:-build}
demo="$build/demo"
data="$demo/data"
certs="$demo/sim"
mkdir -p "$data" "$certs"

pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The simulator picks free ports and reports them on its first line; every start moves its
# world on by one generation. Its follows lie in the 120 days before today, a third of each
# generation's new followers leaving in the next, so that the growth chart and the churn view
# have a history to show. Arguments go to the simulator.
sim_pid=
start_sim() {
    local ready="$demo/sim.ready" line
    rm -f "$ready"
    "$build/lumacast-sim" --port 0 --ircs-port auto --eventsubs-port auto --cert-dir "$certs" \
        --print-ready --follow-every 30000 --seed 42 --followers 300 --chatters 30 --chat-rate 2 \
        --device-interval 1 --oauth-approve-after 2 --history-days 120 "$@" >"$ready" \
        2>"$demo/sim.log" &
    sim_pid=$!
    pids+=($sim_pid)
    for _ in $(seq 100); do
        grep -q READY "$ready" 2>/dev/null && break
        sleep 0.1
    done
    line=$(grep READY "$ready") || { echo "lumacast-sim did not start:"; cat "$demo/sim.log"; exit 1; }
    port=$(sed -n 's/.* port=\([0-9]*\).*/\1/p' <<<"$line")
    ircs=$(sed -n 's/.* ircs=\([0-9]*\).*/\1/p' <<<"$line")
    eventsubs=$(sed -n 's/.* eventsubs=\([0-9]*\).*/\1/p' <<<"$line")
    echo "lumacast-sim: HTTPS on localhost:$port, chat on ircs://localhost:$ircs ($(cat "$certs/generation" 2>/dev/null || echo 1). generation of its world)"
    args=(--data-dir "$data" --api-host "localhost:$port" --chatter-host "localhost:$port"
          --chat-server "ircs://localhost:$ircs" --ca-file "$certs/ca.pem" --channel vardo
          --id-host "localhost:$port" --eventsub-url "wss://localhost:$eventsubs/ws")
}
stop_sim() {
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
}

export LUMACAST_CLIENT_ID=lumacastdemo DBUS_SESSION_BUS_ADDRESS="unix:path=$demo/no-bus"
unset LUMACAST_ACCESS_TOKEN

# The first demo has no list to compare with: one quiet sync against this generation first,
# so that the run below logs what changed in the next one (and its pictures show that).
if [ ! -e "$data/vardofollower.txt" ]; then
    start_sim
    echo "== A first sync, so that the demo has a list to compare with"
    "$build/lumacast" --login "${args[@]}" >/dev/null
    "$build/lumacast" --headless "${args[@]}" >/dev/null
    stop_sim
    echo
fi

# The world of the run below: a follow-bot wave came since the quiet sync (40 follows within
# two minutes, 36 from accounts made the day before), which the window says and marks.
start_sim --wave 40:36:2
echo
echo "== Signing in (lumacast --login; the simulator approves the code by itself)"
"$build/lumacast" --login "${args[@]}"
echo

if [ -n "${DISPLAY:-}" ]; then
    "$build/lumacast" "${args[@]}"
    exit 0
fi

echo "No display: running under a virtual X server through one poll..."
xvfb-run -a -s "-screen 0 1400x900x24" bash -c '
    set -e
    "$0" "${@:2}" & pid=$!
    sleep 9                          # start-up sequence, then the first poll at the first tick
    # The main window alone first: the info window may open over it.
    xwd -root -silent | convert xwd:- "$1/screen-main.png"
    # The Info button stands in the first column under the labels; its height follows the
    # font, so the column is tried downwards (the labels above it do nothing on a click).
    for y in $(seq 40 6 160); do
        xdotool mousemove 31 "$y" click 1
        sleep 0.3
        xdotool search --onlyvisible --name "^Info\$" >/dev/null 2>&1 && break
    done
    sleep 2
    xwd -root -silent | convert xwd:- "$1/screen.png"
    # The growth chart and the churn view: their tabs by their keys (Alt+G, Alt+U).
    info=$(xdotool search --onlyvisible --name "^Info\$" | head -n 1)
    if [ -n "$info" ]; then
        xdotool windowfocus --sync "$info" 2>/dev/null || true
        xdotool key alt+g
        sleep 1
        xwd -root -silent | convert xwd:- "$1/screen-growth.png"
        xdotool key alt+u
        sleep 1
        xwd -root -silent | convert xwd:- "$1/screen-churn.png"
    fi
    # Each window of the program cut out where it stands.
    for id in $(xdotool search --onlyvisible --pid "$pid"); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        [ "$WIDTH" -gt 100 ] || continue
        if [ "$(xdotool getwindowname "$id")" = Info ]; then out=info; else out=main; fi
        echo "${WIDTH}x${HEIGHT}+${X}+${Y}" >"$1/$out.geometry"
    done
    kill -TERM $pid; wait $pid || true
' "$build/lumacast" "$demo" "${args[@]}"
convert "$demo/screen-main.png" -crop "$(cat "$demo/main.geometry")" +repage "$demo/main-window.png"
convert "$demo/screen.png" -crop "$(cat "$demo/info.geometry")" +repage "$demo/info-window.png"
for view in growth churn; do
    [ -e "$demo/screen-$view.png" ] &&
        convert "$demo/screen-$view.png" -crop "$(cat "$demo/info.geometry")" +repage \
            "$demo/info-$view.png"
done

echo
echo "== The chatter view (a headless run against the same world)"
"$build/lumacast" --headless "${args[@]}" | sed -n '/^Moderators:/,$p'
echo
echo "== The change log, $data/vardochanges.txt"
cat "$data/vardochanges.txt"

echo
echo "== A follow arriving live (lumacast --headless --watch; a user follows in the simulator)"
watch_out="$demo/watch.out"
"$build/lumacast" --headless --watch "${args[@]}" >"$watch_out" 2>&1 &
watch_pid=$!
pids+=($watch_pid)
for _ in $(seq 150); do
    grep -q "Live follows" "$watch_out" && break
    sleep 0.2
done
curl -s --cacert "$certs/ca.pem" -d "" "https://localhost:$port/sim/follow" >/dev/null
for _ in $(seq 100); do
    grep -q "New Follower" "$watch_out" && break
    sleep 0.1
done
kill -TERM "$watch_pid"
wait "$watch_pid" || true
grep -E "Live follows|New Follower|Stopped" "$watch_out" || cat "$watch_out"
echo
echo "Pictures: $demo/main-window.png, $demo/info-window.png, $demo/info-growth.png and" \
    "$demo/info-churn.png"
