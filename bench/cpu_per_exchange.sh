#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# CPU (task-clock) per exchange in the steady state, polling brintle-meter-sim
# at 0.25 s: the headless program, with and without --mqtt, beside a plain
# paced loop (the floor) and a pyserial poller, interleaved over rounds so
# that a busy machine weighs on each alike. perf is attached after 3 s, so
# start-up is not counted. Needs perf (linux-perf), and python3-serial and
# mosquitto for their rows.
# Run from the build folder: ../bench/cpu_per_exchange.sh [seconds] [rounds]
set -euo pipefail
seconds=${1:-30}
rounds=${2:-3}
build=$(pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state

port=$((20000 + RANDOM % 20000))
broker=""
if command -v mosquitto >/dev/null; then
  printf 'listener %d 127.0.0.1\nallow_anonymous true\n' "$port" > "$work/mosquitto.conf"
  mosquitto -c "$work/mosquitto.conf" 2>/dev/null & broker=$!
fi

run() {  # name command... (runs for long enough; stopped when measured)
  local name=$1; shift
  rm -f "$work/transcript" "$work/meter"
  "$build/src/sim/brintle-meter-sim" --link "$work/meter" --forward 60 --reverse 18 \
    --transcript "$work/transcript" > /dev/null & local sim=$!
  while [[ ! -e $work/meter ]]; do sleep 0.05; done
  "$@" > /dev/null 2>&1 & local poller=$!
  sleep 3
  local before after ms
  before=$(wc -l < "$work/transcript")
  perf stat -x, -e task-clock -p "$poller" -o "$work/perf" sleep "$seconds"
  after=$(wc -l < "$work/transcript")
  kill "$poller" "$sim"; wait "$poller" "$sim" 2>/dev/null || true
  ms=$(grep task-clock "$work/perf" | cut -d, -f1)
  printf '%-14s %6d exchanges %8.2f ms %7.1f us/exchange\n' "$name" $((after - before)) "$ms" \
    "$(echo "$ms * 1000 / ($after - $before)" | bc -l)"
}

long=$((seconds + 10))
for round in $(seq "$rounds"); do
  echo "round $round (load: $(cut -d' ' -f1-3 /proc/loadavg))"
  run paced "$build/bench/paced_poller" "$work/meter" 0.25 "$long"
  run headless "$build/src/app/brintle-control" --headless --port "$work/meter" --duration "$long"
  if [[ -n $broker ]]; then
    run headless+mqtt "$build/src/app/brintle-control" --headless --port "$work/meter" --duration "$long" \
      --mqtt "mqtt://127.0.0.1:$port/bench"
  fi
  if /usr/bin/python3 -c 'import serial' 2>/dev/null; then
    run pyserial /usr/bin/python3 "$here/pyserial_poller.py" "$work/meter" 0.25 "$long"
  fi
done
