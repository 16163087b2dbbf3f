#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The licence is stated where users and packagers look: the text at the top
# of the tree, and an SPDX line in every source.
set -euo pipefail
cd "$1"
grep -q "GNU GENERAL PUBLIC LICENSE" COPYING && grep -q "Version 3, 29 June 2007" COPYING ||
  { echo "COPYING does not hold the GPL version 3"; exit 1; }
grep -q "^License: GPL-3.0-or-later" debian/copyright || { echo "debian/copyright names another licence"; exit 1; }
grep -q "<project_license>GPL-3.0-or-later</project_license>" packaging/*.metainfo.xml ||
  { echo "the metainfo names no project licence"; exit 1; }
missing=$(find src tests bench fuzz scripts .ci CMakeLists.txt -type f \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name '*.py' -o -name CMakeLists.txt -o -path .ci/run \) \
  -exec grep -L "SPDX-License-Identifier: GPL-3.0-or-later" {} +)
if [[ -n "$missing" ]]; then
  echo "without an SPDX-License-Identifier line:"
  echo "$missing"
  exit 1
fi
