#!/usr/bin/env python3
"""Writes out the splash glow's CSS (dist/splash.css): its two radial
gradients with the 30 px blur folded into their stops, the mask that blurs
the edges of a page-sized layer, and the drift's keyframes in steps.

    scripts/splash-glow.py > /tmp/glow.css

Each gradient is one colour whose alpha falls linearly from A at the centre
to 0 at T of the ellipse's radii (a cone). Blurred with a Gaussian of 30 px
it becomes the profile below: the mean over directions of the blurred cone
(the ellipse makes 30 px a different fraction of each radius), sampled and
kept at the fewest stops that stay within 0.004 of it.
"""
import math

SIGMA = 30.0  # px
OUTSET = 90  # px the layer reaches past the page: three times SIGMA
DRIFT_STEPS = 16  # per half cycle: 0.5 % of the page each


def phi(z):
    return 0.5 * (1 + math.erf(z / math.sqrt(2)))


def gauss_nodes(n=24, reach=4.0):
    nodes = [(i * reach / n, math.exp(-((i * reach / n) ** 2) / 2)) for i in range(-n, n + 1)]
    total = sum(w for _, w in nodes)
    return [(z, w / total) for z, w in nodes]


NODES = gauss_nodes()


def blurred_cone(t, rx, ry, end, directions=24):
    """The cone max(0, 1 - r / end) blurred by SIGMA, at normalised radius t,
    averaged over directions (a quarter turn is enough by symmetry)."""
    su, sv = SIGMA / rx, SIGMA / ry
    total = 0.0
    for k in range(directions):
        angle = (k + 0.5) * math.pi / 2 / directions
        pu, pv = t * math.cos(angle), t * math.sin(angle)
        value = 0.0
        for zu, wu in NODES:
            u = pu + su * zu
            for zv, wv in NODES:
                r = math.hypot(u, pv + sv * zv)
                if r < end:
                    value += wu * wv * (1 - r / end)
        total += value
    return total / directions


def stops(rx, ry, end, alpha, rgb, tolerance=0.004, samples=400):
    reach = end + 3.2 * SIGMA / min(rx, ry)
    ts = [i * reach / samples for i in range(samples + 1)]
    vs = [blurred_cone(t, rx, ry, end) for t in ts]

    def fits(i, j):
        return all(abs(vs[i] + (vs[j] - vs[i]) * (ts[k] - ts[i]) / (ts[j] - ts[i]) - vs[k]) <= tolerance
                   for k in range(i + 1, j))

    kept, i = [0], 0
    while i < samples:
        j = i + 2
        while j <= samples and fits(i, j):
            j += 1
        i = j - 1
        kept.append(i)
    out = [f"rgba({rgb}, {alpha * vs[k]:.4f}) {ts[k] * 100:.1f}%" for k in kept[:-1]]
    out.append(f"transparent {ts[kept[-1]] * 100:.1f}%")
    return out


def gradient(size, position, items):
    return f"radial-gradient({size} at {position},\n      " + ",\n      ".join(items) + ")"


def edge_mask(direction, step=15):
    near = [(phi((x - OUTSET) / SIGMA), f"{x}px") for x in range(0, 2 * OUTSET + 1, step)]
    far = [(a, f"calc(100% - {x})") for a, x in reversed(near)]
    return f"linear-gradient({direction},\n      " + ",\n      ".join(
        f"rgb(0 0 0 / {a:.4f}) {at}" for a, at in near + far) + ")"


def number(v):
    text = f"{v:.3f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def ease_in_out_time(progress):
    """The time fraction at which cubic-bezier(0.42, 0, 0.58, 1) reaches progress."""
    def bezier(p1, p2, s):
        return 3 * (1 - s) ** 2 * s * p1 + 3 * (1 - s) * s * s * p2 + s ** 3
    lo, hi = 0.0, 1.0
    for _ in range(60):
        mid = (lo + hi) / 2
        if bezier(0, 1, mid) < progress:
            lo = mid
        else:
            hi = mid
    return bezier(0.42, 0.58, (lo + hi) / 2)


def drift_keyframes():
    def at(p):
        return f"translate({number(-4 + 8 * p)}vw, {number(-2 + 4 * p)}vh)"
    rows = [(0.0, at(0))]
    rows += [(ease_in_out_time((k - 0.5) / DRIFT_STEPS) * 100, at(k / DRIFT_STEPS)) for k in range(1, DRIFT_STEPS + 1)]
    rows.append((100.0, at(1)))
    return "@keyframes drift {\n" + "\n".join(f"  {number(t)}% {{ transform: {v}; }}" for t, v in rows) + "\n}"


def main():
    # Percentages of the page at p become p of the larger layer plus (1 - 2p) * OUTSET.
    def place(p, q):
        def one(f):
            c = round((1 - 2 * f) * OUTSET)
            return f"calc({round(f * 100)}% {'+' if c >= 0 else '-'} {abs(c)}px)"
        return f"{one(p)} {one(q)}"
    print("  inset: -%dpx;" % OUTSET)
    print("  background:")
    print("    " + gradient("600px 400px", place(0.3, 0.4), stops(600, 400, 0.60, 0.35, "79, 124, 255")) + ",")
    print("    " + gradient("500px 400px", place(0.7, 0.6), stops(500, 400, 0.65, 0.20, "124, 79, 255")) + ";")
    print("  mask-image:")
    print("    " + edge_mask("to right") + ",")
    print("    " + edge_mask("to bottom") + ";")
    print()
    print(drift_keyframes())


if __name__ == "__main__":
    main()
