#!/usr/bin/env bash
# `cmake --install` of a build into scratch prefixes, as a user or a packager
# runs it: the desktop entry names the program where that install put it,
# below DESTDIR when one is given, and passes desktop-file-validate; a prefix
# the entry's Exec line cannot name unquoted is refused before anything is
# installed.
#   tests/install/install_prefix_test.sh BUILD_DIR DESKTOP_FILE_VALIDATE [CMAKE]
set -euo pipefail
build="$1"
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

case_name="prefix the Exec line cannot name"
prefix="$scratch/with space"
if "$cmake" --install "$build" --prefix "$prefix" >"$scratch/refused.out" 2>&1; then
  fail "the install went ahead"
fi
# CMake wraps the message's lines.
tr -s ' \n' '  ' <"$scratch/refused.out" | grep -qF "Not installing: the program would go to '$prefix/bin/$program_name'" ||
  fail "no clear refusal: $(cat "$scratch/refused.out")"
[ ! -e "$prefix" ] || fail "something was installed: $(find "$prefix" | head -5)"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "install: every case passed"
