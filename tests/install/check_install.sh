#!/bin/sh
# Installs a build tree into a scratch prefix and checks what lands there:
#   check_install.sh CMAKE BUILD_DIR PACKAGING_DIR DESKTOP_FILE_VALIDATE INSTALLED_LAYOUT(0|1)
# - the desktop entry passes desktop-file-validate without a single remark;
# - exactly the program (with its window program), the desktop entry and the icons are
#   installed (no simulator, no static libraries), the PNG icons have the size their folder
#   names;
# - the installed program runs, and keeps its data where the build's layout says: in
#   $XDG_DATA_HOME/lumacast (created) for an installed layout, else beside the executable.
set -u

cmake=$1 build=$2 packaging=$3 validate=$4 installed=$5
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

# The desktop entry. The validator exits 0 on several errors ("will be fatal in the
# future"), so any output at all counts as a failure.
if ! command -v "$validate" >/dev/null 2>&1; then
    fail "$validate not found (Debian package desktop-file-utils)"
else
    remarks=$("$validate" "$packaging/io.github.lumacast.Lumacast.desktop" 2>&1)
    status=$?
    if [ $status -ne 0 ] || [ -n "$remarks" ]; then
        fail "desktop-file-validate (exit $status): $remarks"
    fi
fi

# The install itself, with DESTDIR cleared so nothing goes outside the scratch prefix.
if ! DESTDIR='' "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    fail "cmake --install failed"
    exit 1
fi

# The AppStream metadata, checked as software centres check it.
if command -v appstreamcli >/dev/null 2>&1; then
    appstreamcli validate --no-net "$packaging/io.github.lumacast.Lumacast.metainfo.xml" \
        >"$work/appstream.out" 2>&1 || fail "appstreamcli validate: $(cat "$work/appstream.out")"
fi

# The man page is made when help2man is there (make deps installs it).
man=
command -v help2man >/dev/null 2>&1 && man="
share/man/man1/lumacast.1.gz"
# The window program, which bin/lumacast starts, and the keyring module, which it loads:
# private to an installed layout (the module in the library folder the build configured),
# beside the program in a portable one.
window=bin/lumacast-window
keyring=bin/lumacast-keyring.so
if [ "$installed" = 1 ]; then
    window=libexec/lumacast/lumacast-window
    keyring=$(cd "$prefix" && find lib* -path '*/lumacast/lumacast-keyring.so' 2>/dev/null)
    [ -n "$keyring" ] || fail "no lumacast/lumacast-keyring.so in a library folder"
fi
expected=$(printf '%s\n' "bin/lumacast
$window
$keyring
share/applications/io.github.lumacast.Lumacast.desktop
share/bash-completion/completions/lumacast
share/icons/hicolor/128x128/apps/lumacast.png
share/icons/hicolor/48x48/apps/lumacast.png
share/icons/hicolor/scalable/apps/lumacast.svg$man
share/metainfo/io.github.lumacast.Lumacast.metainfo.xml" | LC_ALL=C sort)
list_prefix() {
    (cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
}
installed_files=$(list_prefix)
if [ "$installed_files" != "$expected" ]; then
    fail "installed files differ from the expected set
--- expected
$expected
--- installed
$installed_files"
fi
[ -x "$prefix/bin/lumacast" ] || fail "bin/lumacast is not executable"
[ -x "$prefix/$window" ] || fail "$window is not executable"

# Width and height from the PNG header (bytes 16..23, big-endian).
png_size() {
    od -An -tu1 -j16 -N8 "$1" |
        awk '{ printf "%dx%d", (($1*256+$2)*256+$3)*256+$4, (($5*256+$6)*256+$7)*256+$8 }'
}
for size in 48 128; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/lumacast.png
    [ -f "$png" ] || continue
    actual=$(png_size "$png")
    [ "$actual" = "${size}x${size}" ] || fail "$png is $actual"
done

# The desktop entry starts the program by the name it is installed under and shows the
# icon by the name the icons are installed under.
desktop=$prefix/share/applications/io.github.lumacast.Lumacast.desktop
if [ -f "$desktop" ]; then
    grep -qx 'Exec=lumacast' "$desktop" || fail "Exec= does not start bin/lumacast"
    grep -qx 'Icon=lumacast' "$desktop" || fail "Icon= does not name the installed icon"
fi

# The installed program: its help, then a headless run against a closed local port, which
# fails on the network (the error names the address) after the data folder is prepared.
# A clean environment, so no LUMACAST_* variable of the caller decides the data folder;
# the credentials are dummies that never leave 127.0.0.1.
if [ -x "$prefix/bin/lumacast" ]; then
    run() {
        env -i PATH="$PATH" HOME="$work/home" XDG_DATA_HOME="$work/xdg" \
            LUMACAST_CLIENT_ID=installcheck LUMACAST_ACCESS_TOKEN=installcheck \
            ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
            "$prefix/bin/lumacast" "$@"
    }
    mkdir "$work/home"
    run --help >"$work/help.out" 2>&1 || fail "lumacast --help: $(cat "$work/help.out")"
    grep -q -- '--data-dir' "$work/help.out" || fail "lumacast --help does not list --data-dir"
    # Without a token in the environment the kept sign-in is asked for: the program loads
    # the keyring module (which finds no session bus here) and falls back to the file.
    env -i PATH="$PATH" HOME="$work/home" XDG_DATA_HOME="$work/xdg" \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
        ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
        "$prefix/bin/lumacast" --logout --data-dir "$work/logout" >"$work/logout.out" 2>&1 ||
        fail "lumacast --logout: $(cat "$work/logout.out")"
    grep -q 'keyring module' "$work/logout.out" &&
        fail "the keyring module was not loaded: $(cat "$work/logout.out")"
    version=$(run --version 2>&1)
    case $version in
        "lumacast "[0-9]*) ;;
        *) fail "lumacast --version: $version" ;;
    esac

    run --headless --channel installcheck --api-host 127.0.0.1:1 --chatter-host 127.0.0.1:1 \
        --chat-server irc://127.0.0.1:1 >"$work/run.out" 2>"$work/run.err"
    status=$?
    if [ $status -eq 0 ] || [ $status -eq 2 ] || ! grep -q '127\.0\.0\.1:1' "$work/run.err"; then
        fail "headless run did not fail on the network (exit $status):
$(cat "$work/run.out" "$work/run.err")"
    fi
    # Without --headless the program becomes the window program, which here finds no display.
    run --channel installcheck >"$work/window.out" 2>&1 </dev/null &
    window_pid=$!
    (sleep 20 && kill "$window_pid") >/dev/null 2>&1 &
    watchdog=$!
    wait "$window_pid"
    kill "$watchdog" 2>/dev/null
    if grep -q 'cannot start the window program' "$work/window.out" ||
        ! grep -qi 'display' "$work/window.out"; then
        fail "the window program did not start: $(cat "$work/window.out")"
    fi
    if [ "$installed" = 1 ]; then
        data=$work/xdg/lumacast
        [ -d "$data" ] || fail "the data folder $data was not created"
        mode=$(stat -c %a "$data" 2>/dev/null)
        [ "$mode" = 700 ] || fail "the data folder $data has mode $mode, expected 700"
        after=$(list_prefix)
        [ "$after" = "$installed_files" ] || fail "an installed layout wrote into the prefix:
$after"
    else
        [ ! -e "$work/xdg/lumacast" ] || fail "a portable layout created $work/xdg/lumacast"
    fi
    [ ! -e "$work/home/.local" ] || fail "the run wrote to \$HOME/.local despite XDG_DATA_HOME"
fi

[ $failures -eq 0 ] || exit 1
echo "install check passed (installed layout: $installed)"
