#!/usr/bin/env bash
# An end-to-end test program run as an ordinary user runs it: tests/run-e2e
# then makes its private namespaces inside a user namespace of its own. Run
# by root, the program runs as nobody (setpriv), on a home and a temporary
# folder of its own; run by an ordinary user, as that user. Ends with 77
# (skipped), saying why, where that user may not make user namespaces or
# cannot read the build and the tests.
#   tests/e2e/as_ordinary_user.sh PROGRAM [ARGS...]
set -euo pipefail
tests=$(cd "$(dirname "$0")/.." && pwd)
skip() {
  echo "as_ordinary_user: skipped: $*"
  exit 77
}

as=()
user=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  user=nobody
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  chown "$user" "$scratch"
  cd "$scratch"
  as=(setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups --
    env -u XDG_RUNTIME_DIR HOME="$scratch" TMPDIR="$scratch")
fi
"${as[@]}" test -x "$1" -a -r "$tests/run-e2e" -a -r "$tests/standin/hosts" ||
  skip "$user cannot run $1 or read $tests"
"${as[@]}" unshare --user --map-root-user --mount --net --propagation private true 2>/dev/null ||
  skip "user namespaces are not allowed for $user here (unshare --user --map-root-user --mount --net fails)"
[ "$("${as[@]}" id -u)" -ne 0 ] || { echo "as_ordinary_user: still root" >&2; exit 1; }
echo "as_ordinary_user: as $user ($("${as[@]}" id -u))"
"${as[@]}" "$tests/run-e2e" "$@"
