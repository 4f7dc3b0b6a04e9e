#!/usr/bin/env bash
# The Debian package as scripts/package.sh makes it, under a umask that would
# leave folders group-writable: its name and fields (the Depends that
# dpkg-shlibdeps worked out names the web engine's library), its files and
# their modes (everything under /usr and nothing under /usr/local), the
# desktop entry naming the installed program and the link scheme, a stripped
# program, and lintian with neither an error nor a warning.
#   tests/package/package_test.sh PACKAGE_BUILD_DIR VERSION DESKTOP_FILE_VALIDATE
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build="$1"
version="$2"
validate="$3"
name="kelvara-einvoice-desktop"
arch=$(dpkg --print-architecture)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kelvara-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

(umask 002 && bash "$source_dir/scripts/package.sh" "$build") | tee "$scratch/package.out"
package=$(tail -n 1 "$scratch/package.out")
[ "$(basename "$package")" = "${name}_${version}_${arch}.deb" ] ||
  fail "the last line names '$package', not ${name}_${version}_${arch}.deb"
[ -f "$package" ] || { echo "FAIL: no package at '$package'" >&2; exit 1; }

# The control fields: | field | expected (an extended regular expression) |
rows=(
  "Package|^${name}\$"
  "Version|^${version//./\\.}\$"
  "Architecture|^${arch}\$"
  "Depends|(^|, )libwebkit2gtk-4\\.1-0( \\(>= [^)]+\\))?(,|\$)"
  "Depends|(^|, )libgtk-3-0( |,|\$)"
  "Maintainer|^[^<>]+ <[^<>@ ]+@[^<>@ ]+>\$"
  "Section|^misc\$"
  "Priority|^optional\$"
  "Description|^desktop shell of the Kelvara e-invoicing web application"
)
for row in "${rows[@]}"; do
  field=${row%%|*}
  expected=${row#*|}
  value=$(dpkg-deb --field "$package" "$field")
  grep -qE "$expected" <<<"$value" || fail "$field is '$value', which does not match '$expected'"
done

# The files: each one's mode, owner and path.
dpkg-deb --contents "$package" | awk '{ print $1, $2, $6 }' >"$scratch/contents"
icons=()
for size in 16x16 24x24 32x32 48x48 64x64 128x128 256x256; do
  icons+=("-rw-r--r-- root/root ./usr/share/icons/hicolor/$size/apps/$name.png")
done
expected_files=(
  "-rwxr-xr-x root/root ./usr/bin/$name"
  "-rw-r--r-- root/root ./usr/share/applications/$name.desktop"
  "${icons[@]}"
  "-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/$name.svg"
  "-rw-r--r-- root/root ./usr/share/man/man1/$name.1.gz"
  "-rw-r--r-- root/root ./usr/share/doc/$name/copyright"
  "-rw-r--r-- root/root ./usr/share/doc/$name/changelog.gz"
)
for line in "${expected_files[@]}"; do
  grep -qxF -- "$line" "$scratch/contents" || fail "the package lacks '$line'"
done
# Nothing else: every folder 0755, no file but those above, all below /usr,
# nothing below /usr/local.
grep -vxF -f <(printf '%s\n' "${expected_files[@]}") "$scratch/contents" |
  grep -vE '^drwxr-xr-x root/root \./usr/([^ ]+/)?$' >"$scratch/unexpected" || true
[ ! -s "$scratch/unexpected" ] || fail "the package holds more, or other modes: $(cat "$scratch/unexpected")"
! grep -q ' \./usr/local/' "$scratch/contents" || fail "the package installs below /usr/local"

# The files themselves.
dpkg-deb -x "$package" "$scratch/root"
entry="$scratch/root/usr/share/applications/$name.desktop"
"$validate" "$entry" || fail "desktop-file-validate rejects the packaged entry"
grep -qxF "Exec=/usr/bin/$name %u" "$entry" || fail "the entry's Exec line is '$(grep '^Exec=' "$entry")'"
grep -qxE 'MimeType=([^;]+;)*x-scheme-handler/kelvara-einvoice;([^;]+;)*' "$entry" ||
  fail "the entry does not register the kelvara-einvoice scheme: '$(grep '^MimeType=' "$entry")'"
file "$scratch/root/usr/bin/$name" | grep -q ', stripped' || fail "the program is not stripped"
zcat "$scratch/root/usr/share/doc/$name/changelog.gz" | head -n 1 | grep -qF "$name ($version) " ||
  fail "the changelog's first entry is not of version $version"

# lintian: neither an error nor a warning (the README names what it notes).
if lintian --fail-on error,warning "$package" >"$scratch/lintian.out" 2>&1; then
  cat "$scratch/lintian.out"
else
  fail "lintian: $(grep -v '^running with root privileges' "$scratch/lintian.out")"
fi

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "package: every check passed"
