#!/usr/bin/env bash
# Prints the functions of the script driver that run on the benchmarks
# (shrunk to a moment each) and the script tests, one symbol a line: those
# an empty package runs first, then each benchmark's new ones, then the
# tests', each group sorted.
# The driver's link places them first (hot_functions.txt), so that starting
# and running a program pages in a few windows of its code instead of all of
# it. Functions missing from the list only cost memory, never a result.
#   tests/driver/hot_functions.sh DRIVER > tests/driver/hot_functions.txt
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: hot_functions.sh DRIVER" >&2; exit 2; }
driver="$(realpath "$1")"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The benchmarks' sizes, shrunk (a size that no longer matches runs whole).
for pkg in "$repo"/bench/{empty,fib,fannkuch,nbody,strings,trees,closures}.pkg; do
  sed -e 's/fib 32/fib 20/; s/^var n = 10;;/var n = 7;;/; s/^var steps = 60000;;/var steps = 300;;/' \
      -e 's/texts 999999/texts 9999/; s/loop 40 0/loop 2 0/; s/loop 40 range 100000/loop 2 range 1000/' \
      "$pkg" >"$work/$(basename "$pkg")"
done
cp "$repo"/tests/scripts/*.pkg "$work/"

cd "$work"
order=(empty fib fannkuch nbody strings trees closures)
for pkg in *.pkg; do
  [[ " ${order[*]} " == *" ${pkg%.pkg} "* ]] || order+=("${pkg%.pkg}")
done
profiles=()
for name in "${order[@]}"; do
  valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/$name.cg" \
    "$driver" "$name.pkg" >/dev/null 2>&1 || true
  profiles+=("$work/$name.cg")
done
# First the process's entry and the C runtime's start-up functions beside
# it, which every run pages in and a profile names "(below main)" or not at
# all.
printf '%s\n' _start deregister_tm_clones register_tm_clones __do_global_dtors_aux frame_dummy
# A profile names each object and function once, where it first appears
# ("ob=(N) PATH", "fn=(N) NAME", also as a callee's "cob=", "cfn="), and by
# number after; keep the functions of the driver that ran ("fn=").
awk -v exe="$driver" '
  FNR == 1 { delete obs; delete fns }
  /^c?ob=/ { id = $1; sub(/^c?ob=/, "", id); if (NF > 1) obs[id] = $2 }
  /^ob=/ { cur = obs[id]; next }
  /^c?fn=/ { id = $1; sub(/^c?fn=/, "", id); if (NF > 1) { name = $2; sub(/\047[0-9]+$/, "", name); fns[id] = name } }
  /^fn=/ && cur == exe && fns[id] ~ /^[A-Za-z_][A-Za-z0-9_.$]*$/ { print FILENAME, fns[id] }
  ' "${profiles[@]}" | awk '!seen[$2]++ { print ++n[$1] == 1 ? ++group : group, $2 }' |
  LC_ALL=C sort -k1,1n -k2,2 | cut -d' ' -f2
