#!/usr/bin/env bash
# Builds the shell and starts it; Ctrl+C ends it. Arguments after the options
# go to the shell (a kelvara-einvoice: deep link, say). Ctrl+C, SIGTERM and
# SIGHUP reach the shell once, whether they are sent to this process or to its
# group, and the shell quits as its tray's Quit does; the stand-in, the
# virtual display and the D-Bus session stay until it has ended, then go,
# and this ends with the shell's exit status (tests/run-gui).
#
#   bash scripts/run.sh                the test configuration, against the bundled stand-in
#                                      of the web application (tests/standin/pages/demo),
#                                      served on this machine: no internet needed
#   bash scripts/run.sh --production   the default configuration, against the real web application
#
# The stand-in's host names (app.kelvara.test, ...) resolve only inside a
# private network and mount namespace (tests/run-e2e), which needs root, or a
# user namespace of our own (unshare --user), which tests/run-e2e enters when
# it is not root.
#
# The shell uses the desktop's display, the one GTK takes first (Wayland, then
# X11, or GDK_BACKEND's order): the Wayland display in WAYLAND_DISPLAY (its
# socket in XDG_RUNTIME_DIR), or the X display in DISPLAY when it is a local
# one (":N" or "unix:N") whose socket file /tmp/.X11-unix/XN belongs to you or
# root: that file is bound into the namespace, and the X authority file
# (XAUTHORITY or ~/.Xauthority) works as outside. A display the shell cannot
# use from the private network (one over TCP, as an ssh-forwarded
# "localhost:10" is, or a socket file of another user's) is named in one line,
# and the shell gets a virtual display (Xvfb) instead, as it does with no
# display at all; the virtual display is seen through the screenshot command
# that it prints.
set -euo pipefail
cd "$(dirname "$0")/.."
source tests/pass-signals.bash
source tests/x11-socket.bash

if [ "${1:-}" = --in-namespace ]; then  # the second half, inside tests/run-e2e: --in-namespace BUILD [ARGS...]
  build=$2
  shift 2
  certs=$build/standin-certs
  coproc standin {
    exec python3 tests/standin/standin.py --pages tests/standin/pages/demo --report /dev/null \
      --cert "$certs/leaf.pem" --key "$certs/leaf-key.pem"
  }
  standin_pid=$standin_PID standin_input=${standin[1]}
  read -r ready <&"${standin[0]}"
  [ "$ready" = ready ] || { echo "run: the stand-in did not start" >&2; exit 1; }
  echo "run: stand-in of the web application at https://app.kelvara.test; the shell is on ${KELVARA_RUN_ON:-display $DISPLAY}"
  if [ -z "${KELVARA_RUN_ON:-}" ]; then
    # The virtual display's only socket is an abstract one of this network
    # namespace: the display number means another server outside it (or
    # none; virtual displays of other namespaces pick the same numbers).
    # Another terminal enters the namespace through this process; without
    # root the namespace belongs to a user namespace of our own (our uid as
    # 0), entered first with our credentials kept, as it allows no setgroups.
    enter=(nsenter --target $$ --net)
    read -r _ _ mapped </proc/self/uid_map
    [ "$mapped" = 4294967295 ] || enter=(nsenter --target $$ --user --preserve-credentials --net)
    echo "run: a screenshot from another terminal: ${enter[*]} -- env DISPLAY=$DISPLAY import -window root shot.png"
  fi
  # The shell hears the signals this process gets, and quits while the
  # stand-in, the display and the D-Bus session are still there; the
  # stand-in ends at the end of its standard input.
  status=0
  run_passing_signals "$build/src/kelvara-einvoice-desktop" "$@" || status=$?
  { exec {standin_input}>&-; } 2>/dev/null || true
  wait "$standin_pid" 2>/dev/null || true
  exit "$status"
fi

# Chooses the display, outside the namespace, where the desktop's display
# can still be looked at: KELVARA_GUI_USE_DISPLAY=1 (for tests/run-gui) and
# KELVARA_RUN_ON name it when the shell can use it; otherwise DISPLAY and
# WAYLAND_DISPLAY are dropped, for the virtual display. The backends are
# tried in GTK's order: those of GDK_BACKEND as listed, "*" (or no
# GDK_BACKEND) standing for Wayland, then X11; the first one the shell can
# reach is the one it takes.
choose_display() {
  unset KELVARA_GUI_USE_DISPLAY KELVARA_RUN_ON
  local unreachable= backend backends
  IFS=, read -ra backends <<<"${GDK_BACKEND:-*}"
  for backend in "${backends[@]}"; do
    case $backend in
      wayland) try_wayland_display && return ;;
      x11) try_x_display && return ;;
      \*) try_wayland_display && return
        try_x_display && return ;;
    esac
  done
  unset DISPLAY WAYLAND_DISPLAY
  if [ -n "$unreachable" ]; then
    echo "run: $unreachable; the shell gets a virtual display (Xvfb) instead"
  else
    echo "run: no display; the shell gets a virtual one (Xvfb)"
  fi
}

# The Wayland display of WAYLAND_DISPLAY when its socket is there; otherwise
# fails and says why in `unreachable`.
try_wayland_display() {
  [ -n "${WAYLAND_DISPLAY:-}" ] || return 1
  local socket=$WAYLAND_DISPLAY
  [ "${socket:0:1}" = / ] || socket=${XDG_RUNTIME_DIR:-}/$WAYLAND_DISPLAY
  if [ -S "$socket" ]; then
    export KELVARA_GUI_USE_DISPLAY=1 KELVARA_RUN_ON="the Wayland display $WAYLAND_DISPLAY"
    return 0
  fi
  unreachable="the Wayland display $WAYLAND_DISPLAY has no socket at $socket"
  return 1
}

# The X display of DISPLAY when it is a local one whose socket file
# tests/run-e2e will bind (the same check as there, tests/x11-socket.bash);
# otherwise fails and says why in `unreachable`.
try_x_display() {
  [ -n "${DISPLAY:-}" ] || return 1
  if ! [[ "$DISPLAY" =~ ^(unix)?:([0-9]+)(\.[0-9]+)?$ ]]; then
    unreachable="the display $DISPLAY is reached over the network, which the private network of the stand-in cannot reach"
    return 1
  fi
  x11_local_socket_check "X${BASH_REMATCH[2]}"
  if [ -n "$x11_refusal" ]; then
    unreachable="the display $DISPLAY is not used: $x11_refusal"
    return 1
  fi
  unset WAYLAND_DISPLAY
  export KELVARA_GUI_USE_DISPLAY=1 KELVARA_RUN_ON="display $DISPLAY"
}

# The shell of a test configuration's build against the stand-in, in the
# private namespace. The start below comes here once it has built; the
# tests come here with the tree they built:  scripts/run.sh --launch BUILD [ARGS...]
launch() {
  local build=$1
  shift
  if [ "$(id -u)" -ne 0 ] && ! unshare --user --map-root-user --mount --net true 2>/dev/null; then
    echo "run: the stand-in needs a private network namespace: run as root, or enable user" \
      "namespaces for unshare; or start the production build: bash scripts/run.sh --production" >&2
    exit 1
  fi
  choose_display
  exec tests/run-e2e bash scripts/run.sh --in-namespace "$build" "$@"
}

if [ "${1:-}" = --launch ]; then
  shift
  launch "$@"
fi

bash scripts/install-deps.sh

if [ "${1:-}" = --production ]; then
  shift
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build -j "$(nproc)" --target kelvara-einvoice-desktop
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display; starting the shell under Xvfb"
    exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" build/src/kelvara-einvoice-desktop "$@"
  fi
  exec build/src/kelvara-einvoice-desktop "$@"
fi

cmake -S . -B build-test -G Ninja -C config/test-settings.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-test -j "$(nproc)" --target kelvara-einvoice-desktop
launch build-test "$@"
