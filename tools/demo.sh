#!/usr/bin/env bash
# Starts the program with a data folder under the build folder. Without a display it runs
# under a virtual X server for a few seconds and saves a screenshot.
set -euo pipefail
build=${1:-build}
data="$build/demo-data"
mkdir -p "$data" "$build/demo"
if [ -n "${DISPLAY:-}" ]; then
    exec "$build/lumacast" --data-dir "$data"
fi
echo "No display: running under Xvfb; the screenshot goes to $build/demo/"
xvfb-run -a -s "-screen 0 1280x900x24" bash -c "
    '$build/lumacast' --data-dir '$data' & pid=\$!
    sleep 3
    xwd -root -silent | convert xwd:- '$build/demo/main.png'
    kill \$pid; wait \$pid 2>/dev/null || true"
echo "Screenshot: $build/demo/main.png"
