#!/usr/bin/env python3
"""Writes out the keyframes of the splash's progress segment (dist/splash.css):
its 1.6 s loop, cubic-bezier(0.6, 0, 0.4, 1) from -100 % to 160 % of its own
width in the first half and on to 260 % in the second, sampled FPS times a
second and held in between (step-end).

    scripts/splash-slide.py > /tmp/slide.css

Each keyframe holds the curve's value at its own start, so what is shown is
where the curve was at most one frame ago.
"""

PERIOD = 1.6  # s
FPS = 30
EASE = (0.6, 0.0, 0.4, 1.0)
STOPS = ((-100.0, 160.0), (160.0, 260.0))  # % of the segment's width, per half


def cubic_bezier(x1, y1, x2, y2, u):
    def at(p1, p2, s):
        return 3 * (1 - s) * (1 - s) * s * p1 + 3 * (1 - s) * s * s * p2 + s * s * s

    lo, hi = 0.0, 1.0
    for _ in range(60):
        mid = (lo + hi) / 2
        if at(x1, x2, mid) < u:
            lo = mid
        else:
            hi = mid
    return at(y1, y2, (lo + hi) / 2)


def offset(u):
    half = 0 if u < 0.5 else 1
    start, end = STOPS[half]
    return start + (end - start) * cubic_bezier(*EASE, (u - 0.5 * half) / 0.5)


def number(v):
    text = f"{v:.4f}".rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def main():
    frames = round(PERIOD * FPS)
    print("@keyframes slide {")
    for k in range(frames):
        print(f"  {number(100 * k / frames)}% {{ transform: translateX({number(offset(k / frames))}%); }}")
    print(f"  100% {{ transform: translateX({number(STOPS[1][1])}%); }}")
    print("}")


if __name__ == "__main__":
    main()
