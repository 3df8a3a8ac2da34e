#!/usr/bin/env bash
# End-to-end cases through the launcher, headless, on loopback only.
#   run.sh KRYWIN REPOSITORY CASE PORT
# Every process is bounded by timeout and killed on exit.
set -uo pipefail
krywin="$1" repo="$2" case="$3" port="$4"
source "$(dirname "${BASH_SOURCE[0]}")/launcher.sh"
work="$(mktemp -d)"
trap 'kill_started; rm -rf "$work"' EXIT
cd "$work"
write_kry_ini

# The channel frame of a text: its 16-bit little-endian length, the text and
# its NUL. Texts here are ASCII, so characters count bytes.
frame() {
  local n=$((${#1} + 1))
  printf "\\x$(printf %02x $((n % 256)))\\x$(printf %02x $((n / 256)))%s\\0" "$1"
}
# Opens a raw connection to the server on descriptor 3.
connect() { exec 3<>"/dev/tcp/127.0.0.1/$((port + 1))" || fail "no connection to port $((port + 1))"; }
# Collects what the server sends on descriptor 3 into the file until it
# closes; reader holds the collecting process.
collect() {
  timeout 10 cat <&3 > "$1" &
  reader=$!
  pids+=("$reader")
}
# The server closes the connection after a bad size: the reader sees its end.
expect_bad_size() {
  printf "$1" >&3
  wait "$reader" || fail "the connection outlived the bad size $1"
  exec 3>&-
  expect server.out "#HACK : bad size $2"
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
    serve "$repo/examples/ping_server.pkg"
    local_copy "$repo/examples/ping_client.pkg"
    timeout 30 "$krywin" ping_client.pkg > client.out 2>&1 || fail "client exit status $?"
    expect client.out "pong: hello"
    expect server.out "ping: hello"
    ;;
  pingpong)
    serve "$repo/bench/pingpong_server.pkg"
    local_copy "$repo/bench/pingpong_client.pkg"
    timeout 60 "$krywin" pingpong_client.pkg > client.out 2>&1 || fail "client exit status $?"
    expect client.out "pingpong 20000 round trips in"
    ;;
  frames)
    serve "$repo/tests/e2e/echo_server.pkg"
    connect
    collect replies.bin
    frame 'say "a\"b" c' >&3
    # Split inside the length and inside the text.
    frame 'say "split" 1' > split.bin
    head -c 1 split.bin >&3
    sleep 0.2
    head -c 7 split.bin | tail -c +2 >&3
    sleep 0.2
    tail -c +8 split.bin >&3
    # Two frames in one write.
    { frame 'say "one" 2'; frame 'say "two" fffffffd'; } > two.bin
    cat two.bin >&3
    wait_for server.out "say: two -3"
    expect_bad_size '\0\0' 4
    { frame 'echo "a\"b" c'; frame 'echo "split" 1'; frame 'echo "one" 2'; frame 'echo "two" fffffffd'; } > expected.bin
    cmp -s replies.bin expected.bin || fail "the echoes differ: $(od -c replies.bin)"
    expect server.out 'say: a"b 12'
    expect server.out "say: split 1"
    expect server.out "say: one 2"
    # One byte over the largest frame.
    connect
    collect /dev/null
    expect_bad_size '\xfe\x3f' 8000
    # The server goes on serving.
    connect
    frame 'say "after" 3' >&3
    wait_for server.out "say: after 3"
    ;;
  full_server)
    serve "$repo/tests/e2e/echo_server.pkg"
    connect
    frame 'say "first" 1' >&3
    wait_for server.out "say: first 1"
    exec 4<>"/dev/tcp/127.0.0.1/$((port + 1))" || fail "no second connection"
    timeout 10 cat <&4 > refused.bin || fail "the refused connection stayed open"
    frame FullServer > expected.bin
    cmp -s refused.bin expected.bin || fail "the refusal was not the FullServer frame: $(od -c refused.bin)"
    expect server.out "Vesk Full"
    expect server.out "refused a connection"
    frame 'say "still" 2' >&3
    wait_for server.out "say: still 2"
    ;;
  broken_life)
    serve "$repo/examples/ping_server.pkg"
    sup_pid="${pids[0]}"
    server_pid="${pids[1]}"
    kill "$sup_pid"
    wait_for server.out "Broken LifeSocket"
    for _ in $(seq 100); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$server_pid" 2>/dev/null && fail "the slave outlived its supervisor"
    ;;
  *) fail "no case $case" ;;
esac
echo "PASS: $case"
