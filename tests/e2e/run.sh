#!/usr/bin/env bash
# End-to-end cases through the launcher, headless, on loopback only.
#   run.sh KRYWIN REPOSITORY CASE PORT [TOOL...]  (TOOL: helper programs of the case)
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
# The data partition and both plug-ins of the launcher's folder in kry.ini.
plugins_ini() {
  printf 'disk %s/data/ 1000000\nplugin %s/libgfx2d.so VESKloadGFX2D VESKfreeGFX2D\nplugin %s/libkivgl.so VESKloadKivGL VESKfreeKivGL\n' \
    "$PWD" "$(dirname "$krywin")" "$(dirname "$krywin")" >> kry.ini
}

# A script of tests/e2e run to its end playing into out.wav and recording a
# second of in.wav on the virtual clock: NAME.out holds its console.
run_sound_script() {
  sox -n -r 22050 -b 16 -c 1 in.wav synth 1 sine 300 || fail "no input"
  VESK_SOUND_OUT="$PWD/out.wav" VESK_SOUND_IN="$PWD/in.wav" LP_NUM_THREADS=0 timeout 30 "$krywin" "$repo/tests/e2e/$2" > "$1.out" 2>&1
  local status=$?
  adopt_supervisor "$1.out"
  [ "$status" -eq 0 ] || fail "exit status $status"
}

# An example that loads examples/cube.m3d run headless in hardware mode
# (OSMesa), or with "software" in the software engine from then on, to its
# end: NAME.out (NAME.software.out) holds its console.
headless_example() {
  mkdir -p data
  grep -q libkivgl.so kry.ini || plugins_ini
  [ "${2:-}" = software ] && printf '3dhardware Vesk Software 3D Engine\n' >> kry.ini
  local out="$1${2:+.$2}.out"
  GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=0 timeout 40 "$krywin" "$repo/examples/$1.pkg" > "$out" 2>&1
  local status=$?
  adopt_supervisor "$out"
  [ "$status" -eq 0 ] || fail "exit status $status"
  expect "$out" "load 0"
}

# A script of tests/e2e run headless (OSMesa) to its end with both plug-ins:
# NAME.out holds its console, which must show each line given.
headless_script() {
  local name="$1" line
  shift
  mkdir -p data
  grep -q libkivgl.so kry.ini || plugins_ini
  GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=0 timeout 30 "$krywin" "$repo/tests/e2e/$name.pkg" > "$name.out" 2>&1
  local status=$?
  adopt_supervisor "$name.out"
  [ "$status" -eq 0 ] || fail "exit status $status"
  for line in "$@"; do
    expect "$name.out" "$line"
  done
}

# A script run headless to its end with the 2D and media plug-ins and a
# second of one colour as data/movie.avi: NAME.out holds its console.
movie_script() {
  mkdir data
  printf 'disk %s/data/ 1000000\nplugin %s/libgfx2d.so VESKloadGFX2D VESKfreeGFX2D\nplugin %s/libavmedia.so VESKloadAvMedia\n' \
    "$PWD" "$(dirname "$krywin")" "$(dirname "$krywin")" >> kry.ini
  ffmpeg -v error -f lavfi -i color=c=0x3050C8:size=32x16:rate=10:duration=1 -c:v rawvideo -pix_fmt bgr24 \
    data/movie.avi || fail "no movie"
  VESK_WAVE_OUT="$PWD/out.wav" timeout 30 "$krywin" "$2" > "$1.out" 2>&1
  local status=$?
  adopt_supervisor "$1.out"
  [ "$status" -eq 0 ] || fail "exit status $status"
}
# The blue, green and red of the movie's first pixel as ffmpeg decodes it.
movie_first_pixel() {
  ffmpeg -v error -i data/movie.avi -frames:v 1 -f rawvideo -pix_fmt bgr24 - | od -An -tu1 -N3
}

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

# One round trip to the server on a connection of its own: ping TEXT and
# its pong back.
round_trip() {
  exec 4<>"/dev/tcp/127.0.0.1/$((port + 1))" || fail "no connection to port $((port + 1))"
  frame "ping \"$1\"" >&4
  frame "pong \"$1\"" > expected.bin
  timeout 10 head -c "$(stat -c %s expected.bin)" <&4 > reply.bin
  exec 4>&-
  cmp -s reply.bin expected.bin || fail "no pong for $1: $(od -c reply.bin | head -n 3)"
}
# Opens N connections that each send half a frame and hold it.
hold_half_frames() {
  local fd
  for _ in $(seq "$1"); do
    exec {fd}<>"/dev/tcp/127.0.0.1/$((port + 1))" || fail "no connection to port $((port + 1))"
    printf '\x20\x00ping "half' >&$fd
  done
}
# The server process still runs.
server_alive() { kill -0 "${pids[1]}" 2>/dev/null || fail "the server ended"; }

# The address cases: the supervisor runs here, with served/ among its
# partitions; the client runs in client/, whose kry.ini has a cache of its
# own and the repository.
address_setup() {
  mkdir -p served/public served/private client
  printf 'port %s\necho 1\ndisk %s/cache/ 1000000\ndisk %s/served/\ndisk %s/\n' "$port" "$PWD" "$PWD" "$repo" > kry.ini
  printf 'port %s\necho 1\ndisk %s/client/cache/ 1000000\ndisk %s/\n' "$port" "$PWD" "$repo" > client/kry.ini
  printf 'fun main()=\n\t_fooS "app: hello from the address";\n\t0;;\n' > served/public/app.pkg
  start_supervisor
}
# Sets signed to the content-signed name of the served pack, which _fileSign
# gives through the launcher, and serves the pack under that name too.
sign() {
  printf 'fun main()=\n\t_fooS strcat "sign " _fileSign _checkpack "%s";\n\t0;;\n' "$1" > sign.pkg
  timeout 30 "$krywin" sign.pkg > sign.out 2>&1 || fail "signing $1: exit status $?"
  signed="$1#$(sed -n 's/^sign #\([0-9a-v]\{16\}\)$/\1/p' sign.out)"
  [ "$signed" != "$1#" ] || fail "no signature for $1"
  cp "served/$1" "served/$signed"
}
# Runs the launcher in client/ on the address, output to NAME.out here;
# status is its exit status.
open_address() {
  (cd client && timeout 30 "$krywin" "$2") > "$1.out" 2>&1
  status=$?
}
# The address opens: exit status 0 and the pack's line printed.
opens() {
  open_address "$1" "$2"
  [ "$status" -eq 0 ] || fail "$1: exit status $status"
  expect "$1.out" "$3"
}
# The address is refused with the reason: a non-zero exit of its own (not
# the timeout's) and nothing stored in the client's cache.
refused() {
  open_address refused "$1"
  [ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "$1: exit status $status"
  expect refused.out "cannot open the address $1: $2"
  [ -z "$(find client/cache -type f 2>/dev/null)" ] || fail "$1: stored $(find client/cache -type f)"
}

# The web cases: kry.ini with a cache and data/ as a writable partition (and the
# memorymax given, when one is); the script server on port + 1.
web_setup() {
  mkdir -p data
  printf 'port %s\necho 1f\ndisk %s/cache/ 1000000\ndisk %s/data/ 100000000\ndisk %s/\n%b' \
    "$port" "$PWD" "$PWD" "$repo" "${1:+memorymax $1\n}" > kry.ini
  serve "$repo/tests/e2e/http_server.pkg"
  web="127.0.0.1:$((port + 1))"
}
# Sends the bytes (printf text) to the script server in the pieces given,
# a pause between them, and keeps its answer in NAME.reply until it closes.
raw_http() {
  local name="$1" piece
  shift
  exec 5<>"/dev/tcp/127.0.0.1/$((port + 1))" || fail "no connection for $name"
  timeout 10 cat <&5 > "$name.reply" &
  local reader=$!
  for piece in "$@"; do printf "$piece" >&5; sleep 0.2; done
  wait "$reader" || fail "$name: the connection stayed open"
  exec 5>&-
}
expect_reply() { cmp -s "$1.reply" <(printf "$2") || fail "$1 answered $(od -c "$1.reply" | head -20)"; }
# Runs the HTTP client with its fetch made of the call (a script
# expression), in a clean proxy environment with HOME here (home/), output
# to NAME.out and what came in got.bin; further arguments are environment
# settings.
inet_run() {
  local name="$1" call="$2"
  shift 2
  sed "s|^fun fetch()=.*|fun fetch()= $call;;|" "$repo/tests/e2e/inet_client.pkg" > "$name.pkg"
  mkdir -p home
  rm -f data/got.bin
  env -u http_proxy -u HTTP_PROXY -u all_proxy -u ALL_PROXY -u https_proxy -u HTTPS_PROXY -u no_proxy \
    HOME="$PWD/home" "$@" timeout 30 "$krywin" "$name.pkg" > "$name.out" 2>&1 || fail "$name: exit status $?"
}
# tinyproxy on port + 10000, with a further configuration line (BasicAuth).
proxy_start() {
  proxy_port=$((port + 10000))
  printf 'Port %s\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\nMaxClients 20\nAllow 127.0.0.1\n%b' \
    "$proxy_port" "${1:+$1\n}" > tinyproxy.conf
  tinyproxy -d -c tinyproxy.conf > tinyproxy.out 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do (exec 6<>"/dev/tcp/127.0.0.1/$proxy_port") 2>/dev/null && return 0; sleep 0.1; done
  fail "tinyproxy did not start"
}
expect_got() { cmp -s data/got.bin <(printf "$1") || fail "got $(od -c data/got.bin | head -20)"; }
# Runs the TELNET client on the target in the mode, output to NAME.out.
telnet_run() {
  sed "s|^var Target = .*|var Target = \"$2\";;|; s|^var Mode = .*|var Mode = \"$3\";;|" \
    "$repo/tests/e2e/telnet_client.pkg" > "$1.pkg"
  timeout 30 "$krywin" "$1.pkg" > "$1.out" 2>&1 || fail "$1: exit status $?"
}
# A peer on port + 10000 (socat's address, then its command).
peer_start() {
  socat "TCP-LISTEN:$((port + 10000)),bind=127.0.0.1,reuseaddr" "$1" > peer.out 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do ss -ltn 2>/dev/null | grep -q ":$((port + 10000)) " && return 0; sleep 0.1; done
}

# An Xvfb display of its own, in DISPLAY.
# Servers starting side by side can fail to compile their keymap and end at
# once: such a start is tried again. It listens on its abstract socket only,
# which is private to the network namespace: a server of another namespace
# takes the same number, and its socket file in /tmp/.X11-unix, which that
# server removes when it ends, would leave this one unreachable.
display_start() {
  local attempt xvfb
  for attempt in 1 2 3 4; do
    exec 5> display.txt
    Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp -nolisten unix > xvfb.out 2>&1 &
    xvfb=$!
    pids+=($xvfb)
    exec 5>&-
    for _ in $(seq 100); do
      [ -s display.txt ] && break
      kill -0 "$xvfb" 2> /dev/null || break
      sleep 0.1
    done
    [ -s display.txt ] && break
    sleep "0.$((attempt * 2))"
  done
  [ -s display.txt ] || fail "Xvfb gave no display"
  export DISPLAY=":$(head -n1 display.txt)"
}
# Starts the HTTP client in the background as inet_run does, what came in
# to data/NAME.bin.
inet_start() {
  local name="$1" call="$2"
  sed -e "s|^fun fetch()=.*|fun fetch()= $call;;|" -e "s|\"got.bin\"|\"$name.bin\"|" \
    "$repo/tests/e2e/inet_client.pkg" > "$name.pkg"
  mkdir -p home
  env -u http_proxy -u HTTP_PROXY -u all_proxy -u ALL_PROXY -u https_proxy -u HTTPS_PROXY -u no_proxy \
    HOME="$PWD/home" timeout 60 "$krywin" "$name.pkg" > "$name.out" 2>&1 &
  pids+=($!)
}
# Waits until a visible window's name matches; a window that goes while
# xdotool looks at the windows fails that search, so it looks again.
window_wait() {
  for _ in $(seq 50); do
    timeout 10 xdotool search --sync --onlyvisible --name "$1" > /dev/null 2>&1 && return 0
    sleep 0.2
  done
  fail "no window on the display"
}
# Whether the window is gone; xdotool can wait for ever on a server that is
# slow to answer, so a call that times out counts as still there.
window_gone() {
  timeout 5 xdotool getwindowname "$1" > /dev/null 2>&1
  [ $? -eq 1 ]
}
# Answers the credentials dialog once it shows: "cancel", or a user name
# and a password typed into its two fields. Keys a loaded machine lost are
# typed again (each field selected first) until that dialog is gone.
dialog_answer() {
  local w="" attempt
  # zenity may take long to start on a loaded machine.
  for _ in $(seq 300); do
    w="$(timeout 5 xdotool search --onlyvisible --name "VESK Http proxy authentication" 2>/dev/null | head -n1)"
    [ -n "$w" ] && break
    sleep 0.1
  done
  [ -n "$w" ] || fail "the credentials dialog never showed: $(pgrep -a zenity)"
  for attempt in 1 2 3; do
    window_gone "$w" && return 0
    # Waiting for the focus can wait for ever when it never changes.
    timeout 5 xdotool windowfocus --sync "$w" 2>/dev/null || continue
    if [ "$1" = cancel ]; then
      timeout 5 xdotool key Escape
    else
      timeout 5 xdotool key ctrl+a type --delay 20 "$1"
      timeout 5 xdotool key Tab ctrl+a type --delay 20 "$2"
      timeout 5 xdotool key Return
    fi
    for _ in $(seq 50); do
      window_gone "$w" && return 0
      sleep 0.1
    done
  done
  fail "the credentials dialog stayed open"
}
# The count of lines of the file holding the text; waits until there are N.
count() { grep -cF -- "$2" "$1"; }
wait_count() {
  for _ in $(seq 100); do [ "$(count "$1" "$2")" -ge "$3" ] && return 0; sleep 0.1; done
  fail "$1 never showed '$2' $3 times"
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
  bitmaps)
    printf 'plugin %s/libgfx2d.so VESKloadGFX2D VESKfreeGFX2D\n' "$(dirname "$krywin")" >> kry.ini
    timeout 30 "$krywin" "$repo/tests/e2e/bitmaps.pkg" > bitmaps.out 2>&1
    status=$?
    adopt_supervisor bitmaps.out
    [ "$status" -eq 0 ] || fail "exit status $status"
    sed -n '/^size /,/^still /p' bitmaps.out > lines.out
    printf '%s\n' "size 8" "by 6" "gradient left 0" "gradient right 255" "copied 16711680" "kept by the key 109" \
      "stretched 65280" "added 16646144" "red plane 16711422" "bytes 144" "converted 5649426" "destroyed 0" \
      "still 8" > expected.txt
    diff expected.txt lines.out > diff.out || fail "the picture's lines differ"
    ;;
  window)
    # The 2D plug-in, found beside the launcher from this directory.
    printf 'plugin libgfx2d.so VESKloadGFX2D VESKfreeGFX2D\n' >> kry.ini
    timeout 30 "$krywin" "$repo/tests/e2e/window_reflexes.pkg" > window.out 2>&1
    status=$?
    adopt_supervisor window.out
    [ "$status" -eq 0 ] || fail "exit status $status"
    expect window.out "size 300 150"
    expect window.out "focus first"
    expect window.out "paint"
    expect window.out "end"
    ;;
  window_display)
    # Under a display of its own: xdotool's click and key, a window manager's
    # close request and files dropped over XDND reach the reflexes; the
    # pictures show the menu colour in a plain window and nothing erased in a
    # WN_NOBACKGROUND one; the desktop is the screen's size.
    wm_delete="$5" xdnd_drop="$6"
    printf 'plugin libgfx2d.so VESKloadGFX2D VESKfreeGFX2D\n' >> kry.ini
    display_start
    start window "$repo/tests/e2e/window_display.pkg"
    wait_for window.out "windows open"
    adopt_supervisor window.out
    expect window.out "screen 1280 800"
    window_wait 'VESK.first'
    # The client area of the first window begins at (104, 122), inside its
    # border, sizing frame and caption.
    xdotool mousemove 151 170 click 1
    wait_for window.out "click 47 48 1"
    xdotool key F1
    wait_for window.out "key 59 65470"
    xwd -root -silent > root.xwd
    plain="$(convert root.xwd -format '%[hex:p{200,200}]' info:)"
    bare="$(convert root.xwd -format '%[hex:p{600,150}]' info:)"
    [ "${plain:0:6}" = "F0F0F0" ] || fail "the plain window's client is $plain, not the menu colour"
    [ "${bare:0:6}" = "000000" ] || fail "the WN_NOBACKGROUND window's client is $bare, not unerased"
    "$xdnd_drop" "(VESK)first" "/tmp/a b" "/tmp/$(printf 'x%.0s' $(seq 300))" || fail "the drop was not taken"
    wait_for window.out "dropped 2"
    "$wm_delete" "(VESK)first" || fail "no window titled (VESK)first"
    wait_for window.out "closed"
    ;;
  edit_display)
    # Under a display of its own: keys typed into an edit line and Enter run
    # its line-ok reflex with the text; Ctrl+C puts the selection on the
    # display's clipboard, where xclip reads it, and text xclip holds pastes.
    printf 'plugin libgfx2d.so VESKloadGFX2D VESKfreeGFX2D\n' >> kry.ini
    display_start
    start edit "$repo/tests/e2e/edit_display.pkg"
    wait_for edit.out "edit open"
    adopt_supervisor edit.out
    window_wait 'VESK.edits'
    # The edit line lies at (114, 132) on the screen, inside the window's
    # border, sizing frame and caption.
    # A loaded machine has been seen to lose the first keys after the click:
    # the line is typed again over its selected text.
    for _ in 1 2 3 4 5; do
      xdotool mousemove 150 144 click 1
      sleep 0.2
      xdotool key ctrl+a
      xdotool type --delay 30 "hello"
      xdotool key Return
      seen edit.out "ok hello" 30 && break
    done
    wait_for edit.out "ok hello"
    for i in $(seq 50); do
      [ $((i % 10)) -eq 1 ] && xdotool key ctrl+a ctrl+c
      copied="$(timeout 5 xclip -o -selection clipboard 2>/dev/null)"
      [ "$copied" = hello ] && break
      sleep 0.1
    done
    [ "$copied" = hello ] || fail "the clipboard holds '$copied', not the selection"
    printf 'pasted' > paste.txt
    xclip -quiet -selection clipboard -i paste.txt > xclip.out 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [ "$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" = pasted ] && break; sleep 0.1; done
    for _ in 1 2 3 4 5; do
      xdotool key ctrl+a ctrl+v Return
      seen edit.out "ok pasted" 30 && break
    done
    wait_for edit.out "ok pasted"
    ;;
  controls_display)
    # Under a display of its own: the pointer resting on a push button shows
    # its tooltip, in the tooltips' colour below the pointer; the screen copy
    # of _CAPTUREscreen is the X server's root window, pixel for pixel; a
    # colour key shapes the X window.
    printf 'plugin libgfx2d.so VESKloadGFX2D VESKfreeGFX2D\n' >> kry.ini
    display_start
    start controls "$repo/tests/e2e/controls_display.pkg"
    wait_for controls.out "controls open"
    adopt_supervisor controls.out
    timeout 10 xdotool search --sync --onlyvisible --name 'VESK.controls' > /dev/null || fail "no window on the display"
    # The client area begins at (104, 122): the button at (124, 142).
    xdotool mousemove 150 155
    sleep 0.2
    xdotool mousemove 152 156
    tip=""
    for _ in $(seq 50); do
      xwd -root -silent > root.xwd
      tip="$(convert root.xwd -format '%[hex:p{160,180}]' info:)"
      [ "${tip:0:6}" = "FFFFE1" ] && break
      sleep 0.1
    done
    [ "${tip:0:6}" = "FFFFE1" ] || fail "no tooltip below the pointer: $tip"
    xdotool key F2
    wait_for controls.out "captured"
    xwd -root -silent > root.xwd
    grep '^pixel ' controls.out | while read -r _ x y got; do
      want="$(convert root.xwd -format "%[hex:p{$x,$y}]" info:)"
      [ "${want:0:6}" = "${got^^}" ] || fail "the screen copy at $x $y is $got, the root window's ${want:0:6}"
    done || exit 1
    [ "$(grep -c '^pixel ' controls.out)" -eq 6 ] || fail "the screen copy printed $(grep -c '^pixel ' controls.out) pixels"
    # Keyed by its background, the window's client area is cut out of its X
    # window: the root shows there, the caption stays.
    before="$(convert root.xwd -format '%[hex:p{380,280}] %[hex:p{200,110}]' info:)"
    xdotool key F3
    wait_for controls.out "keyed"
    for _ in $(seq 50); do
      xwd -root -silent > root.xwd
      after="$(convert root.xwd -format '%[hex:p{380,280}] %[hex:p{200,110}]' info:)"
      [ "${after% *}" != "${before% *}" ] && break
      sleep 0.1
    done
    [ "${after% *}" != "${before% *}" ] || fail "the key colour still shows at (380, 280): $after"
    [ "${after#* }" = "${before#* }" ] || fail "the caption changed: $before -> $after"
    ;;
  lists_display)
    # Under a display of its own: a right click opens _DRAWmenu's popup at
    # the pointer and a click chooses its item; a menu-bar choice by the
    # keyboard; a double click in a list box; a tree item dragged onto
    # another; a column click in a list view.
    printf 'plugin libgfx2d.so VESKloadGFX2D VESKfreeGFX2D\n' >> kry.ini
    display_start
    start lists "$repo/tests/e2e/lists_display.pkg"
    wait_for lists.out "lists open"
    adopt_supervisor lists.out
    window_wait 'VESK.lists'
    # The window "menus" lies at (100, 100), its bar from (104, 122), its
    # client below; the popup opens with its corner at the pointer.
    # A loaded machine may show a popup after the click meant for it: each
    # step is tried again, an open popup closed by Escape first.
    for _ in 1 2 3 4 5; do
      xdotool mousemove 150 200 click 3
      sleep 1
      xdotool mousemove 170 208 click 1
      seen lists.out "popup first" 30 && break
      xdotool key Escape
    done
    wait_for lists.out "popup first"
    for _ in 1 2 3 4 5; do
      xdotool mousemove 110 128 click 1
      sleep 1
      xdotool key Down Return
      seen lists.out "bar open" 30 && break
      xdotool key Escape
    done
    wait_for lists.out "bar open"
    # The window "lists": its client from (504, 122).
    xdotool mousemove 524 140 click --repeat 2 --delay 80 1
    wait_for lists.out "double 0 one"
    xdotool mousemove 660 140 mousedown 1 mousemove 665 147 mousemove 662 152 mousemove 660 158 mouseup 1
    wait_for lists.out "drag a b"
    xdotool mousemove 634 227 click 1
    wait_for lists.out "column 1"
    ;;
  window_power)
    # A private bus stands for the system bus; a program of the tests owns
    # logind's name on it and sends PrepareForSleep true, then false.
    fake_logind="$5"
    printf 'plugin libgfx2d.so VESKloadGFX2D VESKfreeGFX2D\n' >> kry.ini
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$PWD/bus" > dbus.out 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -S bus ] && break; sleep 0.1; done
    [ -S bus ] || fail "the bus did not start"
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$PWD/bus"
    start window "$repo/tests/e2e/window_power.pkg"
    wait_for window.out "window open"
    adopt_supervisor window.out
    "$fake_logind" || fail "the fake logind could not speak"
    wait_for window.out "suspend"
    wait_for window.out "resume"
    ;;
  sound)
    printf 'plugin libgfx2d.so VESKloadGFX2D VESKfreeGFX2D\n' >> kry.ini
    head -c 1000 /dev/zero | sox -t raw -r 8000 -b 8 -e unsigned-integer -c 1 - in.wav
    VESK_WAVE_OUT="$PWD/out.wav" VESK_WAVE_IN="$PWD/in.wav" timeout 30 "$krywin" "$repo/tests/e2e/sound.pkg" > sound.out 2>&1
    status=$?
    adopt_supervisor sound.out
    [ "$status" -eq 0 ] || fail "exit status $status"
    sed -n '/^started$/,/^recorder closed$/p' sound.out > lines.out
    printf '%s\n' "started" "played 20" "recorded 0 100" "recorded 1 100" "recorded 2 100" "recorder closed" > expected.txt
    diff expected.txt lines.out > diff.out || fail "the sound script's lines differ"
    [ "$(sox --i -b out.wav)" = 8 ] || fail "out.wav is not 8-bit"
    ;;
  kivgl_sound)
    # Three seconds of a tone streamed into out.wav on the virtual clock.
    mkdir data
    plugins_ini
    sox -n -r 44100 -b 16 -c 2 data/tone.wav synth 3 sine 440 vol 0.5 || fail "no tone"
    sox -n -r 22050 -b 16 -c 1 data/short.wav synth 0.5 sine 600 || fail "no short tone"
    run_sound_script sound kivgl_sound.pkg
    sed -n '/^size /,/^recorder /p' sound.out > lines.out
    printf '%s\n' "size 3000" "playing 1" "static 1" "static 2" "time 1" "next queued" "time 2" "AsSnd destroyed" "destroyed 0" \
      "second recorder nil" "block 1 4410" "block 2 4410" "block 3 4410" "AsRecorder destroyed" "recorder 0" > expected.txt
    diff expected.txt lines.out > diff.out || fail "the sound script's lines differ"
    # The tone was played to its end at least.
    played="$(sox --i -D out.wav)"
    awk -v d="$played" 'BEGIN { exit !(d >= 3.0) }' || fail "only $played s played"
    ;;
  kivgl_sdsound)
    # The DirectSound binding from a script: buffers, a listener, a WAV's
    # bytes, the device's release taking its children with it.
    mkdir data
    plugins_ini
    sox -n -r 22050 -b 16 -c 1 data/short.wav synth 0.5 sine 600 || fail "no short tone"
    run_sound_script sdsound kivgl_sdsound.pkg
    sed -n '/^device /,/^buffer after device /p' sdsound.out | grep -v destroyed > lines.out
    printf '%s\n' "device made" "bad bits nil" "wave 22050 1 22050 16" "filled made" "played made" "volume 100" \
      "position 2000" "angles 90 30" "commit 1" "stream nil" "released 0" "buffer after device nil" > expected.txt
    diff expected.txt lines.out > diff.out || fail "the script's lines differ"
    [ "$(grep -c '^DSBuffer destroyed' sdsound.out)" -eq 2 ] || fail "the buffers outlived their device"
    [ "$(grep -c '^DSListener destroyed' sdsound.out)" -eq 1 ] || fail "the listener outlived its device"
    ;;
  kivgl_easysound)
    # A player whose blocks a function answers, then a recorder, into out.wav
    # and from in.wav on the virtual clock. The 3D plug-in alone: the 2D
    # one's sound.pkg has the same names and, registered first, is found first.
    mkdir data
    printf 'disk %s/data/ 1000000\nplugin %s/libkivgl.so VESKloadKivGL VESKfreeKivGL\n' "$PWD" "$(dirname "$krywin")" >> kry.ini
    run_sound_script easysound kivgl_easysound.pkg
    sed -n '/^stop without player /,/^rec close/p' easysound.out > lines.out
    printf '%s\n' "stop without player 1" "DirectSound initialized." "Error in setting sound parameters" \
      "bad rate nil" "play open" "fills 16" "play close" "play stop 1" "rec open" \
      "block 1 4410 1" "block 2 4410 1" "block 3 4410 1" "rec close" > expected.txt
    diff expected.txt lines.out > diff.out || fail "the player's lines differ"
    # The answered bytes were played (in the device's own format).
    answered="$(tail -c +45 out.wav | tr -cd '@' | wc -c)"
    [ "$answered" -ge 100 ] || fail "$answered answered bytes played"
    ;;
  image_files)
    # A writable partition for the files the script saves.
    mkdir data
    printf 'disk %s/data/ 1000000\nplugin %s/libgfx2d.so VESKloadGFX2D VESKfreeGFX2D\n' "$PWD" "$(dirname "$krywin")" >> kry.ini
    timeout 30 "$krywin" "$repo/tests/e2e/image_files.pkg" > images.out 2>&1
    status=$?
    adopt_supervisor images.out
    [ "$status" -eq 0 ] || fail "exit status $status"
    sed -n '/^saved jpeg /,/^missing /p' images.out > lines.out
    printf '%s\n' "saved jpeg 0" "bmp width 5" "bmp height 3" "bmp corner 16711680" "bmp red 255" "jpeg size 15" \
      "file bytes 103" "missing 0" > expected.txt
    diff expected.txt lines.out > diff.out || fail "the pictures' lines differ"
    ;;
  surface)
    # The 3D plug-in beside the 2D one, in hardware mode (OSMesa) and in the
    # software engine: the copied-out bitmap against ImageMagick's
    # composition of the same picture (hardware copies read their rows from
    # the surface's bottom and never draw its last row), and the screen.
    mkdir data
    convert -size 8x6 gradient:yellow-green -fill red -draw 'point 2,3' -draw 'point 1,5' -draw 'point 6,4' \
      BMP3:data/pic.bmp || fail "no picture"
    # Hardware copies never draw the surface's last row: the picture loses its last.
    for rows in 5 6; do
      convert -size 40x30 xc:'rgb(0,0,128)' \( data/pic.bmp -crop 8x$rows+0+0 +repage -transparent red \) \
        -geometry +32+24 -composite -type TrueColor "surface$rows.png"
    done
    convert surface5.png -crop 40x29+0+1 +repage -background black -gravity north -extent 40x30 hardware.png
    cp kry.ini kry.base
    for mode in hardware software; do
      cp kry.base kry.ini
      plugins_ini
      [ "$mode" = software ] && printf '3dhardware Vesk Software 3D Engine\n' >> kry.ini
      GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=0 timeout 30 "$krywin" "$repo/tests/e2e/surface.pkg" > "$mode.out" 2>&1
      status=$?
      adopt_supervisor "$mode.out"
      [ "$status" -eq 0 ] || fail "$mode: exit status $status"
      expect "$mode.out" "engine $([ "$mode" = hardware ] && echo 0 || echo 1)"
      expect "$mode.out" "state 1"
      expect "$mode.out" "state 2"
      copy=surface6.png screen=surface6.png
      [ "$mode" = hardware ] && copy=hardware.png screen=surface5.png
      [ "$(compare -metric AE data/out.bmp "$copy" null: 2>&1)" = 0 ] || fail "$mode: the copy differs"
      [ "$(compare -metric AE data/shot.bmp "$screen" null: 2>&1)" = 0 ] || fail "$mode: the screen differs"
    done
    ;;
  collision)
    # The collision natives and the box cells from a script, headless, in
    # the software engine.
    plugins_ini
    printf '3dhardware Vesk Software 3D Engine\n' >> kry.ini
    headless_script collision
    sed -n '/^radius /,/^moved /p' collision.out > lines.out
    printf '%s\n' "radius 100" "overlap met" "apart none" "allowed 200 0 0" "load 0" "box none" "box and sphere met" \
      "cells 0" "projected 7 10 50 50" "moved 8" > expected.txt
    diff expected.txt lines.out > diff.out || fail "the collision script's lines differ: $(cat diff.out)"
    ;;
  movie)
    # The movie example headless through the media plug-in: a second of one
    # colour, its frames copied into the script's bitmap, its states in order.
    movie_script movie "$repo/examples/movie.pkg"
    grep -E '^(length|state|first pixel|frames shown|destroyed) ' movie.out > lines.out
    # The first pixel as ffmpeg decodes it, cut to five bits a channel.
    read -r b g r < <(movie_first_pixel)
    pixel=$(( (b & 248) * 65536 + (g & 248) * 256 + (r & 248) ))
    printf '%s\n' "length 1000" "state contacting" "state opened" "first pixel $pixel" "state closed" \
      "frames shown yes" "destroyed 0" > expected.txt
    diff expected.txt lines.out > diff.out || fail "the movie's lines differ"
    ;;
  real_movie)
    # The same clip played headless through REAL-1.0.pkg: its first frame,
    # through I420 and back, blitted into the script's bitmap.
    movie_script real_movie "$repo/tests/e2e/real_movie.pkg"
    grep -E '^(playing|first pixel [0-9]+|image .*|destroyed .*)$' real_movie.out |
      sed 's/^first pixel [0-9]*$/first pixel/' > lines.out
    printf '%s\n' "playing" "first pixel" "image 32 16" "destroyed 0" > expected.txt
    diff expected.txt lines.out > diff.out || fail "the Real movie's lines differ: $(cat diff.out)"
    # Each channel near the clip's colour as ffmpeg decodes it.
    read -r b g r < <(movie_first_pixel)
    pixel=$(sed -n 's/^first pixel //p' real_movie.out)
    for pair in "$b $((pixel >> 16 & 255))" "$g $((pixel >> 8 & 255))" "$r $((pixel & 255))"; do
      set -- $pair
      [ $(($1 > $2 ? $1 - $2 : $2 - $1)) -le 12 ] || fail "first pixel $pixel is not near $b $g $r"
    done
    ;;
  real_states)
    # The same clip's states through REAL-1.0.pkg, headless: opened,
    # buffered, begun, its length, its end and its close.
    movie_script real_states "$repo/tests/e2e/real_states.pkg"
    grep -E '^(playing|state .*|length .*|at the end|destroyed .*)$' real_states.out > lines.out
    printf '%s\n' "playing" "state opened" "state buffering 100" "state begin" "length 1000" "length 1000" \
      "at the end" "state stop, done 1" "state closed" "destroyed 0" > expected.txt
    diff expected.txt lines.out > diff.out || fail "the Real states differ: $(cat diff.out)"
    ;;
  cube)
    # The example's lit cube rendered headless in hardware mode (OSMesa),
    # copied out and saved, against the committed frame: a level or two of
    # rounding apart on any pixel, and at most a few edge pixels more; then
    # against the reference renderer. Then in the software engine, whose
    # surface is the bitmap it draws, copied out whole, against the
    # reference's model of that renderer.
    headless_example cube
    expect cube.out "saved"
    [ -f data/cube.bmp ] || fail "no cube.bmp saved"
    differing="$(compare -metric AE -fuzz 1% data/cube.bmp "$repo/tests/e2e/cube.png" null: 2>&1)"
    [ "$differing" -le 12 ] 2>/dev/null || fail "$differing pixels differ from the committed frame"
    # And against the reference renderer: the script's colour 0x402010 is
    # blue, green, red.
    /usr/bin/python3 "$repo/tests/kivgl/reference/render.py" "$repo/examples/cube.m3d" data/cube.bmp \
      --size 160 120 --background 0x102040 --surface-copy > reference.out 2>&1 ||
      fail "the frame differs from the reference: $(cat reference.out)"
    rm data/cube.bmp
    headless_example cube software
    expect cube.software.out "saved"
    [ -f data/cube.bmp ] || fail "software: no cube.bmp saved"
    /usr/bin/python3 "$repo/tests/kivgl/reference/render.py" "$repo/examples/cube.m3d" data/cube.bmp \
      --size 160 120 --background 0x102040 --software > software.out 2>&1 ||
      fail "the software frame differs from the reference: $(cat software.out)"
    ;;
  turning_cube)
    # The example turns the cube a whole turn, one frame at a time, headless:
    # its angles have grown by 65536, the centre of its view picks it, and
    # its last frame is the cube's first.
    headless_example turning_cube
    expect turning_cube.out "start 6000 4000 0"
    expect turning_cube.out "turned 71536 4000 0"
    expect turning_cube.out "picked Cube"
    expect turning_cube.out "in Scene"
    differing="$(compare -metric AE -fuzz 1% data/turned.bmp "$repo/tests/e2e/cube.png" null: 2>&1)"
    [ "$differing" -le 12 ] 2>/dev/null || fail "$differing pixels differ from the cube's first frame"
    ;;
  particles)
    # Particles from a scene text driven by the ParticleEngine natives, in
    # OpenGL frames headless: three frames spawn three resting particles of
    # a yellow square at the centre.
    # The pixel's bytes read blue first: 65535 is yellow.
    headless_script particles "load 0" "particles linked 1" "effects linked 1" "state 0" "enable 2" "live 3" "centre 65535" \
      "corner 0" "mask 1" "volume 2" "life 100.000000" "step 0.020000" "disable 0" "stopped 0" "rgba 32766" \
      "red 255" "deleted 0" "particles linked 0" "template found 0"
    ;;
  sprites)
    # A script makes sprites over headless OpenGL frames and samples an
    # animation: the centre green, then green under red of opacity 127/255
    # (pixels read blue first: 127 red, 128 green).
    headless_script sprites "load 0" "green 65280" "width 200" "flag 0" "same material 1" "angle 8192" \
      "first corner 16711680" "blended 32895" "not a sprite 1" "length 100" "moved 100" "kept 100"
    ;;
  materials)
    # Materials, textures and lights changed between headless OpenGL
    # frames; pixels read blue first.
    headless_script materials "load 0" "flat 255" "red 255" "blue 16711680" "filtered 16711680" "textured 16711680" "import 0" \
      "imported 65535" "filled 1" "texture bytes 4096" "faces 2" "pentium 4" "light 0" "ambient 8421504" "cone 180" \
      "attenuation 100" "material M {" "color ffffff" "texture t.bmp" "type NOLIGHT" "type TEXTURED"
    ;;
  object_copy)
    # A script copies meshes and a camera in a software session.
    headless_script object_copy
    sed -n '/^load /,/^nil copy /p' object_copy.out > lines.out
    printf '%s\n' "load 0" 'name K' "father none" "son none" "x 100" "topologies 3" "copy vertex 7" "source vertex 100" \
      "shared flat 65280" "focal 280" "deleted 0" "second vertex 100" "nil copy none" > expected.txt
    diff expected.txt lines.out > diff.out || fail "the copy script's lines differ: $(cat diff.out)"
    ;;
  geometry)
    # A script builds, changes, saves and reloads geometry in software
    # sessions.
    headless_script geometry "load 0" "last vertex 3" "face 0" "bad face nil" "holders 2" "type 1" "type 0" "z 50" "distance 0" \
      "polygon 510 255 0" "polygon 255 255 0" "topo _ {" "mesh _ {" "topo _" "reload 0" "topologies 1"
    ;;
  cube_display)
    # Under a display of its own the example's window shows the lit cube: the
    # surface's place on the screen, read with xwd, against the committed
    # frame and the copy the script saved (hardware copies read the rows one
    # below the screen's). The example's 10 seconds become 40 and its start
    # may take 30, for a loaded machine.
    mkdir data
    plugins_ini
    sed 's/_starttimer _channel 10000/_starttimer _channel 40000/' "$repo/examples/cube.pkg" > cube.pkg
    display_start
    GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=0 timeout -k 5 75 "$krywin" cube.pkg > cube.out 2>&1 &
    pids+=($!)
    seen cube.out "saved" 300 || fail "cube.out never showed 'saved'"
    adopt_supervisor cube.out
    expect cube.out "load 0"
    window_wait 'VESK.cube'
    # The client area begins at (104, 122), the surface 20 and 15 into it;
    # the copy's row y is the screen's row y + 1.
    convert "$repo/tests/e2e/cube.png" -crop 160x119+0+0 +repage frame_rows.png
    differing=""
    for _ in $(seq 50); do
      xwd -root -silent > root.xwd
      convert root.xwd -crop 160x119+124+138 +repage shown_rows.png
      differing="$(compare -metric AE -fuzz 1% shown_rows.png frame_rows.png null: 2>&1)"
      [ "$differing" -le 12 ] 2>/dev/null && break
      sleep 0.1
    done
    [ "$differing" -le 12 ] 2>/dev/null || fail "$differing pixels of the window differ from the committed frame"
    convert data/cube.bmp -crop 160x119+0+0 +repage copy_rows.png
    [ "$(compare -metric AE shown_rows.png copy_rows.png null: 2>&1)" = 0 ] || fail "the window differs from the saved copy"
    ;;
  surface_display)
    # Under a display of its own the surface shows in its window's picture.
    printf 'plugin libgfx2d.so VESKloadGFX2D VESKfreeGFX2D\nplugin libkivgl.so VESKloadKivGL VESKfreeKivGL\n' >> kry.ini
    display_start
    GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=0 start surface "$repo/tests/e2e/surface_display.pkg"
    wait_for surface.out "surface shown"
    adopt_supervisor surface.out
    window_wait 'VESK.surface'
    for _ in $(seq 50); do
      xwd -root -silent > root.xwd
      inside="$(convert root.xwd -format '%[hex:p{240,130}]' info:)"
      [ "${inside:0:6}" = "00C800" ] && break
      sleep 0.1
    done
    [ "${inside:0:6}" = "00C800" ] || fail "the surface's pixel is $inside, not its fill"
    beside="$(convert root.xwd -format '%[hex:p{205,105}]' info:)"
    [ "${beside:0:6}" != "00C800" ] || fail "the fill reaches past the surface"
    ;;
  compile_error)
    start_supervisor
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
    # The examples answer their channels' calls: a first run shows only their lines.
    grep -q "??" server.out client.out && fail "a channel called a function the example lacks"
    ;;
  pingpong)
    serve "$repo/bench/pingpong_server.pkg"
    # Fewer round trips than the benchmark's: the case checks the exchange,
    # within the supervisor's time even on a loaded machine.
    local_copy "$repo/bench/pingpong_client.pkg"
    sed -i 's/^var rounds = 20000;;/var rounds = 2000;;/' pingpong_client.pkg
    timeout 60 "$krywin" pingpong_client.pkg > client.out 2>&1 || fail "client exit status $?"
    expect client.out "pingpong 2000 round trips in"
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
  unread_peer)
    # A peer that sends pings and never reads their pongs: once the kernel's
    # buffers and the queue's bound are full its channel closes, once.
    printf 'queuemax 200000\n' >> kry.ini
    serve "$repo/tests/e2e/pong_server.pkg"
    frame "ping \"$(printf '%*s' 16000 '' | tr ' ' x)\"" > flood.bin
    for _ in $(seq 11); do cat flood.bin flood.bin > double.bin; mv double.bin flood.bin; done
    connect
    cat flood.bin >&3 2>/dev/null &
    pids+=($!)
    round_trip during
    wait_for server.out "its peer left over 200000 bytes unread"
    round_trip after
    server_alive
    [ "$(grep -c "left over 200000 bytes unread" server.out)" -eq 1 ] || fail "the channel was not closed once"
    ;;
  half_frames)
    printf 'frametimeout 3\n' >> kry.ini
    serve "$repo/tests/e2e/pong_server.pkg"
    # A peer idle between frames keeps its channel.
    exec 5<>"/dev/tcp/127.0.0.1/$((port + 1))" || fail "no connection to port $((port + 1))"
    frame 'ping "idle"' >&5
    frame 'pong "idle"' > idle.bin
    timeout 10 head -c "$(stat -c %s idle.bin)" <&5 | cmp -s - idle.bin || fail "no pong for the idle peer"
    hold_half_frames 10
    round_trip "capacity left"
    hold_half_frames 90
    # Every slot is held: a newcomer is refused until the holders' time is up.
    exec 4<>"/dev/tcp/127.0.0.1/$((port + 1))" || fail "no connection to port $((port + 1))"
    timeout 10 cat <&4 > refused.bin
    exec 4>&-
    frame FullServer | cmp -s - refused.bin || fail "the newcomer was not refused: $(od -c refused.bin)"
    # The holders that got a slot (63, or 62 when the first round trip's
    # slot was not yet free) are closed once their time is up.
    for _ in $(seq 100); do
      [ "$(grep -c "a frame still unfinished after 3 s" server.out)" -ge 62 ] && break
      sleep 0.1
    done
    sleep 1.2
    round_trip "after the limit"
    frame 'ping "idle"' >&5
    timeout 10 head -c "$(stat -c %s idle.bin)" <&5 | cmp -s - idle.bin || fail "the idle peer lost its channel"
    server_alive
    ;;
  new_user)
    start sup ""
    wait_for sup.out "masque d'affichage"
    timeout 30 "$krywin" nonexist.pkg > missing.out 2>&1
    status=$?
    [ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "a missing script: exit status $status"
    expect missing.out "(!) cannot open the script nonexist.pkg"
    # A second supervisor on the same port says why it cannot serve and ends.
    timeout 30 "$krywin" "" > second.out 2>&1
    status=$?
    [ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "a second supervisor: exit status $status"
    expect second.out "cannot serve the port $port"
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
  address_fetch)
    address_setup
    { printf 'fun main()=\n\t_fooS "big: the pieces came whole";\n\t0;;\n'
      for i in $(seq 700); do printf '// line %04d of a comment that makes this pack span several pieces\n' "$i"; done
      # Every byte value, a NUL first (which ends what the compiler reads):
      # the hash matches only when the pieces carry each one.
      printf '// '
      for i in $(seq 0 255); do printf "\\$(printf %03o "$i")"; done
    } > served/public/big.pkg
    sign public/app.pkg
    app="$signed"
    sign public/big.pkg
    big="$signed"
    opens app "vesk://127.0.0.1:$port/$app" "app: hello from the address"
    cmp -s "client/cache/$app" "served/$app" || fail "the cache lacks $app"
    opens big "vesk://127.0.0.1:$port/$big" "big: the pieces came whole"
    cmp -s "client/cache/$big" "served/$big" || fail "the cache lacks $big"
    # The second start finds the pack in the cache: the server has it no more.
    rm "served/$app"
    opens cached "vesk://127.0.0.1:$port/$app" "app: hello from the address"
    grep -q "started a supervisor" ./*.out && fail "a second supervisor was started"
    ;;
  address_refusals)
    address_setup
    sign public/app.pkg
    app="$signed"
    hash="${app#*#}"
    cp served/public/app.pkg "served/private/app.pkg#$hash"
    # The supervisor serves no plain name, though it has the file.
    exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "no connection to the supervisor"
    collect replies.bin
    frame 'pack "public/app.pkg"' >&3
    frame 'nopack "public/app.pkg"' > expected.bin
    for _ in $(seq 100); do cmp -s replies.bin expected.bin && break; sleep 0.1; done
    cmp -s replies.bin expected.bin || fail "the plain name was answered with: $(od -c replies.bin)"
    exec 3>&-
    here="vesk://127.0.0.1:$port"
    liar="vesk://127.0.0.1:$((port + 1))"
    # Nothing listens on port + 1 before the liar starts.
    for row in \
      "$here|it names no pack" \
      "vesk://127.0.0.1/$app|it has no port" \
      "vesk://127.0.0.1:/$app|it has no port from 1 to 65535" \
      "vesk://127.0.0.1:65536/$app|it has no port from 1 to 65535" \
      "vesk://127.0.0.1:x$port/$app|it has no port from 1 to 65535" \
      "vesk://127.0.0.1;rm:$port/$app|bad host 127.0.0.1;rm" \
      "$here/public/app.pkg|public/app.pkg is no content-signed pack name" \
      "$here/public/app.pkg#${hash^^}|public/app.pkg#${hash^^} is no content-signed pack name" \
      "$here/public/app.pkg#${hash:1}|public/app.pkg#${hash:1} is no content-signed pack name" \
      "$here/public/../app.pkg#$hash|public/../app.pkg#$hash is no content-signed pack name" \
      "$here/public/app.pkg#0123456789abcdef|the machine asked has no such pack" \
      "$here/private/app.pkg#$hash|the machine asked has no such pack" \
      "$liar/$app|the connection failed or closed before the pack came"; do
      refused "${row%%|*}" "${row#*|}"
    done
    local_copy "$repo/tests/e2e/pack_liar.pkg"
    start liar pack_liar.pkg
    wait_for liar.out "serving port"
    refused "$liar/public/forged.pkg#$hash" "the pack received does not match the hash of its name; nothing was stored"
    grep -qx forged refused.out && fail "the forged pack ran"
    refused "$liar/public/mute.pkg#$hash" "the connection failed or closed before the pack came"
    # Answers for another name are passed over.
    opens other "$liar/$app" "app: hello from the address"
    ;;
  http_server)
    web_setup
    head -c 1048576 /dev/urandom > data/web.bin
    ok='HTTP/1.0 200 OK\r\n\r\n'
    raw_http stats1 'GET /stats HTTP/1.0\r\n\r\n'
    expect_reply stats1 "${ok}stats 1 23 0"
    raw_http stats2 'GET /stats HTTP/1.0\r\n\r\n'
    expect_reply stats2 "${ok}stats 2 46 31"
    expect server.out "accepted 127.0.0.1"
    expect server.out "closed a connection"
    expect server.out "send while fresh 1"
    # The empty line only in the second piece: handed over once, whole.
    raw_http split 'GET /split HTTP/1.0\r\nA: b\r\n' '\r\n'
    expect_reply split "${ok}GET /split HTTP/1.0\r\nA: b\r\n\r\n"
    raw_http body 'POST /body HTTP/1.0\r\ncontent-LENGTH: 10\r\n\r\nabcd' 'efghij'
    expect_reply body "${ok}POST /body HTTP/1.0\r\ncontent-LENGTH: 10\r\n\r\nabcdefghij"
    # Only a Content-Length line announces a body.
    raw_http strength 'GET /s HTTP/1.0\r\nX-Strength: 5000\r\n\r\n'
    expect_reply strength "${ok}GET /s HTTP/1.0\r\nX-Strength: 5000\r\n\r\n"
    raw_http length_in_line 'GET /length: 5 HTTP/1.0\r\n\r\n'
    expect_reply length_in_line "${ok}GET /length: 5 HTTP/1.0\r\n\r\n"
    for bad in '12x' '' '99999999999' '-1'; do
      raw_http bad_length "POST / HTTP/1.0\r\nContent-Length: $bad\r\n\r\n"
      expect_reply bad_length ''
    done
    raw_http empty 'GET /empty HTTP/1.0\r\n\r\n'
    expect_reply empty ''
    curl -sS --noproxy '*' -o late.out "http://$web/late" || fail "curl /late: $?"
    [ "$(cat late.out)" = "late reply" ] || fail "/late gave $(cat late.out)"
    curl -sS --noproxy '*' -o file.out "http://$web/file" || fail "curl /file: $?"
    cmp -s file.out data/web.bin || fail "/file differs from web.bin ($(stat -c %s file.out) bytes)"
    expect server.out "file: 0 then nil"
    curl -sS --noproxy '*' -o echo.out -H 'X-Test: yes' "http://$web/echo" || fail "curl /echo: $?"
    grep -q "^X-Test: yes" echo.out || fail "/echo gave $(cat echo.out)"
    # A small limit cuts requests off, the announced body as soon as the
    # header block is whole; the server goes on.
    raw_http max 'GET /max100 HTTP/1.0\r\n\r\n'
    expect_reply max "${ok}max 100"
    raw_http over "GET /$(printf 'x%.0s' $(seq 83)) HTTP/1.0\r\n\r\n"
    expect_reply over ''
    expect server.out "POST overflow: 101/100"
    raw_http announced 'POST / HTTP/1.0\r\nContent-Length: 500\r\n\r\n'
    expect_reply announced ''
    expect server.out "POST overflow: 500/100"
    raw_http after 'GET /a HTTP/1.0\r\n\r\n'
    expect_reply after "${ok}GET /a HTTP/1.0\r\n\r\n"
    # One late reply may wait: the second connection waiting is closed.
    raw_http capacity 'GET /capacity1 HTTP/1.0\r\n\r\n'
    expect_reply capacity "${ok}capacity 1"
    exec 7<>"/dev/tcp/127.0.0.1/$((port + 1))" || fail "no connection for the first hold"
    printf 'GET /hold HTTP/1.0\r\n\r\n' >&7
    raw_http second_hold 'GET /hold HTTP/1.0\r\n\r\n'
    expect_reply second_hold ''
    expect server.out "HTTP Full"
    expect server.out "full server"
    exec 7>&-
    ;;
  http_server_flood)
    # memorymax 1: requests being collected hold at most 256 KiB together.
    web_setup 1
    exec 5<>"/dev/tcp/127.0.0.1/$((port + 1))" || fail "no connection"
    timeout 20 cat <&5 > flood.reply &
    reader=$!
    ( trap '' PIPE; for _ in $(seq 40000); do printf 'X-Endless: header line of a block that never ends\r\n' || break; done ) >&5 2>/dev/null
    wait "$reader"
    [ "$?" -ne 124 ] || fail "the endless header block was not cut off"
    exec 5>&-
    expect server.out "POST overflow: "
    curl -sS --noproxy '*' -o after.out "http://$web/after" || fail "curl after the flood: $?"
    grep -q "^GET /after" after.out || fail "after the flood: $(cat after.out)"
    ;;
  inet_client)
    web_setup
    head -c 3145728 /dev/urandom > data/web.bin
    inet_run file "INETGetURL _channel \"http://$web/file\" 0 @got 0"
    expect file.out "end 1 3145728"
    cmp -s data/got.bin data/web.bin || fail "the file came different ($(stat -c %s got.bin) bytes)"
    inet_run head "INETGetURL _channel \"HTTP://$web/a/b?x=1\" 0 @got 0"
    expect_got "GET /a/b?x=1 HTTP/1.0\r\nUser-Agent: VESK\r\nPragma: no-cache\r\nHost: $web\r\n\r\n"
    inet_run with_header "INETGetURL _channel \"http://$web\" INET_HEADER @got 0"
    expect_got "HTTP/1.0 200 OK\r\n\r\nGET / HTTP/1.0\r\nUser-Agent: VESK\r\nPragma: no-cache\r\nHost: $web\r\n\r\n"
    inet_run post "INETGetURLex2 _channel \"POST\" \"http://$web/p\" \"X-A: 1\" \"abc\" 0 @got 0"
    expect_got "POST /p HTTP/1.0\r\nX-A: 1\r\nHost: $web\r\nContent-length: 3\r\n\r\nabc"
    for bad in "http://$web/a\\\\010b" "http://127.0.0.1:0/" "http://127.0.0.1:65536/" "ftp://$web/" "http:///x" \
               "http://127.0.0.1:$port/"; do
      inet_run bad "INETGetURL _channel \"$bad\" 0 @got 0"
      expect bad.out "refused"
    done
    expect bad.out "do not connect to the supervisor port"
    inet_run method "INETGetURLex _channel \"GET /x HTTP/1.0\\\\013\\\\010X:\" \"http://$web/\" nil 0 @got 0"
    expect method.out "refused"
    # Nothing listens on the proxy's port yet.
    inet_run closed_port "INETGetURL _channel \"http://127.0.0.1:$((port + 10000))/\" 0 @got 0"
    expect closed_port.out "end 2 0"
    proxy_start
    through="INETsetProxy \"127.0.0.1:$proxy_port\"; INETGetURL _channel"
    inet_run proxied "$through \"http://127.0.1.5:$((port + 1))/file\" 0 @got 0"
    expect proxied.out "end 1 3145728"
    cmp -s data/got.bin data/web.bin || fail "the file came different through the proxy ($(stat -c %s got.bin) bytes)"
    inet_run proxied_head "$through \"http://127.0.1.5:$((port + 1))/e\" 0 @got 0"
    grep -q "^GET /e HTTP/1" data/got.bin && grep -q "^Host: 127.0.1.5:$((port + 1))" data/got.bin || fail "the proxy sent $(cat data/got.bin)"
    # The first local address's network goes direct.
    inet_run local_direct "$through \"http://127.0.0.1:$((port + 1))/d\" 0 @got 0"
    expect_got "GET /d HTTP/1.0\r\nUser-Agent: VESK\r\nPragma: no-cache\r\nHost: $web\r\n\r\n"
    # Detection: Firefox's newest profile, else the environment.
    mkdir -p home/.mozilla/firefox/old home/.mozilla/firefox/new
    printf 'user_pref("network.proxy.type", 0);\n' > home/.mozilla/firefox/old/prefs.js
    touch -d '2 days ago' home/.mozilla/firefox/old/prefs.js
    printf 'user_pref("network.proxy.http", "127.0.0.1");\nuser_pref("network.proxy.http_port", %s);\nuser_pref("network.proxy.type", 1);\n' \
      "$proxy_port" > home/.mozilla/firefox/new/prefs.js
    inet_run firefox "_fooS strcat \"proxy \" INETgetProxy; INETGetURL _channel \"http://127.0.1.5:$((port + 1))/file\" 0 @got 0"
    expect firefox.out "proxy 127.0.0.1:$proxy_port"
    cmp -s data/got.bin data/web.bin || fail "the file came different through the detected proxy"
    # An automatic configuration is left to the Internet-library client.
    printf 'user_pref("network.proxy.type", 2);\n' > home/.mozilla/firefox/old/prefs.js
    touch -d '1 hour ago' home/.mozilla/firefox/new/prefs.js
    inet_run firefox_auto "INETGetURL _channel \"http://$web/file\" 0 @got 0"
    expect firefox_auto.out "HTTP Wininet Connection"
    expect firefox_auto.out "end 1 3145728"
    rm -r home/.mozilla
    inet_run environment "_fooS strcat \"proxy \" INETgetProxy; INETGetURL _channel \"http://127.0.1.5:$((port + 1))/file\" 0 @got 0" \
      http_proxy="http://user:secret@127.0.0.1:$proxy_port/"
    expect environment.out "proxy 127.0.0.1:$proxy_port"
    grep -q secret environment.out && fail "the proxy password reached the log"
    cmp -s data/got.bin data/web.bin || fail "the file came different through the environment's proxy"
    ;;
  inet_proxy_auth)
    web_setup
    proxy_start "BasicAuth user secret"
    inet_run auth "INETsetProxy \"127.0.0.1:$proxy_port\"; INETGetURL _channel \"http://127.0.1.5:$((port + 1))/\" 0 @got 0"
    expect auth.out "end 1"
    grep -q "407" data/got.bin || fail "the 407 body did not come: $(cat data/got.bin)"
    # The Internet-library client reads the 407 as data.
    printf 'HTTPproxy ie\n' >> kry.ini
    inet_run auth_ie "INETGetURL _channel \"http://127.0.1.5:$((port + 1))/\" 0 @got 0" \
      http_proxy="http://127.0.0.1:$proxy_port/"
    expect auth_ie.out "end 1"
    grep -q "407" data/got.bin || fail "the 407 body did not come through libcurl: $(cat data/got.bin)"
    ;;
  proxy_dialog)
    # The supervisor asks once for all its slaves, on a display of its own.
    display_start
    web_setup
    proxy_start "BasicAuth user secret"
    fetch="INETsetProxy \"127.0.0.1:$proxy_port\"; INETGetURL _channel \"http://127.0.1.5:$((port + 1))/a\" 0 @got 0"
    # Cancel: the 407's body, then the end.
    inet_start cancelled "$fetch"
    dialog_answer cancel
    wait "${pids[-1]}" || fail "cancelled: exit status $?"
    expect cancelled.out "end 1"
    grep -q "407" data/cancelled.bin || fail "the 407 body did not come: $(cat data/cancelled.bin)"
    # Two slaves wait for one dialog and hear in their order.
    inet_start first "$fetch"
    first=${pids[-1]}
    wait_count sup.out "Proxy authentication: dialog for channel" 2
    inet_start second "$fetch"
    second=${pids[-1]}
    wait_count sup.out "Proxy authentication: request of channel" 1
    dialog_answer user secret
    wait "$first" || fail "first: exit status $?"
    wait "$second" || fail "second: exit status $?"
    for name in first second; do
      expect $name.out "end 1"
      grep -q "^GET /a HTTP/1" data/$name.bin || fail "$name came without the page: $(cat data/$name.bin)"
    done
    # In the order they came: the one that opened the dialog, then the queued.
    asked="$(sed -n 's/.*Proxy authentication: \(dialog for\|request of\) channel \([0-9]*\).*/\2/p' sup.out |
      sed -n '2,3p' | tr '\n' ' ')"
    answered="$(sed -n 's/.*Proxy authentication: answer OK to channel \([0-9]*\).*/\1/p' sup.out | sed -n '1,2p' |
      tr '\n' ' ')"
    [ -n "$asked" ] && [ "$asked" = "$answered" ] || fail "asked in the order $asked, answered in the order $answered"
    # Credentials known: a later slave is answered at once.
    inet_run later "$fetch"
    expect later.out "end 1"
    grep -q "^GET /a HTTP/1" data/got.bin || fail "later came without the page"
    [ "$(count sup.out "Proxy authentication: dialog for channel")" -eq 2 ] || fail "a dialog for known credentials"
    # The Internet-library client asks too, and sends them again through
    # libcurl.
    printf 'HTTPproxy ie\n' >> kry.ini
    inet_run later_ie "INETGetURL _channel \"http://127.0.1.5:$((port + 1))/a\" 0 @got 0" \
      http_proxy="http://127.0.0.1:$proxy_port/"
    expect later_ie.out "end 1"
    grep -q "^GET /a HTTP/1" data/got.bin || fail "later_ie came without the page: $(cat data/got.bin)"
    # Through a tunnel the challenge is the CONNECT's: it asks, and sends
    # the CONNECT again with the credentials (to a port where nothing
    # listens, so the transfer then fails).
    answers=$(count sup.out "Proxy authentication: answer OK")
    inet_run tunnel_ie "INETGetURL _channel \"https://127.0.1.5:$((port + 10003))/a\" 0 @got 0" \
      https_proxy="http://127.0.0.1:$proxy_port/"
    expect tunnel_ie.out "end -1"
    [ "$(count sup.out "Proxy authentication: answer OK")" -eq $((answers + 1)) ] || fail "the tunnel did not ask"
    [ "$(count tinyproxy.out "CONNECT 127.0.1.5:$((port + 10003))")" -eq 2 ] || fail "the CONNECT did not go again"
    sed -i '/^HTTPproxy ie$/d' kry.ini
    # Refused credentials (the supervisor's user:secret) open the dialog
    # again; the right ones then go.
    socat "TCP-LISTEN:$((port + 10001)),bind=127.0.0.1,reuseaddr,fork" "EXEC:$repo/tests/e2e/fake_proxy.sh" \
      > fake_proxy.out 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do ss -ltn 2>/dev/null | grep -q ":$((port + 10001)) " && break; sleep 0.1; done
    inet_start retried "INETsetProxy \"127.0.0.1:$((port + 10001))\"; INETGetURL _channel \"http://127.0.1.5/b\" 0 @got 0"
    dialog_answer user right
    wait "${pids[-1]}" || fail "retried: exit status $?"
    expect retried.out "end 1"
    grep -q "proxied page" data/retried.bin || fail "the right credentials did not go: $(cat data/retried.bin)"
    # Another user's process asking on the supervisor's port gets nothing.
    request="@ProxyHttpRequestAuthentication\t15\t0\t1\t0\tf\td\t"
    printf -v request "$request"
    timeout 5 setpriv --reuid nobody --regid nogroup --clear-groups bash -c \
      "exec 3<>/dev/tcp/127.0.0.1/$port; $(declare -f frame); frame '$request' >&3; timeout 2 cat <&3" > stranger.bin
    wait_for sup.out "#HACK : proxy authentication request not from this user on 127.0.0.1 dropped"
    [ ! -s stranger.bin ] || fail "another user got an answer: $(od -c stranger.bin | head)"
    ;;
  telnet)
    web_setup
    target="127.0.0.1:$((port + 10000))"
    peer_start EXEC:cat
    telnet_run echo "$target" echo
    expect echo.out "read hello"
    expect echo.out "after close nil"
    grep -q "close reflex" echo.out && fail "_TELNETClose called the close reflex"
    peer_start EXEC:cat
    telnet_run burst "$target" burst
    expect burst.out "queued "
    expect burst.out "received 200000"
    # Unfetched bytes wait (64 KiB at most, then reading pauses): none lost.
    peer_start EXEC:cat
    telnet_run lazy "$target" lazy
    expect lazy.out "received 200000"
    grep -q "more than 64 KiB waited" lazy.out && fail "more than 64 KiB waited unfetched"
    peer_start 'SYSTEM:printf early-bytes'
    telnet_run early "$target" listen
    expect early.out "read early-bytes"
    sed -n '/read early-bytes/,$p' early.out | grep -q "close reflex" || fail "the close came before the last bytes"
    # Nothing listens there now.
    telnet_run refused_connect "$target" listen
    expect refused_connect.out "TELNET CONNECT ERROR on"
    [ "$(grep -c "close reflex" refused_connect.out)" -eq 1 ] || fail "the close reflex did not run once"
    telnet_run name "localhost:$((port + 10000))" listen
    expect name.out "refused"
    telnet_run supervisor "127.0.0.1:$port" listen
    expect supervisor.out "do not connect to the supervisor port"
    busybox telnetd -F -p "$((port + 10000))" -b 127.0.0.1 -l /bin/cat > telnetd.out 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do ss -ltn 2>/dev/null | grep -q ":$((port + 10000)) " && break; sleep 0.1; done
    telnet_run telnetd "$target" telnetd
    grep -q "^read [._]" telnetd.out || fail "the options were not shown as . and _"
    expect telnetd.out "echoed abc"
    ;;
  inet_ie)
    web_setup
    head -c 3145728 /dev/urandom > data/web.bin
    printf 'HTTPproxy ie\n' >> kry.ini
    inet_run file "INETGetURL _channel \"http://$web/file\" 0 @got 0"
    expect file.out "end 1 3145728"
    cmp -s data/got.bin data/web.bin || fail "the file came different ($(stat -c %s data/got.bin) bytes)"
    inet_run post "INETGetURLex2 _channel \"POST\" \"http://$web/p\" \"X-A: 1\" \"abc\" 0 @got 0"
    grep -q "^POST /p HTTP/1.1" data/got.bin && grep -q "^X-A: 1" data/got.bin && grep -q "abc$" data/got.bin \
      || fail "the POST came as $(cat data/got.bin)"
    expect post.out "end 1"
    inet_run local_file "INETGetURL _channel \"file:///etc/passwd\" 0 @got 0"
    expect local_file.out "end -1 0"
    inet_run ftp_ex "INETGetURLex _channel \"GET\" \"ftp://$web/\" nil 0 @got 0"
    expect ftp_ex.out "Bad adress ftp://$web/"
    expect ftp_ex.out "end -1 0"
    inet_run long_verb "INETGetURLex _channel \"ABCDEFGHIJKLMNOP\" \"http://$web/\" nil 0 @got 0"
    expect long_verb.out "HTTP Error : verb too long"
    expect long_verb.out "refused"
    inet_run stopped "INETStopURL INETGetURL _channel \"http://$web/late\" 0 @got 0"
    grep -q "^end" stopped.out && fail "a stopped transfer called its function"
    inet_run supervisor "INETGetURL _channel \"http://127.0.0.1:$port/\" 0 @got 0"
    expect supervisor.out "end -1 0"
    # Offline, only 127.0.0.1 is reached directly; the environment's proxy
    # takes the rest.
    inet_run offline "INETGetURL _channel \"http://127.0.1.5:$((port + 1))/file\" 0 @got 0"
    expect offline.out "end -1 0"
    proxy_start
    inet_run proxied "INETGetURL _channel \"http://127.0.1.5:$((port + 1))/file\" 0 @got 0" \
      http_proxy="http://127.0.0.1:$proxy_port/"
    expect proxied.out "end 1 3145728"
    cmp -s data/got.bin data/web.bin || fail "the file came different through the proxy"
    inet_run disabled "INETdisableProxy; INETGetURL _channel \"http://127.0.1.5:$((port + 1))/file\" 0 @got 0" \
      http_proxy="http://127.0.0.1:$proxy_port/"
    expect disabled.out "end -1 0"
    test_open="_fooS strcat \"connected \" itoa INETisConnected \"http://$web/\""
    test_closed="_fooS strcat \"closed \" itoa INETisConnected \"http://127.0.0.1:$((port + 10001))/\""
    inet_run tests "$test_open; $test_closed; _rflINETisConnected \"http://$web/\" @tested 0"
    expect tests.out "connected 1"
    expect tests.out "closed 0"
    expect tests.out "tested http://$web/ 1"
    ;;
  *) fail "no case $case" ;;
esac
echo "PASS: $case"
