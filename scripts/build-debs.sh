#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Debian packages from debian/ as a packager would: dpkg-buildpackage
# with the given arguments, in a copy of the tracked files (so no build
# folder or stray file gets in), the results moved to OUT (emptied first).
# Usage: scripts/build-debs.sh OUT DPKG-BUILDPACKAGE-ARGUMENTS...
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "$1")
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src"
git ls-files -z | xargs -0 cp --parents -t "$work/src"
if ! (cd "$work/src" && DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage "$@") \
  >"$work/build.log" 2>&1; then
  tail -40 "$work/build.log"
  echo "FAIL: dpkg-buildpackage $*" >&2
  exit 1
fi
rm -rf "$out" && mkdir -p "$out"
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
