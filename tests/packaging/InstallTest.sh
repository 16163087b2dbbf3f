#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and runs the installed
# programs from there; validates the desktop entry and the metainfo; builds
# the Debian package and checks its file list and lintian's verdict.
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

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null) || fail "cpack"
deb=$(ls "$work"/package/*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/files"
expected=(./usr/bin/brintle-control ./usr/bin/brintle-meter-sim ./usr/share/man/man1/brintle-control.1.gz
          ./usr/share/man/man1/brintle-meter-sim.1.gz ./usr/share/doc/brintle-control/copyright
          ./usr/lib/systemd/system/brintle-control@.service)
if [[ "$window" == ON ]]; then
  expected+=(./usr/libexec/brintle-control/brintle-window ./usr/share/applications/$app_id.desktop
             ./usr/share/icons/hicolor/scalable/apps/$app_id.svg ./usr/share/metainfo/$app_id.metainfo.xml)
fi
for file in "${expected[@]}"; do grep -qx "$file" "$work/files" || fail "$file is not in the package"; done
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "the package's dependencies were not computed"

if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
  cat "$work/lintian"
  ! grep -q '^E:' "$work/lintian" || fail "lintian reports errors"
fi
echo "installed, ran, validated and packaged"
