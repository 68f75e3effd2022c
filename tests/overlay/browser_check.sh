#!/bin/sh
# A real browser shows the follow alert page. Debian's chromium runs headless under
# chromedriver, driven over its WebDriver API with curl; overlay-demo serves the page and
# announces one follow as soon as the page's event stream is open. The alert must appear with
# the follower's name as text (a name made of markup stays text), the page's ?show=latest and
# ?show=count lines must show the state, and a screenshot of the alert is kept:
# OUT/overlay-alert.png (the README's docs/overlay-alert.png).
# Given the program and the simulator too, the program itself serves the page: with
# [OVERLAY] PORT= set, `lumacast --headless --watch` runs against lumacast-sim, the page is
# opened at the address it prints, and a follow made in the simulator comes up as the alert
# (OUT/program-alert.png).
#   browser_check.sh OVERLAY_DEMO OUT [LUMACAST LUMACAST_SIM]
# Exit status 77 (skipped) where chromium or chromedriver is not installed.
set -eu
demo=$1
out=$2

for tool in chromium chromedriver curl jq base64; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done
rm -rf "$out"
mkdir -p "$out"

pids=""
cleanup() {
    [ -n "${session:-}" ] && curl -s -X DELETE "$driver/session/$session" >/dev/null 2>&1
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# The first line of the output of a program started into fifo $1 that matches $2 (sed), read
# through file descriptor $3; the program ending first ends the read.
first_match() {
    while IFS= read -r line <&"$3"; do
        found=$(printf '%s\n' "$line" | sed -n "$2")
        if [ -n "$found" ]; then
            printf '%s\n' "$found"
            return 0
        fi
    done
    return 1
}

mkfifo "$out/driver.out"
chromedriver --port=0 --log-path="$out/chromedriver.log" >"$out/driver.out" 2>&1 &
pids="$pids $!"
exec 4<"$out/driver.out"
port=$(first_match "$out/driver.out" 's/^ChromeDriver was started successfully on port \([0-9]*\).*/\1/p' 4) ||
    fail "chromedriver did not start"
driver=http://127.0.0.1:$port

# POST $2 (JSON) to $1 of the driver; the answer's value, or the failure said.
call() {
    answer=$(curl -s --max-time 60 -X POST -H 'Content-Type: application/json' -d "$2" "$driver$1") ||
        fail "no answer from chromedriver for $1"
    if printf '%s' "$answer" | jq -e '.value.error? // empty' >/dev/null; then
        fail "$1: $(printf '%s' "$answer" | jq -r '.value.message' | head -n 3)"
    fi
    printf '%s' "$answer" | jq -c '.value'
}

sandbox=""
[ "$(id -u)" = 0 ] && sandbox='"--no-sandbox",'
session=$(call /session '{"capabilities": {"alwaysMatch": {"goog:chromeOptions": {
    "binary": "/usr/bin/chromium",
    "args": ["--headless", '"$sandbox"' "--disable-gpu", "--hide-scrollbars",
             "--autoplay-policy=no-user-gesture-required"]}}}}' |
    jq -r '.sessionId')
# The size of a browser source in OBS for an alert box.
call "/session/$session/goog/cdp/execute" '{"cmd": "Emulation.setDeviceMetricsOverride",
    "params": {"width": 900, "height": 280, "deviceScaleFactor": 1, "mobile": false}}' >/dev/null
# A dark backdrop stands in for the scene behind the transparent page.
call "/session/$session/goog/cdp/execute" '{"cmd": "Emulation.setDefaultBackgroundColorOverride",
    "params": {"color": {"r": 28, "g": 31, "b": 43, "a": 1}}}' >/dev/null
call "/session/$session/timeouts" '{"script": 30000}' >/dev/null

# In the page: waits (up to the script timeout) for the first alert to have come in, and
# answers what it shows.
wait_for_alert='
const done = arguments[0];
const look = () => {
    const box = document.querySelector(".alert");
    if (!box) return false;
    const entered = box.getAnimations().filter((a) => a.animationName === "alert-in");
    Promise.all(entered.map((a) => a.finished)).then(() => {
        const name = box.querySelector(".alert-name");
        done({title: (box.querySelector(".alert-title") || {}).textContent || "",
              name: name ? name.textContent : "", markup: name ? name.childElementCount : -1,
              kind: box.className});
    });
    return true;
};
if (!look()) {
    const watch = new MutationObserver(() => { if (look()) watch.disconnect(); });
    watch.observe(document.body, {childList: true, subtree: true});
}'
# Waits for the ?show= line and answers its text.
wait_for_line='
const done = arguments[0];
const look = () => {
    const value = document.querySelector(".line .value");
    if (!value) return false;
    done(document.querySelector(".line").textContent);
    return true;
};
if (!look()) {
    const watch = new MutationObserver(() => { if (look()) watch.disconnect(); });
    watch.observe(document.body, {childList: true, subtree: true, characterData: true});
}'

# Serves the page announcing a follow of display name $1 (or what the options after it say);
# the page's address in $url.
n=0
serve() {
    n=$((n + 1))
    mkfifo "$out/demo$n.out"
    name=$1
    shift
    "$demo" --name "$name" --login someone --count 41999 "$@" >"$out/demo$n.out" &
    pids="$pids $!"
    exec 5<"$out/demo$n.out"
    url=$(first_match "$out/demo$n.out" 's/^Overlay page: //p' 5) || fail "overlay-demo did not start"
}

# The alert, the README's picture of it, and the two lines of the same page.
serve "StarlightMia"
call "/session/$session/url" "{\"url\": \"$url\"}" >/dev/null
shown=$(call "/session/$session/execute/async" "$(jq -n --arg s "$wait_for_alert" '{script: $s, args: []}')")
echo "alert: $shown"
[ "$(printf '%s' "$shown" | jq -r .title)" = "New follower" ] || fail "alert title: $shown"
[ "$(printf '%s' "$shown" | jq -r .name)" = "StarlightMia" ] || fail "alert name: $shown"
curl -s --max-time 60 "$driver/session/$session/screenshot" | jq -r .value | base64 -d \
    >"$out/overlay-alert.png"
[ -s "$out/overlay-alert.png" ] || fail "no screenshot"

for show in latest count; do
    call "/session/$session/url" "{\"url\": \"${url}?show=$show\"}" >/dev/null
    line=$(call "/session/$session/execute/async" "$(jq -n --arg s "$wait_for_line" '{script: $s, args: []}')")
    echo "?show=$show: $line"
    case "$show:$line" in
    latest:'"Latest followerStarlightMia"') ;;
    count:'"Followers42,000"') ;;
    *) fail "?show=$show shows $line" ;;
    esac
done

# A name made of markup is shown as its text, never as elements.
hostile='<img src=x onerror="document.title=1"><b>Eve</b>'
serve "$hostile"
call "/session/$session/url" "{\"url\": \"$url\"}" >/dev/null
shown=$(call "/session/$session/execute/async" "$(jq -n --arg s "$wait_for_alert" '{script: $s, args: []}')")
echo "alert: $shown"
[ "$(printf '%s' "$shown" | jq -r .name)" = "$hostile" ] || fail "markup name: $shown"
[ "$(printf '%s' "$shown" | jq -r .markup)" = 0 ] || fail "the name became elements: $shown"

# Forty live follows in a moment (follow bots) are one line, not forty alerts.
serve "" --burst 40
call "/session/$session/url" "{\"url\": \"$url\"}" >/dev/null
shown=$(call "/session/$session/execute/async" "$(jq -n --arg s "$wait_for_alert" '{script: $s, args: []}')")
echo "alert: $shown"
[ "$(printf '%s' "$shown" | jq -r .name)" = "40 new followers" ] || fail "burst: $shown"

# The program: a follow in the simulator, heard live, comes up on the page.
if [ $# -ge 4 ]; then
    lumacast=$3
    sim=$4
    mkdir -p "$out/program" "$out/certs"
    "$sim" --port 0 --eventsub-port auto --cert-dir "$out/certs" --print-ready --seed 7 \
        --followers 30 --chat-rate 0 >"$out/sim.ready" 2>"$out/sim.log" &
    pids="$pids $!"
    tries=0
    until grep -q READY "$out/sim.ready" 2>/dev/null; do
        tries=$((tries + 1))
        [ $tries -le 300 ] || fail "lumacast-sim did not start: $(cat "$out/sim.log")"
        sleep 0.1
    done
    ready=$(grep READY "$out/sim.ready")
    sim_port=$(printf '%s' "$ready" | sed -n 's/.* port=\([0-9]*\).*/\1/p')
    eventsub=$(printf '%s' "$ready" | sed -n 's/.* eventsub=\([0-9]*\).*/\1/p')
    # A port from the upper range that nothing listens on now.
    page_port=""
    for candidate in $(seq $((30000 + $$ % 20000)) $((30099 + $$ % 20000))); do
        if ! curl -s --max-time 1 "http://127.0.0.1:$candidate/" >/dev/null 2>&1; then
            page_port=$candidate
            break
        fi
    done
    [ -n "$page_port" ] || fail "no free port for the page"
    printf '[OVERLAY]\nPORT=%s\n' "$page_port" >"$out/program/Lumacast.INI"
    mkfifo "$out/program.out"
    LUMACAST_CLIENT_ID=simclient LUMACAST_ACCESS_TOKEN=simtoken "$lumacast" --headless --watch \
        --data-dir "$out/program/" --api helix --api-host "localhost:$sim_port" \
        --ca-file "$out/certs/ca.pem" --eventsub-url "ws://127.0.0.1:$eventsub/ws" \
        --channel vardo >"$out/program.out" 2>"$out/program.err" &
    pids="$pids $!"
    exec 6<"$out/program.out"
    url=$(first_match "$out/program.out" 's/^Overlay page: //p' 6) ||
        fail "lumacast printed no overlay page: $(cat "$out/program.err")"
    first_match "$out/program.out" '/Live follows on/p' 6 >/dev/null ||
        fail "live follows did not start: $(cat "$out/program.err")"
    # The rest of its output is read away, so that the program never waits on the pipe.
    cat <&6 >"$out/program.log" &
    pids="$pids $!"
    call "/session/$session/url" "{\"url\": \"$url\"}" >/dev/null
    curl -s --fail --max-time 10 --cacert "$out/certs/ca.pem" -d "" \
        "https://localhost:$sim_port/sim/follow" >/dev/null || fail "the simulator made no follow"
    shown=$(call "/session/$session/execute/async" "$(jq -n --arg s "$wait_for_alert" '{script: $s, args: []}')")
    echo "program's alert: $shown"
    [ "$(printf '%s' "$shown" | jq -r .name)" = "live_follower_1" ] || fail "program's alert: $shown"
    curl -s --max-time 60 "$driver/session/$session/screenshot" | jq -r .value | base64 -d \
        >"$out/program-alert.png"
    [ -s "$out/program-alert.png" ] || fail "no screenshot of the program's alert"
fi

echo "ok: $out/overlay-alert.png"
