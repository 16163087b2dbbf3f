#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window's CPU on a real X server: each brintle-control given polls a
# moving brintle-meter-sim every 0.25 s with the 15-minute history shown, on
# Xvfb with openbox; the programs take turns over rounds so that a busy
# machine weighs on each alike. perf counts the window's and Xvfb's
# task-clock after a settling time; the window's peak RSS is read at the end.
# Needs perf (linux-perf), Xvfb, openbox, and xdotool for the full-screen view.
# Run from the build folder:
#   ../bench/window_cpu.sh [normal|compact|fullscreen] [WxH] [seconds] [rounds] [brintle-control...]
set -euo pipefail
view=${1:-normal}
screen=${2:-1280x1024}
seconds=${3:-30}
rounds=${4:-3}
shift $(($# < 4 ? $# : 4))
programs=("$@")
build=$(pwd)
[[ ${#programs[@]} -gt 0 ]] || programs=("$build/src/app/brintle-control")
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work

display=:$((100 + RANDOM % 400))
Xvfb "$display" -screen 0 "${screen}x24" -nolisten tcp 2>/dev/null & xvfb=$!
export DISPLAY=$display
until xdpyinfo >/dev/null 2>&1 || xdotool getdisplaygeometry >/dev/null 2>&1; do sleep 0.1; done
openbox >/dev/null 2>&1 &

settings() {
  local compact=false
  [[ $view == compact ]] && compact=true
  mkdir -p "$work/config/brintle-control"
  printf '{"loggingLevel": 0, "updateIntervalIndex": 0, "windowHistory": true, "windowHistoryMinutes": 15, "windowCompact": %s}\n' \
    "$compact" > "$work/config/brintle-control/settings.json"
}

task_ms() { grep task-clock "$1" | cut -d, -f1; }

measure() {  # program
  settings
  rm -f "$work/meter"
  "$build/src/sim/brintle-meter-sim" --link "$work/meter" --forward 60 --reverse 18 --moving > /dev/null & local sim=$!
  while [[ ! -e $work/meter ]]; do sleep 0.05; done
  "$1" --port "$work/meter" > /dev/null 2>&1 & local window=$!
  sleep 4
  if [[ $view == fullscreen ]]; then
    local id
    id=$(xdotool search --onlyvisible --pid "$window" | tail -1)
    xdotool windowactivate "$id" && sleep 0.5 && xdotool key F11
  fi
  sleep 4
  perf stat -x, -e task-clock -p "$xvfb" -o "$work/xvfb" sleep "$seconds" &
  local xperf=$!
  perf stat -x, -e task-clock -p "$window" -o "$work/window" sleep "$seconds"
  wait "$xperf"
  local rss
  rss=$(awk '/VmHWM/ {print $2}' "/proc/$window/status")
  kill "$window" "$sim"; wait "$window" "$sim" 2>/dev/null || true
  printf '%-40s window %5.2f %%  Xvfb %5.2f %%  peak RSS %6.1f MB\n' "$1" \
    "$(echo "$(task_ms "$work/window") / ($seconds * 10)" | bc -l)" \
    "$(echo "$(task_ms "$work/xvfb") / ($seconds * 10)" | bc -l)" "$(echo "$rss / 1024" | bc -l)"
}

echo "$view view on $screen, ${seconds} s a run, percent of one core"
for round in $(seq "$rounds"); do
  echo "round $round (load: $(cut -d' ' -f1-3 /proc/loadavg))"
  for program in "${programs[@]}"; do measure "$program"; done
done
