#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything with warnings as errors, and
# runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
scripts/build.sh -DBUILD_TESTING=ON -DBRINTLE_WERROR=ON -DBRINTLE_BENCHMARKS=ON
cd build && ctest --output-on-failure --parallel "$(nproc)"
