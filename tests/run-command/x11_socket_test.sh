#!/usr/bin/env bash
# The X display socket file that tests/run-e2e binds into its namespace, and
# the host's /tmp/.X11-unix, which it leaves as it was. Each case runs in a
# mount namespace of its own whose /tmp is a scratch folder, standing for the
# host's /tmp (which the namespaces of tests/run-e2e share):
#  - a listening socket of another user's (nobody) at /tmp/.X11-unix/X7 with
#    DISPLAY=:7: tests/run-e2e does not bind it, says why in one line, and
#    the program gets a virtual display; the run command (scripts/run.sh)
#    says the same before it, and its shell gets the virtual display; nothing
#    connects to that socket;
#  - tests/run-e2e run by root and by an ordinary user (nobody), with
#    /tmp/.X11-unix absent and present: afterwards it is as it was (absent
#    stays absent; present, the same owner, mode, times and entries).
# Needs root, to play the other user and to make the scratch /tmp; skipped
# (77) otherwise. The ordinary user's cases are skipped where that user may
# not make user namespaces.
#   tests/run-command/x11_socket_test.sh BUILD_DIR
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups --)

if [ "${2:-}" != --case ]; then
  [ "$(id -u)" -eq 0 ] || { echo "x11_socket_test: skipped: needs root"; exit 77; }
  cases=(foreign_socket_to_run_e2e foreign_socket_to_run_command
    root_folder_absent root_folder_present nobody_folder_absent nobody_folder_present)
  "${nobody[@]}" unshare --user --map-root-user --mount --net true 2>/dev/null ||
    { echo "x11_socket_test: user namespaces are not allowed for nobody: the ordinary user's cases are skipped"
      cases=("${cases[@]:0:4}"); }
  failed=0
  for name in "${cases[@]}"; do
    if unshare --mount --propagation private -- bash "$0" "$1" --case "$name"; then
      echo "x11_socket_test: $name: passed"
    else
      echo "x11_socket_test: $name: FAILED" >&2
      failed=1
    fi
  done
  exit "$failed"
fi

# ---------------------------------------------------------------- one case, in its namespace
name=$3
mount -t tmpfs -o mode=1777 tmpfs /tmp
cd "$source_dir"
fail() {
  echo "x11_socket_test: $name: $*" >&2
  [ ! -s /tmp/out ] || { echo "--- the output:" >&2; cat /tmp/out >&2; }
  exit 1
}

# What the program sees: whether it reaches its display (not waiting on a
# server that never answers), and the socket files in its /tmp/.X11-unix.
probe='if timeout 120 xdpyinfo >/dev/null 2>&1; then echo "probe: connected to $DISPLAY"; fi
echo "probe: socket files: $(ls -A /tmp/.X11-unix 2>/dev/null)"'

# A listening socket of nobody's at /tmp/.X11-unix/X7. It closes each
# connection at once (an X client then gives up instead of waiting for an
# answer) and says at the end of its standard input whether anything
# connected to it.
foreign_socket() {
  mkdir -m 1777 /tmp/.X11-unix
  coproc listener {
    exec "${nobody[@]}" /usr/bin/python3 -c '
import socket, sys, threading
server = socket.socket(socket.AF_UNIX)
server.bind("/tmp/.X11-unix/X7")
server.listen(16)
connected = threading.Event()
def close_each():
    while True:
        connection, _ = server.accept()
        connected.set()
        connection.close()
threading.Thread(target=close_each, daemon=True).start()
print("listening", flush=True)
sys.stdin.read()
server.setblocking(False)
try:
    server.accept()
    connected.set()
except BlockingIOError:
    pass
try:
    print("connected" if connected.is_set() else "none", flush=True)
except BrokenPipeError:
    pass  # the test has ended first
'
  }
  listener_out=${listener[0]} listener_in=${listener[1]}
  read -r ready <&"$listener_out"
  [ "$ready" = listening ] || fail "the listener did not start"
}

listener_verdict() {
  exec {listener_in}>&-
  read -r verdict <&"$listener_out" || true
  [ "$verdict" = none ] || fail "something connected to the socket of nobody's ($verdict)"
}

# The owner, mode, times and entries of /tmp/.X11-unix, or "absent".
folder_state() {
  if [ -e /tmp/.X11-unix ] || [ -L /tmp/.X11-unix ]; then
    stat -c '%u %g %a %F %Y %Z' /tmp/.X11-unix
    find /tmp/.X11-unix -mindepth 1 -printf '%P %u %g %m %y %T@ %C@\n' | sort
  else
    echo absent
  fi
}

case $name in
  foreign_socket_to_run_e2e)
    foreign_socket
    KELVARA_GUI_USE_DISPLAY=1 DISPLAY=:7 tests/run-e2e sh -c "$probe" >/tmp/out 2>&1 || fail "run-e2e failed"
    expected="run-e2e: the display :7 is not used: the socket file /tmp/.X11-unix/X7 belongs to nobody (uid 65534), not to you or root; the program gets a virtual display (Xvfb) instead"
    [ "$(grep -c '^run-e2e: ' /tmp/out)" = 1 ] && grep -qxF "$expected" /tmp/out || fail "not the one line: $expected"
    grep -q '^probe: connected to :' /tmp/out || fail "the program reached no display"
    grep -qx 'probe: socket files: ' /tmp/out || fail "a socket file in the program's /tmp/.X11-unix"
    listener_verdict
    ;;
  foreign_socket_to_run_command)
    foreign_socket
    mkdir -p /tmp/home/{home,config,data,cache} && mkdir -m 700 /tmp/home/runtime
    env -u WAYLAND_DISPLAY --default-signal=INT DISPLAY=:7 HOME=/tmp/home/home XDG_CONFIG_HOME=/tmp/home/config \
      XDG_DATA_HOME=/tmp/home/data XDG_CACHE_HOME=/tmp/home/cache XDG_RUNTIME_DIR=/tmp/home/runtime \
      setsid bash scripts/run.sh --launch "$build" >/tmp/out 2>&1 &
    run=$!
    trap '[ -z "$run" ] || { kill -INT -- "-$run"; wait "$run"; } 2>/dev/null' EXIT
    # Up to 120 s for a line, or the run command's end.
    wait_for_output() {
      for _ in $(seq 1200); do
        grep -q -- "$1" /tmp/out && return 0
        kill -0 "$run" 2>/dev/null || fail "the run command ended"
        sleep 0.1
      done
      fail "no line matching '$1'"
    }
    wait_for_output '^run: stand-in of the web application at '
    expected="run: the display :7 is not used: the socket file /tmp/.X11-unix/X7 belongs to nobody (uid 65534), not to you or root; the shell gets a virtual display (Xvfb) instead"
    grep -qxF "$expected" /tmp/out || fail "not the line: $expected"
    ! grep -q '^run-e2e: ' /tmp/out || fail "tests/run-e2e looked at the display too"
    grep -q '^run: stand-in of the web application at https://app.kelvara.test; the shell is on display :[0-9]*$' \
      /tmp/out || fail "the shell is not on the virtual display"
    wait_for_output '^run: a screenshot from another terminal: '
    wait_for_output 'Page load finished, swapping splash'
    kill -INT -- "-$run"
    status=0
    wait "$run" || status=$?
    run=
    [ "$status" = 0 ] || fail "the run command ended with $status after Ctrl+C"
    listener_verdict
    ;;
  *_folder_absent | *_folder_present)
    if [ "${name%%_folder_*}" = nobody ]; then as=("${nobody[@]}"); else as=(); fi
    if [ "${name##*_}" = present ]; then
      mkdir -m 1777 /tmp/.X11-unix
      /usr/bin/python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind("/tmp/.X11-unix/X5")'
    fi
    before=$(folder_state)
    "${as[@]}" env -u KELVARA_GUI_USE_DISPLAY -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u TMPDIR \
      tests/run-e2e sh -c "$probe" >/tmp/out 2>&1 || fail "run-e2e failed"
    grep -q '^probe: connected to :' /tmp/out || fail "the program reached no display"
    after=$(folder_state)
    [ "$after" = "$before" ] || fail "the host's /tmp/.X11-unix changed: before:
$before
after:
$after"
    ;;
  *) fail "no such case" ;;
esac
