"""A model of a controller stick's reading, written from the stick's formulas
on their own: numpy float32 wherever the stick works in single precision,
Python floats (C doubles, glibc's libm) everywhere else.

Reads rows from standard input, one per line:
    left right up down sensitivity_percent deadzone_percent notch_angle
(the four direction values in C99 hexadecimal floating-point, "%a")
and prints "x y" for each. With --literal the stick recomputes x and y from
the angle whenever it is near the rim, snapped or not (which splits a full
diagonal into 69 and 68); without it only when a notch moved the angle.
"""

import math
import sys

import numpy as np

F = np.float32
FULL = 85.0
GATE_SLOPE = 0.2318840579710145  # 16/69
PI = math.pi


def nearest_integer(value):
    """Halves away from zero, as C's round()."""
    whole = math.floor(abs(value))
    if abs(value) - whole >= 0.5:
        whole += 1
    return math.copysign(whole, value)


def truncate_to_int8(value):
    whole = int(value)  # towards zero
    return (whole + 128) % 256 - 128


def stick(left, right, up, down, sensitivity_percent, deadzone_percent, notch_angle, literal=False):
    sensitivity = F(sensitivity_percent) / F(100)
    deadzone = F(deadzone_percent) / F(100) * F(85)

    dx = F(right) - F(left)
    dy = F(up) - F(down)
    ax = float(abs(dx)) * float(sensitivity)
    ay = float(abs(dy)) * float(sensitivity)

    m = math.sqrt(ax * ax + ay * ay)
    z = float(deadzone)
    if m <= z:
        scale = 0.0
    elif m > FULL:
        scale = FULL / m
    else:
        scale = ((m - z) * FULL / float(F(85) - deadzone)) / m
    ax *= scale
    ay *= scale

    if ax != 0.0 and ay != 0.0:
        q = ay / ax
        e = FULL / (q + GATE_SLOPE)
        t = min(FULL / (1.0 / q + GATE_SLOPE), q * e)
        g = math.sqrt((t / q) * (t / q) + t * t)
        ax *= g / FULL
        ay *= g / FULL

    r = math.sqrt(ax * ax + ay * ay) / FULL
    if r >= 0.9:
        theta = math.atan2(ay, ax) + 2 * PI
        n = nearest_integer(theta / (PI / 4)) * (PI / 4)
        d = math.fmod(n - theta + PI, 2 * PI) - PI
        w = (2.0 * notch_angle) * PI / 360.0 * 0.5
        angle = n if w > abs(d) else theta
        # Recomputed only when snapping moved the angle: cos and sin of a
        # diagonal differ in their last bits.
        if angle != theta or literal:
            ax = math.cos(angle) * r * FULL
            ay = math.sin(angle) * r * FULL

    x = truncate_to_int8(math.copysign(ax, float(dx)))
    y = truncate_to_int8(math.copysign(ay, float(dy)))
    return x, y


def main():
    literal = "--literal" in sys.argv[1:]
    out = []
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        left, right, up, down = (float.fromhex(v) for v in parts[:4])
        sensitivity, deadzone, notch = (int(v) for v in parts[4:7])
        x, y = stick(left, right, up, down, sensitivity, deadzone, notch, literal)
        out.append(f"{x} {y}")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
