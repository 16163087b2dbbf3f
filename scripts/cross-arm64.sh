#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The headless package for a Raspberry Pi (arm64), cross-built here with
# Debian's multiarch tools, then run under qemu-user against the simulated
# meter (the native simulator): it must connect and print readings.
# As root, installs what it needs (the arm64 architecture and libraries).
# The package is left in build-arm64/.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$PWD/build-arm64
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if [[ $(id -u) -eq 0 ]]; then
  dpkg --add-architecture arm64
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends crossbuild-essential-arm64 qemu-user-static debhelper \
    cmake ninja-build pkg-config nlohmann-json3-dev libcli11-dev \
    pkg-config:arm64 libudev-dev:arm64 libmosquitto-dev:arm64 libsystemd-dev:arm64 libmicrohttpd-dev:arm64 libsqlite3-dev:arm64 >/dev/null
fi

scripts/build-debs.sh "$out" -aarm64 -Ppkg.brintle-control.nowindow -us -uc -b
deb=$(ls "$out"/brintle-control-headless_*_arm64.deb)
echo "$(basename "$deb"): Depends: $(dpkg-deb -f "$deb" Depends)"

dpkg-deb -x "$deb" "$work/root"
program=$work/root/usr/bin/brintle-control
file "$program" | grep -q 'ARM aarch64' || fail "not an arm64 program: $(file "$program")"
qemu-aarch64-static "$program" --version

# The native simulator; the arm64 program on its pseudo-terminal, under qemu.
simulator=${SIMULATOR:-build/src/sim/brintle-meter-sim}
[[ -x $simulator ]] || fail "no simulator at $simulator (build first, or set SIMULATOR)"
"$simulator" --link "$work/meter" --forward 60 --reverse 18 >/dev/null & simulator_pid=$!
for _ in $(seq 100); do [[ -e $work/meter ]] && break; sleep 0.05; done
HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_STATE_HOME=$work/home/state \
  qemu-aarch64-static "$program" --headless --format text --port "$work/meter" --duration 3 \
  --http "127.0.0.1:$((20000 + RANDOM % 20000))" | tee "$work/lines"  # with the web page: its library is loaded by name
kill "$simulator_pid"
grep -q 'connected' "$work/lines" || fail "the arm64 program never connected"
grep -q 'FWD 60.00 W' "$work/lines" || fail "the arm64 program printed no reading"
echo "arm64: built, and ran under qemu on the simulated meter"
