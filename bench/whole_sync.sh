#!/bin/sh
# What a user waits for: `lumacast --headless` from start to exit (channel id, the whole
# follower download, change detection with the saved list present, one poll) against
# lumacast-sim over loopback TLS, beside the curl command-line tool fetching exactly the URLs
# that run asked for, in one process with one reused connection, with the same headers.
# Runs alternate, PAIRS pairs per API (default 9); the medians, the median of the pairs' ratios
# and the program's peak resident memory are printed for the first API (v5) and today's (helix). Then today's API
# once more at 250,000 followers (time per follower against the 61,600 run, and peak memory) and
# at 1,000,000, one pair each; for every run the bytes a sync writes, and at the end a table.
# Usage: bench/whole_sync.sh BUILD_DIR    (an optimised build: make bench makes one)
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
pairs=${PAIRS:-9}
for tool in curl /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is needed" >&2; exit 2; }
done

tmp=$(mktemp -d)
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

# Starts the simulator with FOLLOWERS followers; sets port. Its request log goes to sim.log.
start_sim() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -f "$tmp/ready"
    mkfifo "$tmp/ready"
    # The service's request budget (800 a minute) would make the 250,000 run wait for
    # minutes: the simulator's is set out of reach, so the figures are the program's own.
    "$build/lumacast-sim" --port 0 --cert-dir "$tmp/sim" --print-ready --seed 3 \
        --generation 0 --followers "$1" --rate-limit 1000000 --verbose \
        >"$tmp/ready" 2>"$tmp/sim.log" &
    sim_pid=$!
    read -r line <"$tmp/ready"
    port=${line#READY port=}
    port=${port%% *}
}

# The program as a user starts it, with the credentials in its environment; PREFIX (a timer)
# goes in front when given.
export LUMACAST_CLIENT_ID=bench-client LUMACAST_ACCESS_TOKEN=simtoken
lumacast() { # API DATA [PREFIX...]
    api=$1 data_dir=$2
    shift 2
    "$@" "$build/lumacast" --headless --api "$api" --data-dir "$data_dir" --channel vardo \
        --api-host "localhost:$port" --chatter-host "localhost:$port" \
        --ca-file "$tmp/sim/ca.pem" >/dev/null
}

# The curl config for the requests the simulator logged from line FROM on, with API's headers.
curl_config() { # API FROM
    {
        printf 'http1.1\nsilent\nshow-error\nnoproxy = "*"\ncacert = "%s"\n' "$tmp/sim/ca.pem"
        if [ "$1" = v5 ]; then
            printf 'header = "Accept: application/vnd.twitchtv.v5+json"\n'
            printf 'header = "User-Agent: Lumacast/0.1.0"\n'
            printf 'header = "Client-ID: bench-client"\nheader = "OAuth: simtoken"\n'
        else
            printf 'header = "Client-Id: bench-client"\n'
            printf 'header = "Authorization: Bearer simtoken"\nheader = "Accept: application/json"\n'
        fi
        printf 'header = "Accept-Encoding: identity"\n'
        tail -n +"$2" "$tmp/sim.log" | sed -n 's/^lumacast-sim: GET \([^ ]*\) -> .*/\1/p' |
            while read -r target; do
                printf 'url = "https://localhost:%s%s"\noutput = "/dev/null"\n' "$port" "$target"
            done
    }
}

# Runs COMMAND and appends "wall_seconds peak_KB" to FILE: the wall time read around it to the
# microsecond (time's own %e has 10 ms steps, a twentieth of a sync), the peak from
# /usr/bin/time, which COMMAND must run with -o "$tmp/peak".
timed() { # FILE COMMAND...
    out=$1
    shift
    start=$(date +%s%N)
    "$@"
    end=$(date +%s%N)
    awk -v d=$((end - start)) -v peak="$(cat "$tmp/peak")" \
        'BEGIN {printf "%.4f %s\n", d / 1e9, peak}' >>"$out"
}

median() { # FILE COLUMN
    awk -v c="$2" '{print $c}' "$1" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'
}

size() { # FILE: its bytes, 0 when there is none
    if [ -f "$1" ]; then wc -c <"$1"; else echo 0; fi
}

# Prints one API's figures: NAME median_ours median_curl ratio peak_MB requests, then the bytes
# a sync with the saved list present writes: follower file, Names.txt, log.css, change log.
measure() { # API FOLLOWERS
    data=$tmp/data-$1-$2
    mkdir -p "$data"
    lumacast "$1" "$data" # the saved list, as a real user has it
    from=$(($(wc -l <"$tmp/sim.log") + 1))
    log_before=$(size "$data/vardochanges.txt")
    list_before=$(stat -c %i "$data/vardofollower.txt")
    lumacast "$1" "$data"
    # The follower file is replaced whole when the list changed (a new file: another inode),
    # and left alone when it holds the list already; Names.txt and log.css are written anew
    # each sync; the change log grows by what the sync adds.
    list_written=0
    [ "$(stat -c %i "$data/vardofollower.txt")" = "$list_before" ] ||
        list_written=$(size "$data/vardofollower.txt")
    written="$list_written $(size "$data/Names.txt") $(size "$data/log.css")"
    written="$written $(($(size "$data/vardochanges.txt") - log_before))"
    curl_config "$1" "$from" >"$tmp/curl-$1.config"
    requests=$(grep -c '^url' "$tmp/curl-$1.config")
    : >"$tmp/ours-$1"
    : >"$tmp/curl-$1"
    i=0
    while [ $i -lt "$pairs" ]; do
        timed "$tmp/ours-$1" lumacast "$1" "$data" /usr/bin/time -f %M -o "$tmp/peak"
        timed "$tmp/curl-$1" /usr/bin/time -f %M -o "$tmp/peak" curl -K "$tmp/curl-$1.config"
        i=$((i + 1))
    done
    ours=$(median "$tmp/ours-$1" 1)
    ref=$(median "$tmp/curl-$1" 1)
    peak=$(awk '{if ($2 > m) m = $2} END {printf "%.1f", m / 1024}' "$tmp/ours-$1")
    # The ratio pair by pair, then its median: the two runs of a pair share the machine's
    # state of the moment, which drifts on a shared machine from one pair to the next.
    paste -d ' ' "$tmp/ours-$1" "$tmp/curl-$1" | awk '{print $1 / $3}' >"$tmp/ratios-$1"
    ratio=$(median "$tmp/ratios-$1" 1 | awk '{printf "%.3f", $1}')
    echo "$1 $2 $ours $ref $ratio $peak $requests $written"
}

# The bytes a sync writes, in MB with two decimals.
mb() {
    awk -v b="$1" 'BEGIN {printf "%.2f", b / 1048576}'
}

table=$tmp/table
report() { # API FOLLOWERS OURS REF RATIO PEAK REQUESTS FOLLOWER_FILE NAMES TRACE CHANGES
    echo "whole sync, $1, $2 followers ($7 requests): lumacast $3 s, curl $4 s, ratio $5, peak $6 MB"
    echo "  written: follower file $(mb "$8") MB, Names.txt $(mb "$9") MB, log.css $(mb "${10}") MB, change log ${11} bytes"
    printf '| %s | %s | %s s | %s | %s MB | %s MB | %s MB | %s MB | %s B |\n' "$1" "$2" "$3" "$5" "$6" \
        "$(mb "$8")" "$(mb "$9")" "$(mb "${10}")" "${11}" >>"$table"
}

start_sim 61600
set -- $(measure v5 61600)
report "$@"
v5_ratio=$5
set -- $(measure helix 61600)
report "$@"
helix_ratio=$5
helix_small=$3
helix_peak=$6

PAIRS=1
start_sim 250000
pairs=1
set -- $(measure helix 250000)
report "$@"
per_follower=$(awk -v big="$3" -v small="$helix_small" \
    'BEGIN {printf "%.2f", (big / 250000) / (small / 61600)}')
echo "helix 250,000 against 61,600: time per follower x$per_follower (1.00 is linear), peak $6 MB"
large_ratio=$5
large_peak=$6

start_sim 1000000
set -- $(measure helix 1000000)
report "$@"
million_peak=$6

echo
echo "| API | followers | time | ratio to curl | peak memory | follower file | Names.txt | log.css | change log |"
echo "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"
cat "$table"

echo
echo "targets:"
awk -v r="$v5_ratio" 'BEGIN {print "  v5 within 1.15x curl: " (r <= 1.15 ? "met" : "NOT met") " (" r ")"}'
awk -v r="$helix_ratio" 'BEGIN {print "  helix within 1.15x curl: " (r <= 1.15 ? "met" : "NOT met") " (" r ")"}'
awk -v p="$helix_peak" 'BEGIN {print "  peak under 60 MB at 61,600: " (p < 60 ? "met" : "NOT met") " (" p " MB)"}'
awk -v p="$large_peak" 'BEGIN {print "  peak under 300 MB at 250,000: " (p < 300 ? "met" : "NOT met") " (" p " MB)"}'
awk -v r="$helix_ratio" 'BEGIN {print "  helix at 61,600 within 1.05x curl: " (r <= 1.05 ? "met" : "NOT met") " (" r ")"}'
awk -v r="$large_ratio" 'BEGIN {print "  helix at 250,000 within 1.10x curl: " (r <= 1.10 ? "met" : "NOT met") " (" r ")"}'
awk -v p="$million_peak" 'BEGIN {print "  peak at most 150 MB at 1,000,000: " (p <= 150 ? "met" : "NOT met") " (" p " MB)"}'
awk -v x="$per_follower" 'BEGIN {print "  linear to 250,000 (time per follower within 1.3x): " (x <= 1.3 ? "met" : "NOT met")}'
