#!/usr/bin/env bash
# End-to-end cases through the launcher, headless, on loopback only.
#   run.sh KRYWIN REPOSITORY CASE PORT
# Every process is bounded by timeout and killed on exit.
set -uo pipefail
krywin="$1" repo="$2" case="$3" port="$4"
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
printf 'port %s\necho 1\ndisk %s/cache/ 1000000\ndisk %s/\n' "$port" "$work" "$repo" > kry.ini

fail() { echo "FAIL: $*"; for f in *.out; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done; exit 1; }
expect() { grep -qF -- "$2" "$1" || fail "$1 lacks '$2'"; }

# Runs the launcher on a script in the background, output to NAME.out.
start() {
  timeout 30 "$krywin" "$2" > "$1.out" 2>&1 &
  pids+=($!)
}
# Waits until the file holds the text.
wait_for() {
  for _ in $(seq 100); do grep -qF -- "$2" "$1" && return 0; sleep 0.1; done
  fail "$1 never showed '$2'"
}
# The supervisor a slave started, killed when the case ends.
adopt_supervisor() {
  local pid
  pid="$(sed -n 's/.*started a supervisor on port [0-9]* (process \([0-9]*\)).*/\1/p' "$1")"
  [ -n "$pid" ] && pids+=("$pid")
}

case "$case" in
  hello)
    timeout 30 "$krywin" "$repo/examples/hello.pkg" > hello.out 2>&1
    status=$?
    adopt_supervisor hello.out
    [ "$status" -eq 0 ] || fail "exit status $status"
    expect hello.out "Hello, world!"
    expect hello.out "started a supervisor on port $port"
    ;;
  compile_error)
    start sup ""
    wait_for sup.out "masque d'affichage"
    printf 'fun main()=\n\t_fooS 12;;\n' > bad.pkg
    timeout 30 "$krywin" bad.pkg > bad.out 2>&1
    status=$?
    [ "$status" -ne 0 ] || fail "exit status 0 for a script that does not compile"
    expect bad.out "does not match"
    grep -q "started a supervisor" bad.out && fail "a second supervisor was started"
    ;;
  two_machines)
    start sup ""
    wait_for sup.out "masque d'affichage"
    sed "s/7301/$((port + 1))/g" "$repo/examples/ping_server.pkg" > ping_server.pkg
    sed "s/7301/$((port + 1))/g" "$repo/examples/ping_client.pkg" > ping_client.pkg
    start server ping_server.pkg
    wait_for server.out "serving port"
    timeout 30 "$krywin" ping_client.pkg > client.out 2>&1 || fail "client exit status $?"
    expect client.out "pong: hello"
    expect server.out "ping: hello"
    ;;
  broken_life)
    start sup ""
    sup_pid="${pids[0]}"
    wait_for sup.out "masque d'affichage"
    sed "s/7301/$((port + 1))/g" "$repo/examples/ping_server.pkg" > ping_server.pkg
    start server ping_server.pkg
    server_pid="${pids[1]}"
    wait_for server.out "serving port"
    kill "$sup_pid"
    wait_for server.out "Broken LifeSocket"
    for _ in $(seq 100); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$server_pid" 2>/dev/null && fail "the slave outlived its supervisor"
    ;;
  *) fail "no case $case" ;;
esac
echo "PASS: $case"
