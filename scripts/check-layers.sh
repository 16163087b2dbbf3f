#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source file includes from a folder above its own, or when Qt
# is included outside the window. Folders read top to bottom:
#   app (window) -> remote, web -> station -> rig -> meter -> handler -> model -> link -> log -> platform
# (remote and web are siblings: neither includes the other), with the
# meter's vocabulary (protocol) and the shared names (names) leaves beside
# them, and the simulator (sim) standing on platform and the vocabulary
# alone. The radio's side (rig) knows nothing of the meter: it stands on the
# log and the platform alone. One pass of awk over every file.
set -euo pipefail
cd "$(dirname "$0")/../src"

allowed='
names: names
platform: platform
protocol: protocol
log: log platform names
link: link log platform protocol names
model: model link log platform protocol names
handler: handler model link log platform protocol names
meter: meter handler model link log platform protocol names
rig: rig log platform names
station: station rig meter handler model link log platform protocol names
remote: remote station rig meter handler model link log platform protocol names
web: web station rig meter handler model link log platform protocol names
sim: sim platform protocol
app: app remote web station rig meter handler model link log platform protocol sim names
'

find . \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z | xargs -0 awk -v allowed="$allowed" '
BEGIN {
  split(allowed, rows, "\n")
  for (i in rows) {
    if (split(rows[i], parts, ": ") == 2) may[parts[1]] = " " parts[2] " "
  }
}
FNR == 1 {
  file = substr(FILENAME, 3)
  folder = file
  sub(/\/.*/, "", folder)
  placed = folder in may
  if (!placed) {
    print file ": the folder " folder " has no place in the layers (scripts/check-layers.sh)"
    status = 1
  }
}
placed && /^#include "[^\/"]+\// {
  included = $0
  sub(/^#include "/, "", included)
  sub(/\/.*/, "", included)
  if (index(may[folder], " " included " ") == 0) {
    print file ": includes from " included ", above or beside " folder ": " $0
    status = 1
  }
}
/^#include <Q/ && file !~ /^app\/window\// && !(file in saidQt) {
  print file ": includes Qt outside app/window"
  saidQt[file] = 1
  status = 1
}
END { exit status }
'
