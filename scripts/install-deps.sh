#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the shell needs.
# Idempotent: packages already present are left alone; the package lists are
# refreshed once, and only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake pkg-config ninja-build clang-14 libclang-rt-14-dev
  # web view, windows, tray, shortcut
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libkeybinder-3.0-dev
  # run time, URL reader, JSON, HTTP, assets
  libboost1.81-dev libboost-url1.81-dev nlohmann-json3-dev
  libsoup-3.0-dev libbrotli-dev libssl-dev openssl
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth weston xdotool imagemagick librsvg2-bin dbus dbus-x11 at-spi2-core
  python3 fonts-dejavu-core fonts-liberation desktop-file-utils xdg-utils util-linux procps iproute2 curl
  # the Debian package: its dependencies (dpkg-shlibdeps, file) and its check
  dpkg-dev file lintian
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^ii'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
