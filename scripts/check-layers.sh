#!/usr/bin/env bash
# Fails when a source file includes from a folder above its own, or when Qt
# is included outside the window. Folders read top to bottom:
#   app (window) -> remote -> station -> handler -> model -> link -> log -> platform
# with the meter's vocabulary (protocol) and the shared names (names) leaves
# beside them, and the simulator (sim) standing on platform and the
# vocabulary alone.
set -euo pipefail
cd "$(dirname "$0")/../src"

declare -A allowed=(
  [names]="names"
  [platform]="platform"
  [protocol]="protocol"
  [log]="log platform names"
  [link]="link log platform protocol names"
  [model]="model link log platform protocol names"
  [handler]="handler model link log platform protocol names"
  [station]="station handler model link log platform protocol names"
  [remote]="remote station handler model link log platform protocol names"
  [sim]="sim platform protocol"
  [app]="app remote station handler model link log platform protocol sim names"
)

status=0
while IFS= read -r -d '' file; do
  folder=${file%%/*}
  if [[ -z "${allowed[$folder]+set}" ]]; then
    echo "$file: the folder $folder has no place in the layers (scripts/check-layers.sh)"
    status=1
    continue
  fi
  while IFS= read -r line; do
    included=$(sed -E 's/^#include "([^/"]+)\/.*/\1/' <<<"$line")
    if [[ " ${allowed[$folder]} " != *" $included "* ]]; then
      echo "$file: includes from $included, above or beside $folder: $line"
      status=1
    fi
  done < <(grep -E '^#include "[^/"]+/' "$file" || true)
  if [[ "$file" != app/window/* ]] && grep -qE '^#include <Q' "$file"; then
    echo "$file: includes Qt outside app/window"
    status=1
  fi
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | tr '\n' '\0')
exit $status
