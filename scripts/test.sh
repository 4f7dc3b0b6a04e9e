#!/usr/bin/env bash
# Builds and runs every test: installs the packages, builds the test
# configuration (program, unit, GUI and end-to-end tests) and runs them, then
# builds the unit tests with AddressSanitizer + UndefinedBehaviorSanitizer and
# runs those too. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
gui_jobs=$(( jobs > 4 ? 4 : jobs ))

echo "== test configuration"
cmake -S . -B build-test -G Ninja -C config/test-settings.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$gui_jobs" --timeout 600

echo "== unit tests under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -C config/test-settings.cmake -DCMAKE_BUILD_TYPE=Debug \
  -DKELVARA_SANITIZE=ON -DKELVARA_BUILD_GUI=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -L unit --output-on-failure -j "$jobs" --timeout 600

echo "== fuzzing the command argument decoding (bounded)"
bash tests/fuzz/run-fuzz.sh build-fuzz "${KELVARA_FUZZ_SECONDS:-60}"
