#!/usr/bin/env bash
# Builds the shell and starts it; Ctrl+C ends it. Arguments after the options
# go to the shell (a kelvara-einvoice: deep link, say).
#
#   bash scripts/run.sh                the test configuration, against the bundled stand-in
#                                      of the web application (tests/standin/pages/demo),
#                                      served on this machine: no internet needed
#   bash scripts/run.sh --production   the default configuration, against the real web application
#
# The stand-in's host names (app.kelvara.test, ...) resolve only inside a
# private network and mount namespace (tests/run-e2e), which needs root, or
# unshare with user namespaces. The shell uses the display in DISPLAY; with
# none it gets a virtual display (Xvfb), visible through screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --in-namespace ]; then  # the second half, inside tests/run-e2e: --in-namespace BUILD [ARGS...]
  build=$2
  shift 2
  certs=$build/standin-certs
  coproc standin {
    exec python3 tests/standin/standin.py --pages tests/standin/pages/demo --report /dev/null \
      --cert "$certs/leaf.pem" --key "$certs/leaf-key.pem"
  }
  read -r ready <&"${standin[0]}"
  [ "$ready" = ready ] || { echo "run: the stand-in did not start" >&2; exit 1; }
  echo "run: stand-in of the web application at https://app.kelvara.test; the shell is on display $DISPLAY"
  # The display's own socket is an abstract one of this network namespace:
  # the display number means another server outside it (or none; virtual
  # displays of other namespaces pick the same numbers and replace each
  # other's socket files in /tmp/.X11-unix). Another terminal enters the
  # namespace through this process; without root the namespace belongs to a
  # user namespace of our own (our uid as 0), entered first with our
  # credentials kept, as it allows no setgroups.
  enter=(nsenter --target $$ --net)
  read -r _ _ mapped </proc/self/uid_map
  [ "$mapped" = 4294967295 ] || enter=(nsenter --target $$ --user --preserve-credentials --net)
  echo "run: a screenshot from another terminal: ${enter[*]} -- env DISPLAY=$DISPLAY import -window root shot.png"
  "$build/src/kelvara-einvoice-desktop" "$@"
  exit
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

namespace=()
if [ "$(id -u)" -ne 0 ]; then
  if ! unshare --user --map-root-user true 2>/dev/null; then
    echo "run: the stand-in needs a private network namespace: run as root, or enable user" \
      "namespaces for unshare; or start the production build: bash scripts/run.sh --production" >&2
    exit 1
  fi
  namespace=(unshare --user --map-root-user --)
fi
[ -n "${DISPLAY:-}" ] || echo "run: no display; the shell gets a virtual one (Xvfb)"
# tests/run-gui then uses DISPLAY when it is set, else starts Xvfb.
export KELVARA_GUI_USE_DISPLAY=1
exec "${namespace[@]}" tests/run-e2e bash scripts/run.sh --in-namespace build-test "$@"
