#!/bin/sh
# The Debian package as a user gets it (as root; CI runs it): installed with apt, which must
# find every run-time dependency; `lumacast --version`; a headless sync against the
# simulator of the package build; then removed, leaving none of its files behind.
#   check_package.sh PACKAGE_BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
deb=$(ls "$build"/lumacast_*_*.deb | head -n 1)
work=$(mktemp -d)
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

dpkg-deb --info "$deb" | grep -q 'Depends: .*libqt6widgets6' || fail "no Qt dependency found"
dpkg-deb --contents "$deb" | grep -q 'lumacast-sim' && fail "the simulator is in the package"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >"$work/install.log" 2>&1 ||
    fail "apt-get install: $(tail -20 "$work/install.log")"
files=$(dpkg -L lumacast)
# The window program that `lumacast` becomes for a window, and the keyring module it loads.
[ -x /usr/libexec/lumacast/lumacast-window ] || fail "no /usr/libexec/lumacast/lumacast-window"
dpkg -L lumacast | grep -q '^/usr/lib/\(.*/\)\{0,1\}lumacast/lumacast-keyring\.so$' ||
    fail "no lumacast/lumacast-keyring.so in /usr/lib"
env -i PATH=/usr/bin:/bin HOME="$work/home" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
    lumacast --logout --data-dir "$work/logout" >"$work/logout.out" 2>&1 ||
    fail "lumacast --logout: $(cat "$work/logout.out")"
grep -q 'keyring module' "$work/logout.out" && fail "keyring module not loaded: $(cat "$work/logout.out")"

version=$(lumacast --version)
[ "$version" = "$(dpkg-query -W -f='lumacast ${Version}' lumacast)" ] ||
    fail "lumacast --version says '$version'"
[ -f /usr/share/man/man1/lumacast.1.gz ] || fail "no man page"

# A sync of the installed program against the simulator, with its data in XDG_DATA_HOME.
mkfifo "$work/ready"
"$build/lumacast-sim" --port 0 --cert-dir "$work/sim" --print-ready --seed 5 \
    --followers 150 --generation 0 >"$work/ready" 2>/dev/null &
sim_pid=$!
read -r line <"$work/ready"
port=${line#READY port=}
port=${port%% *}
env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_DATA_HOME="$work/xdg" \
    LUMACAST_CLIENT_ID=packagecheck LUMACAST_ACCESS_TOKEN=simtoken \
    lumacast --headless --channel vardo --api-host "localhost:$port" \
    --ca-file "$work/sim/ca.pem" >"$work/run.out" 2>"$work/run.err" ||
    fail "headless run: $(cat "$work/run.err")"
grep -q '150 Follower loaded. Double 0' "$work/run.out" || fail "no sync: $(cat "$work/run.out")"
[ -s "$work/xdg/lumacast/vardofollower.txt" ] || fail "no follower file in \$XDG_DATA_HOME"

DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -q lumacast >"$work/remove.log" 2>&1 ||
    fail "apt-get remove: $(tail -20 "$work/remove.log")"
for f in $files; do
    [ -f "$f" ] && fail "$f is still there after removal"
done
echo "package check passed: $(basename "$deb")"
