#!/usr/bin/env bash
# A plug-in needs nothing of the kernel: none of its undefined symbols is one
# the kernel library defines, and it does not name that library.
#   links_no_kernel.sh PLUGIN LIBVESKVM [LOAD FREE]  (FREE "" for a plug-in without one)
set -euo pipefail
plugin="$1" kernel="$2" load="${3:-VESKloadGFX2D}" free="${4-VESKfreeGFX2D}"
if readelf -d "$plugin" | grep -q "$(basename "$kernel")"; then
  echo "FAIL: $plugin needs $(basename "$kernel")"
  exit 1
fi
shared="$(comm -12 <(nm -D --undefined-only "$plugin" | awk '{print $NF}' | sort -u) \
                  <(nm -D --defined-only "$kernel" | awk '{print $NF}' | sort -u))"
if [ -n "$shared" ]; then
  echo "FAIL: kernel symbols undefined in $plugin:"
  echo "$shared"
  exit 1
fi
for entry in "$load" ${free:+"$free"}; do
  nm -D --defined-only "$plugin" | grep -q " T $entry\$" || { echo "FAIL: no $entry"; exit 1; }
done
