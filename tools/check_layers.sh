#!/bin/sh
# The layers of the code, lowest first: each folder may include only its own headers and
# those of the folders it is allowed to build on, and only the window folders may include Qt.
# Run by ctest ("layering"); prints every include that runs up or across the layers.
set -eu
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$top"

# folder: the folders its files may include (besides their own).
rules='
base:
platform: base
followers: base platform
api: base platform followers
auth: base platform api
chat: base platform
live: base platform followers api
sync: base platform followers
info: base platform followers
overlay: base platform followers sync
app: base platform followers api auth chat live sync info overlay
app/gui: base platform followers api auth chat live sync info overlay app
tools/sim: base platform api followers tools/sim
'
# The only folder whose files may include Qt.
qt_folders='app/gui'

status=0
say() {
    echo "$1"
    status=1
}

echo "$rules" | while IFS=: read -r folder allowed; do
    [ -n "$folder" ] || continue
    [ -d "$folder" ] || continue
    # Files of this folder, not of a deeper folder that has a rule of its own.
    files=$(find "$folder" -name '*.h' -o -name '*.cpp' | grep -v '^app/gui/' || true)
    [ "$folder" = app/gui ] && files=$(find app/gui -name '*.h' -o -name '*.cpp')
    [ -n "$files" ] || continue
    # One grep and one awk a folder: a process per include line took half a minute.
    # shellcheck disable=SC2086
    grep -Hn '^#include "[^"]*/' $files | awk -v folder="$folder" -v allowed="$allowed" '
        BEGIN { n = split(folder " " allowed, layers, " ") }
        {
            target = $0
            sub(/^[^"]*"/, "", target)
            sub(/".*/, "", target)
            ok = 0
            for (i = 1; i <= n; i++)
                if (index(target, layers[i] "/") == 1)
                    ok = 1
            # app/gui/ is the top: nothing reaches up into it.
            if (index(target, "app/gui/") == 1 && folder != "app/gui")
                ok = 0
            if (!ok)
                print $0 ": " folder "/ may not include " target
        }'
done >"${TMPDIR:-/tmp}/layering.$$"

if [ -s "${TMPDIR:-/tmp}/layering.$$" ]; then
    cat "${TMPDIR:-/tmp}/layering.$$"
    status=1
fi
rm -f "${TMPDIR:-/tmp}/layering.$$"

for f in $(grep -rlE '^#include <Q' base platform followers api auth chat live info overlay app tools 2>/dev/null ||
    true); do
    case "$f" in
    app/gui/*) ;;
    *) echo "$f: Qt outside $qt_folders/"; status=1 ;;
    esac
done
# The service seam: nothing in api/ knows a window, and nobody outside api/ names a service
# class or includes a service's own files (abilities are asked for through the seam).
for f in $(grep -rlE '^#include "platform/screen.h"' api 2>/dev/null || true); do
    echo "$f: api/ includes the screen; report through ServiceObserver"
    status=1
done
for f in $(grep -rlE '(dynamic|static|reinterpret)_cast<[^>]*(HelixService|V5Service)|^#include "api/(helix|v5)/' \
    base platform followers auth live chat sync info overlay app 2>/dev/null || true); do
    echo "$f: reaches behind the service seam (ask the seam for the ability instead)"
    status=1
done

# One committer: only the sync owner stores a synced list.
for f in $(grep -rlE '\b(compare_and_log|foll_save)\(' --include='*.cpp' --include='*.h' \
    base platform api auth live chat info overlay app 2>/dev/null || true); do
    echo "$f: stores the follower list itself; hand the list to SyncOwner"
    status=1
done

# app/ holds the run modes, options, settings and the wiring; the rest lives in its folders.
files_in_app=$(find app -maxdepth 1 -type f | wc -l)
if [ "$files_in_app" -gt 24 ]; then
    echo "app/: $files_in_app files directly in it (at most 24)"
    status=1
fi
exit $status
