#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and starts Brintle Control: on the meter
# when a USB serial adapter is plugged in, else on the built-in simulated
# meter. Without a display it runs headless. Arguments go to brintle-control.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Only the programs: a first run need not build the tests.
configure=()
[[ -f build/CMakeCache.txt ]] || configure=(-DBUILD_TESTING=OFF)
BUILD_TARGET=brintle-programs scripts/build.sh "${configure[@]}"
if [[ $# -eq 0 ]]; then
  compgen -G "/dev/serial/by-id/*" >/dev/null || set -- --simulate
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  case " $* " in
    *" --headless "*|*" -h "*|*" --help "*|*" --version "*) ;;
    *)
      echo "No display: running without a window (one JSON line per change; Ctrl-C quits)." >&2
      set -- --headless "$@"
      ;;
  esac
fi
exec build/src/app/brintle-control "$@"
