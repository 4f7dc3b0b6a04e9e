#!/usr/bin/env bash
# Builds the shell and starts it. Starts a virtual display when the machine
# has none (the screen is then only visible through screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target kelvara-einvoice-desktop

program=build/src/kelvara-einvoice-desktop
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display; starting the shell under Xvfb"
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" "$program" "$@"
fi
exec "$program" "$@"
