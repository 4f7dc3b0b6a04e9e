#!/usr/bin/env bash
# The sanitizer stage's options (config/sanitizer-options.sh) keep its leak
# check and spare it the tracer crash of GCC's sanitizer run time:
# - a TLS block placed where the run time misreads it ends cleanly under them,
#   and the same program with the interceptor back on still crashes the
#   tracer, so the placement really reaches that fault;
# - a program that leaks on purpose is still reported.
#   tests/sanitizer/sanitizer_options_test.sh TLS_PROGRAM TLS_LIBRARY LEAK_PROGRAM
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tls_program=$1 tls_library=$2 leak_program=$3
# shellcheck source=../../config/sanitizer-options.sh
source "$here/../../config/sanitizer-options.sh"
stage_options=$ASAN_OPTIONS
failures=0
output=$(mktemp)
trap 'rm -f "$output"' EXIT

ASAN_OPTIONS=$stage_options "$tls_program" "$tls_library" >"$output" 2>&1
status=$?
if [ "$status" -ne 0 ] || grep -q 'Tracer caught signal\|LeakSanitizer has encountered a fatal error' "$output"; then
  echo "FAIL: with the stage's options ($stage_options) the misplaced TLS block ended with $status:" >&2
  cat "$output" >&2
  failures=$((failures + 1))
fi

ASAN_OPTIONS=$stage_options:intercept_tls_get_addr=1 "$tls_program" "$tls_library" >"$output" 2>&1
if ! grep -q 'Tracer caught signal' "$output"; then
  echo "FAIL: with the interceptor on, the misplaced TLS block no longer crashes the tracer; the check above proves nothing:" >&2
  cat "$output" >&2
  failures=$((failures + 1))
fi

ASAN_OPTIONS=$stage_options "$leak_program" >"$output" 2>&1
status=$?
if [ "$status" -eq 0 ] || ! grep -q 'ERROR: LeakSanitizer: detected memory leaks' "$output"; then
  echo "FAIL: with the stage's options a leak went unreported (exit $status):" >&2
  cat "$output" >&2
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "the stage's options: no tracer crash, leaks reported"
exit $((failures > 0))
