#!/usr/bin/env bash
# CPU (task-clock) per exchange while polling brintle-meter-sim at 0.25 s:
# the headless program, with and without --mqtt, beside a plain paced loop
# (the floor) and a pyserial poller, interleaved over rounds so that a busy
# machine weighs on each alike. Needs perf (linux-perf), python3-serial and,
# for --mqtt, mosquitto.
# Run from the build folder: ../bench/cpu_per_exchange.sh [seconds] [rounds]
set -euo pipefail
seconds=${1:-60}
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

measure() {  # command... -> "exchanges milliseconds"
  rm -f "$work/transcript" "$work/meter"
  "$build/src/sim/brintle-meter-sim" --link "$work/meter" --forward 60 --reverse 18 \
    --transcript "$work/transcript" > /dev/null & local sim=$!
  while [[ ! -e $work/meter ]]; do sleep 0.05; done
  perf stat -x, -e task-clock -o "$work/perf" "$@" > /dev/null 2>&1 || true
  kill "$sim"; wait "$sim" 2>/dev/null || true
  echo "$(wc -l < "$work/transcript") $(grep task-clock "$work/perf" | cut -d, -f1)"
}

# Steady state: a run of 2 s (start-up, scan, first polls) is taken from the
# long one, so start-up does not weigh on the figure.
run() {  # name command..., with @S@ where the duration goes
  local name=$1; shift
  local long short
  long=$(measure "${@//@S@/$seconds}")
  short=$(measure "${@//@S@/2}")
  read -r el ml <<< "$long"; read -r es ms <<< "$short"
  printf '%-14s %6d exchanges %9.1f ms  %6.1f us/exchange (steady state)\n' "$name" "$el" "$ml" \
    "$(echo "($ml - $ms) * 1000 / ($el - $es)" | bc -l)"
}

for round in $(seq "$rounds"); do
  echo "round $round (load: $(cut -d' ' -f1-3 /proc/loadavg))"
  run paced "$build/bench/paced_poller" "$work/meter" 0.25 @S@
  run headless "$build/src/app/brintle-control" --headless --port "$work/meter" --duration @S@
  [[ -n $broker ]] && run headless+mqtt "$build/src/app/brintle-control" --headless --port "$work/meter" \
    --duration @S@ --mqtt "mqtt://127.0.0.1:$port/bench"
  /usr/bin/python3 -c 'import serial' 2>/dev/null && run pyserial /usr/bin/python3 "$here/pyserial_poller.py" "$work/meter" 0.25 @S@
done
