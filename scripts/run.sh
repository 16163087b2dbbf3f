#!/usr/bin/env bash
# Installs what is missing, builds, and starts Brintle Control.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
# Until the window exists, the headless front end on the simulated meter.
if [[ $# -eq 0 ]]; then set -- --headless --simulate; fi
exec build/src/app/brintle-control "$@"
