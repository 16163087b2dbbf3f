#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# User-space instructions per exchange of the headless program polling
# brintle-meter-sim every 0.25 s, under callgrind (instructions, not
# seconds: the same for the same build whatever else the machine does).
# Exchanges are counted from the simulator's transcript. Two rows: the band
# store idle (the alarm's minimum power above the simulator's, so nothing
# counts as transmitting) and writing every five seconds.
# Run from the build folder: ../bench/instructions_per_exchange.sh [seconds] [extra options...]
set -euo pipefail
seconds=${1:-60}
shift || true
extra=("$@")
build=$(pwd)
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

run() {  # name settings-json
  local name=$1 settings=$2
  rm -rf "$work/home" "$work/transcript" "$work/meter"
  mkdir -p "$work/home/config/brintle-control"
  echo "$settings" > "$work/home/config/brintle-control/settings.json"
  "$build/src/sim/brintle-meter-sim" --link "$work/meter" --forward 60 --reverse 18 \
    --transcript "$work/transcript" > /dev/null & local sim=$!
  while [[ ! -e $work/meter ]]; do sleep 0.05; done
  HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_STATE_HOME=$work/home/state \
    valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$work/callgrind.$name" \
    "$build/src/app/brintle-control" --headless --port "$work/meter" --duration "$((seconds + 5))" "${extra[@]}" \
    > /dev/null 2> "$work/valgrind.$name" & local program=$!
  # Start-up is left out: counting starts after 5 s, in the steady state.
  sleep 5
  local before
  before=$(wc -l < "$work/transcript")
  callgrind_control -i on "$program" > /dev/null
  wait "$program"
  kill "$sim"; wait "$sim" 2>/dev/null || true
  local exchanges instructions
  exchanges=$(( $(wc -l < "$work/transcript") - before ))
  instructions=$(grep '^summary:' "$work/callgrind.$name" | awk '{print $2}')
  printf '%-22s %6d exchanges %14d instructions %8d per exchange\n' "$name" "$exchanges" "$instructions" \
    $((instructions / exchanges))
  cp "$work/callgrind.$name" "$build/callgrind.$name.out"
}

run band-store-idle '{"stationSwrAlarmMinimumWatts": 100}'
run band-store-writing '{}'
