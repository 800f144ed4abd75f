#!/bin/bash
# SPDX-License-Identifier: MIT
# Lintian over every Debian package: no error. The warnings kept on purpose are overridden,
# each with its reason, in the packages' own lintian overrides.
#   lintian.sh DIST_DIR
set -euo pipefail
dist=$1
report=$(lintian --tag-display-limit 0 "$dist"/*.deb 2>&1 | grep -v 'running with root privileges' || true)
[[ -n $report ]] && printf '%s\n' "$report"
if grep -q '^E:' <<<"$report"; then
  echo "lintian reported errors"; exit 1
fi
echo "lintian: no errors in $(ls "$dist"/*.deb | wc -l) packages"
