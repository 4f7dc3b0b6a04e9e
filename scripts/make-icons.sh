#!/usr/bin/env bash
# Renders the program's icons from icons/icon.svg. Run by hand after changing
# the artwork; the results are committed, so the build needs none of these tools.
#   icons/<n>x<n>.png   16, 24, 32, 48, 64, 128 (the desktop's icon theme sizes)
#   icons/128x128@2x.png  256 pixels
#   icons/icon.png      512 pixels
#   icons/icon.ico      32, 16, 24, 48, 64, 256 in this order; the first one,
#                       32 x 32, is the default window icon (decoded at build time)
#   icons/icon.icns     128, 256 and 512 pixels as PNG
# Needs rsvg-convert (librsvg2-bin), ImageMagick's convert and python3.
set -euo pipefail

icons="$(cd "$(dirname "$0")/../icons" && pwd)"
svg="$icons/icon.svg"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

render() {  # size output
  rsvg-convert --width "$1" --height "$1" --format png --output "$2" "$svg"
}

for n in 16 24 32 48 64 128; do
  render "$n" "$icons/${n}x${n}.png"
done
render 256 "$icons/128x128@2x.png"
render 512 "$icons/icon.png"

# The small ICO images are 32-bit DIBs (BGRA rows bottom-up plus an AND mask),
# built from the raw straight-alpha RGBA of each rendering; the 256 one is PNG.
for n in 16 24 32 48 64; do
  convert "$icons/${n}x${n}.png" -depth 8 "RGBA:$work/$n.rgba"
done

python3 - "$icons" "$work" <<'PY'
import struct, sys
icons, work = sys.argv[1], sys.argv[2]

def dib(n):
    rgba = open(f"{work}/{n}.rgba", "rb").read()
    assert len(rgba) == n * n * 4
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    mask_rows = []
    mask_stride = (n + 31) // 32 * 4
    for y in reversed(range(n)):
        row = rgba[y * n * 4:(y + 1) * n * 4]
        bgra = bytearray()
        bits = bytearray(mask_stride)
        for x in range(n):
            r, g, b, a = row[x * 4:x * 4 + 4]
            bgra += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(bgra))
        mask_rows.append(bytes(bits))
    return header + b"".join(rows) + b"".join(mask_rows)

images = [(n, dib(n)) for n in (32, 16, 24, 48, 64)]
images.append((256, open(f"{icons}/128x128@2x.png", "rb").read()))

ico = bytearray(struct.pack("<HHH", 0, 1, len(images)))
offset = 6 + 16 * len(images)
for n, data in images:
    side = 0 if n == 256 else n
    ico += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
for _, data in images:
    ico += data
open(f"{icons}/icon.ico", "wb").write(ico)

entries = b""
for kind, name in ((b"ic07", "128x128.png"), (b"ic08", "128x128@2x.png"), (b"ic09", "icon.png")):
    png = open(f"{icons}/{name}", "rb").read()
    entries += kind + struct.pack(">I", 8 + len(png)) + png
open(f"{icons}/icon.icns", "wb").write(b"icns" + struct.pack(">I", 8 + len(entries)) + entries)
PY

echo "make-icons: icons written to $icons"
