#!/usr/bin/env bash
# An end-to-end test program run as an ordinary user runs it: tests/run-e2e
# then makes its private namespaces inside a user namespace of its own. Run
# by an ordinary user, the program runs as that user. Run by root, it runs as
# nobody (setpriv), on a home and a temporary folder of its own, with a copy
# of its own of the stand-in's certificates bound over the build's (whose key
# only the build's owner reads), as a user who owns the build has them. Ends
# with 77 (skipped), saying why, where that user may not make user
# namespaces or cannot read the build and the tests.
#   tests/e2e/as_ordinary_user.sh CERT_DIR PROGRAM [ARGS...]
set -euo pipefail
tests=$(cd "$(dirname "$0")/.." && pwd)
certs=$(cd "$1" && pwd)
program=$(realpath "$2")
shift 2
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
  cp -r "$certs" "$scratch/standin-certs"
  chown -R "$user" "$scratch" "$scratch/standin-certs"
  cd "$scratch"
  as=(unshare --mount --propagation private --
    bash -c 'mount --bind "$0" "$1" && shift && exec "$@"' "$scratch/standin-certs" "$certs"
    setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups --
    env -u XDG_RUNTIME_DIR HOME="$scratch" TMPDIR="$scratch")
fi
"${as[@]}" test -x "$program" -a -r "$tests/run-e2e" -a -r "$tests/standin/hosts" -a -r "$certs/leaf-key.pem" ||
  skip "$user cannot run $program or read $tests and $certs"
"${as[@]}" unshare --user --map-root-user --mount --net --propagation private true 2>/dev/null ||
  skip "user namespaces are not allowed for $user here (unshare --user --map-root-user --mount --net fails)"
uid=$("${as[@]}" id -u)
[ "$uid" -ne 0 ] || { echo "as_ordinary_user: still root" >&2; exit 1; }
echo "as_ordinary_user: as $user (uid $uid)"
"${as[@]}" "$tests/run-e2e" "$program" "$@"
