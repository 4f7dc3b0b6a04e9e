#!/usr/bin/env bash
# Builds the Release configuration and its Debian package with CPack's DEB
# generator (cmake/package.cmake), from the same install rules as
# `cmake --install`; prints the package's path as its last line:
#   bash scripts/package.sh [BUILD_DIR]        (default build-package)
# Then, to install it and to remove it:
#   sudo apt install ./build-package/kelvara-einvoice-desktop_VERSION_ARCH.deb
#   sudo apt remove kelvara-einvoice-desktop
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build="${1:-build-package}"
# The package's folders and files get their modes from the staging folder:
# 0755 and 0644 whatever the caller's umask.
umask 022

echo "== Release configuration in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVARA_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$build"

echo "== the Debian package"
(cd "$build" && cpack) | tee "$build/cpack.log"
# CPack names the file it made in the line "CPack: - package: PATH generated."
package=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$build/cpack.log")
if [ -z "$package" ] || [ ! -f "$package" ]; then
  echo "package: CPack named no package it made" >&2
  exit 1
fi
echo "$package"
