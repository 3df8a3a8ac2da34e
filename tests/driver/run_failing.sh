#!/usr/bin/env bash
# Runs one script test under injected allocation failures: first counting
# the heap growths and native allocations the script makes, then once for
# every n up to each count with the n-th of that kind failing. Each run must
# end with the out-of-memory message and code, or print what the run
# without a failure prints (the failure absorbed whole), or, for a script
# that fails anyway, end as the driver reports failures. A crash or a
# sanitizer report fails the test.
#   run_failing.sh DRIVER SCRIPT
set -uo pipefail
driver="$1" script="$2"
name="$(basename "$script")"
dir="$(dirname "$script")"
commands=()
text="$(sed -n "s|^// command:\\( \\{0,1\\}\\)\\(.*\\)\$|\\2|p" "$script")"
[ -n "$text" ] && commands=("$text")
whole="$(mktemp)" output="$(mktemp)" errors="$(mktemp)"
trap 'rm -f "$whole" "$output" "$errors"' EXIT

(cd "$dir" && VESK_COUNT_ALLOCATIONS=1 "$driver" "$name" "${commands[@]}") > "$whole" 2> "$errors"
whole_status=$?
counts="$(sed -n 's/^allocations: heap growth \([0-9]*\), native \([0-9]*\)$/\1 \2/p' "$errors")"
[ -n "$counts" ] || { echo "no counts from $name (status $whole_status)"; cat "$whole" "$errors"; exit 1; }
read -r growths natives <<< "$counts"

for site in HEAP_GROWTH NATIVE_ALLOC; do
  count=$growths
  [ "$site" = NATIVE_ALLOC ] && count=$natives
  for ((n = 1; n <= count; n++)); do
    (cd "$dir" && env "VESK_FAIL_$site=$n" "$driver" "$name" "${commands[@]}") > "$output" 2> "$errors"
    status=$?
    where="$name with allocation $n of $site failing"
    if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
      echo "$where: the driver ended with $status"; cat "$output" "$errors"; exit 1
    fi
    [ "$status" -eq 1 ] && grep -qx "out of memory" "$output" && grep -q "failed with code -1$" "$output" && continue
    cmp -s "$output" "$whole" && continue
    [ "$whole_status" -eq 1 ] && [ "$status" -eq 1 ] && continue
    echo "$where: neither the out-of-memory ending nor the run's own"; cat "$output" "$errors"; exit 1
  done
  echo "$name: $count runs with $site failing"
done
