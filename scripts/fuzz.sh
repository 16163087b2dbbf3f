#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The libFuzzer targets, built with clang-15 (AddressSanitizer and
# UndefinedBehaviorSanitizer): the link's framing and the response handler
# fed byte streams, and the settings loader fed any file.
#   scripts/fuzz.sh replay     run every input of the kept corpus once (CI)
#   scripts/fuzz.sh N          run N new inputs per target; new finds go to
#                              build-fuzz/found/<target>, crashes to build-fuzz/
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-replay}
BUILD_DIR=${BUILD_DIR:-build-fuzz}

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
CC=clang-15 CXX=clang++-15 cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DBUILD_TESTING=OFF -DBRINTLE_WINDOW=OFF -DBRINTLE_FUZZ=ON >/dev/null
cmake --build "$BUILD_DIR" --target fuzz_reply_stream fuzz_settings_file

for target in reply_stream settings_file; do
  program="$BUILD_DIR/fuzz/fuzz_$target"
  corpus="fuzz/corpus/$target"
  if [[ "$mode" == replay ]]; then
    "$program" -runs=0 "$corpus"
  else
    found="$BUILD_DIR/found/$target"
    mkdir -p "$found"
    (cd "$BUILD_DIR" && "../$program" -runs="$mode" -max_len=4096 -rss_limit_mb=1024 -print_final_stats=1 \
      "found/$target" "../$corpus")
  fi
done
