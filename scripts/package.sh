#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the two Debian packages from debian/ as a packager would
# (scripts/build-debs.sh: dpkg-buildpackage -us -uc -b), checks them
# with lintian (no error, no warning), that the headless one needs no Qt,
# and, as root, installs both, runs the installed programs and removes them.
# The packages are left in build-package/.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$PWD/build-package
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

scripts/build-debs.sh "$out" -us -uc -b
headless=$(ls "$out"/brintle-control-headless_*.deb)
window=$(ls "$out"/brintle-control_*.deb)

depends=$(dpkg-deb -f "$headless" Depends)
echo "brintle-control-headless Depends: $depends"
! grep -qi qt <<<"$depends" || fail "the headless package depends on Qt"
# Loaded when the web page is served, so no shared-library scan finds it.
grep -q libmicrohttpd12 <<<"$depends" || fail "the headless package does not depend on libmicrohttpd12"
# Listed whole first: grep -q would close the pipe early, and pipefail would count the SIGPIPE.
dpkg-deb -c "$headless" >"$work/headless.files"
dpkg-deb -c "$window" >"$work/window.files"
grep -q '/usr/lib/systemd/system/brintle-control@.service' "$work/headless.files" || fail "no unit in the headless package"
grep -q 'hicolor/256x256/apps/org.brintle.BrintleControl.png' "$work/window.files" || fail "no PNG icons"

lintian --tag-display-limit 0 "$out"/*.changes >"$work/lintian" 2>&1 || true
cat "$work/lintian"
! grep -Eq '^(E|W):' "$work/lintian" || fail "lintian reports errors or warnings"

if [[ $(id -u) -ne 0 ]]; then
  echo "not root: the packages were built and checked, not installed"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$headless" "$window" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install"; }
home=$work/home
# With the web page, whose library the installed program loads by name.
lines=$(HOME=$home XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state \
  /usr/bin/brintle-control --headless --simulate --duration 1 --http "127.0.0.1:$((20000 + RANDOM % 20000))") ||
  fail "the installed program did not run with the web page"
grep -q '"event":"connected"' <<<"$lines" || fail "the installed program never connected"
[[ -x /usr/libexec/brintle-control/brintle-window ]] || fail "the window program was not installed"
systemd-analyze verify /usr/lib/systemd/system/brintle-control@.service || fail "the installed unit"
apt-get remove -y -qq brintle-control brintle-control-headless >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "remove"; }
[[ ! -e /usr/bin/brintle-control ]] || fail "brintle-control was left behind"
echo "built, checked, installed, ran and removed: $(basename "$headless") $(basename "$window")"
