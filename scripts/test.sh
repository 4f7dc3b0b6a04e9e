#!/usr/bin/env bash
# Builds and runs every test: installs the packages, builds the test
# configuration (program, unit, GUI and end-to-end tests) and runs them, then
# the Debian package's test on its own (it builds the Release configuration),
# then builds the unit tests with AddressSanitizer +
# UndefinedBehaviorSanitizer and runs those too. Exits non-zero when anything
# fails.
#
# As root, or as an ordinary user (sudo is then used only to install missing
# packages): the end-to-end tests run in private network and mount namespaces
# (tests/run-e2e), which an ordinary user gets inside a user namespace of its
# own, where the system allows user namespaces.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

if [ "$(id -u)" -ne 0 ] && ! unshare --user --map-root-user --mount --net true 2>/dev/null; then
  echo "test: the end-to-end tests need private network namespaces: run as root, or allow user namespaces" \
    "(unshare --user --map-root-user --mount --net fails here)" >&2
  exit 1
fi

jobs=$(nproc)
gui_jobs=$(( jobs > 4 ? 4 : jobs ))

echo "== test configuration"
cmake -S . -B build-test -G Ninja -C config/test-settings.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$gui_jobs" --timeout 600 -LE '^package$'

echo "== the Debian package (the Release configuration in build-test/package-build)"
ctest --test-dir build-test --output-on-failure -L '^package$'

echo "== unit tests under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -C config/test-settings.cmake -DCMAKE_BUILD_TYPE=Debug \
  -DKELVARA_SANITIZE=ON -DKELVARA_BUILD_GUI=OFF
cmake --build build-asan -j "$jobs"
(
  source config/sanitizer-options.sh
  ctest --test-dir build-asan -L unit --output-on-failure -j "$jobs" --timeout 600
)

echo "== fuzzing the command argument decoding (bounded)"
bash tests/fuzz/run-fuzz.sh build-fuzz "${KELVARA_FUZZ_SECONDS:-60}"
