#!/usr/bin/env bash
# Builds the argument-decoding fuzz target with clang's libFuzzer and runs it
# for a bounded time:  tests/fuzz/run-fuzz.sh BUILD_DIR [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$1
seconds=${2:-60}
mkdir -p "$out/corpus"
cp -n "$here"/corpus/* "$out/corpus/" 2>/dev/null || true
clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -DBOOST_ASIO_NO_DEPRECATED -I"$root/src" -I"$root" \
  "$here/command_args_fuzz.cpp" "$root/src/commands/arguments.cpp" "$root/src/platform/gate/quoted_text.cpp" \
  -o "$out/command_args_fuzz"
"$out/command_args_fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 "$out/corpus"
