#!/usr/bin/env bash
# Makes the installed desktop entry the current user's handler of
# kelvara-einvoice links. Run after `cmake --install` (the install prefix is
# the argument, /usr/local when none is given):
#   scripts/install-desktop-entry.sh [PREFIX]
# Each step runs only when its command is installed.
set -euo pipefail

prefix="${1:-/usr/local}"
entry="kelvara-einvoice-desktop.desktop"
applications="$prefix/share/applications"

if [ ! -f "$applications/$entry" ]; then
  echo "install-desktop-entry: $applications/$entry is not installed (run cmake --install first)" >&2
  exit 1
fi

if command -v update-desktop-database >/dev/null 2>&1; then
  if [ -w "$applications" ]; then
    update-desktop-database "$applications"
  else
    echo "install-desktop-entry: $applications is not writable; its MIME cache is left as it is" >&2
  fi
fi

if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default "$entry" x-scheme-handler/kelvara-einvoice
  echo "install-desktop-entry: $entry handles kelvara-einvoice links for $(id -un)"
fi
