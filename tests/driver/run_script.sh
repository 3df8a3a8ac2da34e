#!/usr/bin/env bash
# Runs one script test: the driver on SCRIPT (NAME.pkg), its standard output
# compared with the lines the package expects, written in it as comments:
#   // expect: LINE               a line of the output ("// expect:" alone, an empty one)
#   // expect-enciphered: LINE    the same when the package runs enciphered
#   // command: TEXT              a command text to run instead of "main"
#   run_script.sh DRIVER SCRIPT [ENCIPHER WORK]
# With ENCIPHER the package is first enciphered by that tool into WORK and run
# from there, so the logged file name stays the same. The driver must end
# normally (status 0, or 1 for a failure it reported); anything else, a crash
# or a sanitizer report, fails the test.
set -uo pipefail
driver="$1" script="$2" encipher="${3:-}" work="${4:-}"
name="$(basename "$script")"
dir="$(dirname "$script")"
tag=expect
if [ -n "$encipher" ]; then
  tag=expect-enciphered
  mkdir -p "$work"
  "$encipher" "$script" "$work/$name" || { echo "enciphering $script failed: $?"; exit 1; }
  dir="$work"
fi

# The lines after "// TAG:", one space after the colon dropped.
lines() { sed -n "s|^// $1:\\( \\{0,1\\}\\)\\(.*\\)\$|\\2|p" "$script"; }
commands=()
text="$(lines command)"
[ -n "$text" ] && commands=("$text")
expected="$(mktemp)" output="$(mktemp)" errors="$(mktemp)"
trap 'rm -f "$expected" "$output" "$errors"' EXIT
lines "$tag" > "$expected"

(cd "$dir" && "$driver" "$name" "${commands[@]}") > "$output" 2> "$errors"
status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
  echo "the driver ended with $status"; echo "--- output"; cat "$output"; echo "--- errors"; cat "$errors"
  exit 1
fi
if ! cmp -s "$expected" "$output"; then
  echo "output differs from the $tag lines of $script"
  diff "$expected" "$output"; echo "--- errors"; cat "$errors"
  exit 1
fi
