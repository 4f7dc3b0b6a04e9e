#!/usr/bin/env bash
# `cmake --install` of a build into scratch prefixes, as a user or a packager
# runs it: the desktop entry names the program where that install put it,
# below DESTDIR when one is given, and passes desktop-file-validate. A prefix
# the entry cannot hold (relative, not UTF-8, with a control character, or
# one its Exec line cannot name unquoted) is refused with a message naming
# the fault, before anything is installed.
#   tests/install/install_prefix_test.sh BUILD_DIR DESKTOP_FILE_VALIDATE [CMAKE]
set -euo pipefail
build=$(cd "$1" && pwd)
validate="$2"
cmake="${3:-cmake}"
entry_name="kelvara-einvoice-desktop.desktop"
program_name="kelvara-einvoice-desktop"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kelvara-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

# The installed entry, given where it lies and the prefix its Exec line must name.
check_entry() {
  local entry="$1" prefix="$2" staged_program="$3"
  if [ ! -f "$entry" ]; then
    fail "no desktop entry at $entry"
    return
  fi
  "$validate" "$entry" || fail "desktop-file-validate rejects $entry"
  local exec_lines
  exec_lines=$(grep '^Exec=' "$entry" || true)
  [ "$exec_lines" = "Exec=$prefix/bin/$program_name %u" ] ||
    fail "the Exec line is '$exec_lines', not the program under $prefix"
  [ -x "$staged_program" ] || fail "no program installed at $staged_program"
}

# | case | DESTDIR | prefix |
case_name="plain prefix"
prefix="$scratch/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$scratch/plain.out"
check_entry "$prefix/share/applications/$entry_name" "$prefix" "$prefix/bin/$program_name"

case_name="prefix with a trailing slash"
prefix="$scratch/slashed"
"$cmake" --install "$build" --prefix "$prefix/" >"$scratch/slashed.out"
check_entry "$prefix/share/applications/$entry_name" "$prefix" "$prefix/bin/$program_name"

case_name="staged below DESTDIR"
stage="$scratch/stage"
prefix="/opt/kelvara-install-test-$$"
DESTDIR="$stage" "$cmake" --install "$build" --prefix "$prefix" >"$scratch/staged.out"
check_entry "$stage$prefix/share/applications/$entry_name" "$prefix" "$stage$prefix/bin/$program_name"
[ ! -e "$prefix" ] || fail "$prefix was written outside DESTDIR"

case_name="prefix in UTF-8 beyond ASCII"
prefix="$scratch/préfixe-€"
"$cmake" --install "$build" --prefix "$prefix" >"$scratch/utf8.out"
check_entry "$prefix/share/applications/$entry_name" "$prefix" "$prefix/bin/$program_name"

# A prefix the entry cannot hold is refused with a message that names the
# fault, and nothing is installed.
refused() {
  local prefix="$1" expected="$2"
  local out="$scratch/refused.out"
  if (cd "$scratch/cwd" && "$cmake" --install "$build" --prefix "$prefix") >"$out" 2>&1; then
    fail "the install went ahead"
  fi
  # CMake wraps the message's lines.
  tr -s ' \n' '  ' <"$out" | grep -qF "$expected" || fail "no clear refusal: $(cat "$out")"
  local written
  written=$(find "$scratch/cwd" -mindepth 1 | head -5)
  [ -z "$written" ] || fail "something was installed: $written"
  case "$prefix" in
    /*) [ ! -e "$prefix" ] || fail "something was installed at the prefix" ;;
  esac
}
mkdir "$scratch/cwd"
unquotable="Not installing: the program would go to"
tab=$'\t' lf=$'\n' vt=$'\v' soh=$'\x01' del=$'\x7f' nel=$'\xc2\x85'
latin1=$'\xe9' overlong=$'\xc0\xaf' surrogate=$'\xed\xa0\x80' cut=$'\xe2\x82'
in_bin="bin/$program_name"
# case | prefix | what the refusal says
rows=(
  "a space|$scratch/with space|$unquotable '$scratch/with space/$in_bin', which the desktop entry's Exec line cannot name unquoted"
  "a tab|$scratch/tab${tab}here|$unquotable '$scratch/tab\x09here/$in_bin', which holds a control character (U+0009)"
  "a line feed|$scratch/line${lf}feed|$unquotable '$scratch/line\x0Afeed/$in_bin', which holds a control character (U+000A)"
  "a vertical tab|$scratch/v${vt}tab|$unquotable '$scratch/v\x0Btab/$in_bin', which holds a control character (U+000B)"
  "SOH|$scratch/soh${soh}|$unquotable '$scratch/soh\x01/$in_bin', which holds a control character (U+0001)"
  "DEL|$scratch/del${del}|$unquotable '$scratch/del\x7F/$in_bin', which holds a control character (U+007F)"
  "a C1 control (NEL)|$scratch/nel${nel}|$unquotable '$scratch/nel\xC2\x85/$in_bin', which holds a control character (U+0085)"
  "a byte that is not UTF-8|$scratch/caf${latin1}|$unquotable '$scratch/caf\xE9/$in_bin', which holds bytes that are not UTF-8 text"
  "an overlong form|$scratch/overlong${overlong}|$unquotable '$scratch/overlong\xC0\xAF/$in_bin', which holds bytes that are not UTF-8 text"
  "a surrogate|$scratch/surrogate${surrogate}|which holds bytes that are not UTF-8 text"
  "a cut sequence|$scratch/cut${cut}|which holds bytes that are not UTF-8 text"
  "a relative prefix|relative/prefix|Not installing: the install prefix 'relative/prefix' is not an absolute path; a prefix must be absolute"
)
for row in "${rows[@]}"; do
  case_name=${row%%|*}
  rest=${row#*|}
  refused "${rest%%|*}" "${rest#*|}"
done

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "install: every case passed"
