#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary DESTDIR and runs the installed
# programs from there; validates the desktop entry, the metainfo and the
# service's unit. (The Debian packages: scripts/package.sh.)
# Arguments: the build folder, whether the window is built (ON/OFF).
set -euo pipefail
build=$1
window=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_STATE_HOME=$work/home/state XDG_RUNTIME_DIR=$work
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$work/root cmake --install "$build" --prefix /usr >/dev/null
root=$work/root/usr
app_id=org.brintle.BrintleControl

"$root/bin/brintle-control" --version | grep -q '^brintle-control [0-9]' || fail "--version"
"$root/bin/brintle-control" --headless --simulate --duration 1 >"$work/lines" || fail "installed headless run"
grep -q '"event":"connected"' "$work/lines" || fail "the installed headless run never connected"
"$root/bin/brintle-meter-sim" --help | grep -q -- '--firmware' || fail "installed simulator"

man -l "$root/share/man/man1/brintle-control.1.gz" >/dev/null 2>&1 || fail "brintle-control man page"
man -l "$root/share/man/man1/brintle-meter-sim.1.gz" >/dev/null 2>&1 || fail "brintle-meter-sim man page"

# The service's unit: systemd's own checks, with the program where this test installed it.
unit=$root/lib/systemd/system/brintle-control@.service
[[ -f $unit ]] || fail "the service unit is not installed"
# Every serial device a station uses: USB adapters, a Pi's UART, Bluetooth,
# and the pseudo-terminals of ser2net or socat.
for device in char-ttyUSB char-ttyACM char-ttyS char-ttyAMA char-rfcomm char-pts; do
  grep -qx "DeviceAllow=$device rw" "$unit" || fail "the unit does not allow $device"
done
if command -v systemd-analyze >/dev/null; then
  sed "s|/usr/bin/brintle-control|$root/bin/brintle-control|" "$unit" >"$work/brintle-control@shack.service"
  systemd-analyze verify --man=no "$work/brintle-control@shack.service" || fail "systemd-analyze verify"
  systemd-analyze security --offline=true "$work/brintle-control@shack.service" >"$work/security" 2>&1 || true
  exposure=$(sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p' "$work/security")
  echo "systemd-analyze security: exposure $exposure"
  [[ -n $exposure ]] && awk -v e="$exposure" 'BEGIN { exit !(e <= 2.5) }' || fail "exposure ${exposure:-unknown} is above 2.5"
fi

if [[ "$window" == ON ]]; then
  QT_QPA_PLATFORM=offscreen "$root/bin/brintle-control" --simulate --duration 1 || fail "installed window run"
  [[ -x "$root/libexec/brintle-control/brintle-window" ]] || fail "the window program is not in libexec"
  desktop-file-validate "$root/share/applications/$app_id.desktop" || fail "desktop entry"
  appstreamcli validate --no-net --pedantic "$root/share/metainfo/$app_id.metainfo.xml" || fail "metainfo"
fi

for size in 16 32 48 128 256; do
  [[ "$window" != ON || -f $root/share/icons/hicolor/${size}x${size}/apps/$app_id.png ]] || fail "no ${size} px icon"
done
echo "installed, ran and validated"
