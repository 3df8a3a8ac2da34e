# Helpers that run the launcher headless on loopback, sourced by run.sh and
# bench/run. The sourcing script sets krywin (the launcher), repo (the
# repository) and port (the supervisor's; a server takes port + 1) and works
# in a directory of its own. Every process is bounded by timeout; those
# started here are killed by kill_started.
pids=()
kill_started() {
  local p status
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # The next supervisor may only start once this one has let its port go. A
  # process still there after five seconds (an adopted supervisor is no
  # child to wait for) is killed outright.
  for p in "${pids[@]}"; do
    # A killed child's status must not end a caller running under set -e.
    status=0
    wait "$p" 2>/dev/null || status=$?
    [ "$status" -eq 127 ] || continue
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || continue 2; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null || true
  done
  pids=()
}

# kry.ini: the supervisor's port, the log at the info level, the cache here
# and the repository as the partition.
write_kry_ini() {
  printf 'port %s\necho 1\ndisk %s/cache/ 1000000\ndisk %s/\n' "$port" "$PWD" "$repo" > kry.ini
}

fail() { echo "FAIL: $*"; for f in *.out; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done; exit 1; }
expect() { grep -qF -- "$2" "$1" || fail "$1 lacks '$2'"; }

# Runs the launcher on a script in the background, output to NAME.out. It
# lives until kill_started ends it: its bound is the longest a case may take
# (a supervisor serves every step of a case, which on a loaded machine can
# take minutes), and one that outlives the TERM its timeout forwards is
# killed 5 s on.
start() {
  timeout -k 5 170 "$krywin" "$2" > "$1.out" 2>&1 &
  pids+=($!)
}
# Waits until the file holds the text.
wait_for() { seen "$1" "$2" 100 || fail "$1 never showed '$2'"; }
# Whether the file holds the text within N tenths of a second.
seen() {
  for _ in $(seq "$3"); do grep -qF -- "$2" "$1" && return 0; sleep 0.1; done
  return 1
}
# Starts the supervisor (sup.out) and waits until it accepts on its port: its
# start line comes before the boot text opens the port.
start_supervisor() {
  start sup ""
  wait_for sup.out "masque d'affichage"
  for _ in $(seq 100); do
    if (exec 4<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  fail "the supervisor never served port $port"
}
# The supervisor a slave started, killed when the case ends.
adopt_supervisor() {
  local pid
  pid="$(sed -n 's/.*started a supervisor on port [0-9]* (process \([0-9]*\)).*/\1/p' "$1")"
  [ -n "$pid" ] && pids+=("$pid")
}
# A copy here of the package with its port 7301 moved to port + 1.
local_copy() { sed "s/7301/$((port + 1))/g" "$1" > "$(basename "$1")"; }
# A supervisor (sup.out), then the package as the server (server.out) once
# it says it serves.
serve() {
  start_supervisor
  local_copy "$1"
  start server "$(basename "$1")"
  wait_for server.out "serving port"
}
