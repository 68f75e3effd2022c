#!/bin/sh
# What a background sync costs at 61,600 followers: `lumacast --headless --watch` against
# lumacast-sim over loopback TLS, a background sync asked for with SIGUSR1, timed from the
# signal to its status line, its follower-list requests counted from the simulator's request
# log. A quiet period (two new followers, nobody left: the head of the list decides) against a
# period in which one follower left (the whole list, with the check of the missing one).
# ROUNDS rounds of each (default 5; FOLLOWERS for another list size); medians of time, requests per sync. The simulator's
# request budget is set out of reach, so the times are the program's own; the requests say
# what a sync spends of the service's 800 a minute.
# Usage: bench/background_sync.sh BUILD_DIR    (an optimised build: make bench makes one)
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
rounds=${ROUNDS:-5}
followers=${FOLLOWERS:-61600}
for tool in curl timeout tail; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is needed" >&2; exit 2; }
done

tmp=$(mktemp -d)
sim_pid=
watch_pid=
cleanup() {
    [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null && wait "$watch_pid" 2>/dev/null
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

mkfifo "$tmp/ready"
"$build/lumacast-sim" --port 0 --cert-dir "$tmp/sim" --print-ready --seed 3 --generation 0 \
    --followers "$followers" --rate-limit 1000000 --chat-rate 0 --eventsub-port auto \
    --verbose >"$tmp/ready" 2>"$tmp/sim.log" &
sim_pid=$!
read -r line <"$tmp/ready"
port=${line#READY port=}
port=${port%% *}
eventsub=${line#*eventsub=}
eventsub=${eventsub%% *}

sim_post() { # PATH
    curl --silent --show-error --noproxy '*' --cacert "$tmp/sim/ca.pem" -d "" \
        "https://localhost:$port$1" >/dev/null
}

# Waits (at most two minutes) until the watch's output holds PATTERN past line FROM.
wait_out() { # FROM PATTERN
    timeout 120 sh -c 'tail -n +"$1" -f "$2" | grep -q -m 1 -F "$3"' sh "$1" "$tmp/out" "$2" || {
        echo "$0: no \"$2\" from the watch" >&2
        cat "$tmp/out" >&2
        exit 1
    }
}

follower_requests() { # FROM
    tail -n +"$1" "$tmp/sim.log" | grep -c 'GET /helix/channels/followers' || true
}

mkdir -p "$tmp/data"
LUMACAST_CLIENT_ID=bench-client LUMACAST_ACCESS_TOKEN=simtoken "$build/lumacast" \
    --headless --watch --api helix --data-dir "$tmp/data" --channel vardo \
    --api-host "localhost:$port" --ca-file "$tmp/sim/ca.pem" \
    --eventsub-url "ws://127.0.0.1:$eventsub/ws" >"$tmp/out" 2>"$tmp/err" &
watch_pid=$!
wait_out 1 "Live follows on"

# One background sync: PREPARE runs first, then SIGUSR1; prints seconds and requests.
one_sync() { # STATUS PREPARE...
    status=$1
    shift
    "$@"
    from_out=$(($(wc -l <"$tmp/out") + 1))
    from_log=$(($(wc -l <"$tmp/sim.log") + 1))
    start=$(date +%s.%N)
    kill -USR1 "$watch_pid"
    wait_out "$from_out" "$status"
    end=$(date +%s.%N)
    echo "$start $end $(follower_requests "$from_log")" |
        awk '{printf "%.3f %d\n", $2 - $1, $3}'
}

# Two new followers and nobody gone: whether the live follows or the sync log them, the head
# of the list is enough.
quiet() {
    sim_post /sim/follow
    sim_post /sim/follow
}
loss() {
    sim_post /sim/unfollow
}

median() { # FILE COLUMN
    awk -v c="$2" '{print $c}' "$1" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'
}

: >"$tmp/quiet"
: >"$tmp/loss"
i=0
while [ "$i" -lt "$rounds" ]; do
    one_sync "Background sync: " quiet >>"$tmp/quiet"
    one_sync "Background sync: " loss >>"$tmp/loss"
    i=$((i + 1))
done

q_time=$(median "$tmp/quiet" 1)
q_req=$(median "$tmp/quiet" 2)
l_time=$(median "$tmp/loss" 1)
l_req=$(median "$tmp/loss" 2)
echo "background sync, $followers followers, quiet period: $q_time s, $q_req follower requests"
echo "background sync, $followers followers, one loss:     $l_time s, $l_req follower requests"
awk -v q="$q_time" -v l="$l_time" -v qr="$q_req" -v lr="$l_req" 'BEGIN {
    printf "quiet against loss: %.0fx less time, %d against %d requests (%.1f%% and %.1f%% of a minute'"'"'s 800)\n",
        l / q, qr, lr, qr / 8, lr / 8
}'
echo
echo "targets:"
awk -v r="$q_req" 'BEGIN {print "  quiet period in one or two requests: " (r <= 2 ? "met" : "NOT met") " (" r ")"}'
