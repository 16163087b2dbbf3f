#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that are missing: with "run" (the default)
# what building and running the application needs, with "test" also what
# the tests, benchmarks and package checks need. Nothing is downloaded from
# anywhere else, but for axe-core from the npm registry, the page's
# accessibility audit in the browser test (into .cache/npm, when npm is here).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  nlohmann-json3-dev libudev-dev libcli11-dev libmosquitto-dev libsystemd-dev libmicrohttpd-dev libsqlite3-dev
  qt6-base-dev libxcb1-dev qt6-svg-dev libqt6svg6 librsvg2-bin qt6-l10n-tools qt6-tools-dev
)
if [[ "${1:-run}" == "test" ]]; then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    locales xvfb xauth openbox mosquitto mosquitto-clients openssl clang-15 libhamlib-utils prometheus
    chromium chromium-driver python3-selenium at-spi2-core dbus-daemon python3-pyatspi qt6-translations-l10n
    build-essential dpkg-dev debhelper desktop-file-utils appstream lintian man-db systemd
  )
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A comma locale for the tests of locale-independent number handling.
if [[ "${1:-run}" == "test" ]] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "Note: could not generate de_DE.UTF-8; the comma-locale tests will say so."
fi

# axe-core audits the page in the browser test; Debian does not package it.
axe_version=4.10.2
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ "${1:-run}" == "test" ]] && command -v npm >/dev/null &&
  ! grep -qs "\"version\": \"$axe_version\"" "$root/.cache/npm/node_modules/axe-core/package.json"; then
  npm install --silent --no-audit --no-fund --prefix "$root/.cache/npm" "axe-core@$axe_version" ||
    echo "Note: could not install axe-core; the browser test will say the page was not audited."
fi
