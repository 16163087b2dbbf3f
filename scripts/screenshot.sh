#!/usr/bin/env bash
# Makes docs/screenshot.png: the window on the simulated meter, drawn
# offscreen, with settings and log in a temporary home.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p docs "$home/config/brintle-control"
echo '{"loggingLevel": 2}' > "$home/config/brintle-control/settings.json"
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" QT_QPA_PLATFORM=offscreen \
  build/src/app/brintle-control --simulate --duration 3 --screenshot docs/screenshot.png 2>/dev/null
echo "docs/screenshot.png"
