#!/usr/bin/env bash
# libgfx2d.so needs nothing of the kernel: none of its undefined symbols is
# one the kernel library defines, and it does not name that library.
#   links_no_kernel.sh LIBGFX2D LIBVESKVM
set -euo pipefail
plugin="$1" kernel="$2"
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
nm -D --defined-only "$plugin" | grep -q ' T VESKloadGFX2D$' || { echo "FAIL: no VESKloadGFX2D"; exit 1; }
nm -D --defined-only "$plugin" | grep -q ' T VESKfreeGFX2D$' || { echo "FAIL: no VESKfreeGFX2D"; exit 1; }
