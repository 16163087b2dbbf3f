#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes docs/screenshot.png: the window on a simulated meter with a high SWR
# (the alarm, peaks and the history chart showing), on a real X server
# (Xvfb), with settings and log in a temporary home.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_TARGET=brintle-programs scripts/build.sh >/dev/null
home=$(mktemp -d)
trap 'kill $meter 2>/dev/null; rm -rf "$home"' EXIT
mkdir -p docs "$home/config/brintle-control"
echo '{"loggingLevel": 0, "windowHistory": true, "windowHistoryMinutes": 1}' > "$home/config/brintle-control/settings.json"
build/src/sim/brintle-meter-sim --link "$home/meter" --forward 60 --reverse 18 --moving >/dev/null &
meter=$!
while [[ ! -e "$home/meter" ]]; do sleep 0.1; done
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home" \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
  build/src/app/brintle-control --port "$home/meter" --duration 20 --screenshot docs/screenshot.png 2>/dev/null
echo "docs/screenshot.png"
