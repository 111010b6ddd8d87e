"""Independent numbers for the stereo-to-5.1 matrix decoder's tests.

coefficients RATE...   prints, per rate, the four fourth-order Linkwitz-Riley
                       filters (high-pass 70 Hz, low-pass 20 kHz limited to
                       0.475 of the rate, high-pass 100 Hz, low-pass 120 Hz)
                       as "rate name b0 b1 b2 b3 b4 a1 a2 a3 a4", each the
                       square of scipy's second-order Butterworth design.
decode RATE IN OUT     decodes IN (interleaved 16-bit stereo) into OUT
                       (interleaved 16-bit, six channels) with a model of its
                       own: scipy's filters, the all-pass sweep and the delay
                       as sample loops, single precision where the decoder
                       narrows (weightings, sums, each filter's output).
"""
import sys

import numpy as np
from scipy import signal


def linkwitz_riley(frequency, rate, kind):
    b, a = signal.butter(2, frequency, btype=kind, fs=rate)
    b4 = np.convolve(b, b)
    a4 = np.convolve(a, a)
    return b4 / a4[0], a4 / a4[0]


def coefficients(rates):
    for rate in rates:
        for name, frequency, kind in (("hp70", 70.0, "highpass"), ("lp20k", min(20000.0, 0.475 * rate), "lowpass"),
                                      ("hp100", 100.0, "highpass"), ("lp120", 120.0, "lowpass")):
            b, a = linkwitz_riley(frequency, rate, kind)
            print(rate, name, " ".join(repr(float(v)) for v in list(b) + list(a[1:])))


def filtered(frequency, rate, kind, x):
    b, a = linkwitz_riley(frequency, rate, kind)
    return signal.lfilter(b, a, x.astype(np.float64)).astype(np.float32)


def sweep(rate, frames):
    """The shared all-pass coefficient of each frame, taken before its step."""
    c = 16.0 ** (0.2 / rate)
    low = 100.0 * np.pi / rate
    high = 16.0 * low
    a, step = low, c
    values = np.empty(frames)
    for n in range(frames):
        values[n] = a
        a *= step
        if a > high:
            step = 1.0 / c
        elif a < low:
            step = c
    return values


def all_pass(x, coefficients):
    """Four first-order all-pass sections in series, one coefficient per frame."""
    d = (1.0 - coefficients) / (1.0 + coefficients)
    out = x.astype(np.float64)
    for _ in range(4):
        previous_in = previous_out = 0.0
        section = np.empty_like(out)
        for n, value in enumerate(out):
            previous_out = d[n] * (value + previous_out) - previous_in
            previous_in = value
            section[n] = previous_out
        out = section
    return out.astype(np.float32)


def saturate(x):
    return np.trunc(np.clip(x.astype(np.float64), -32768.0, 32767.0)).astype(np.int16)


def decode(rate, source, target):
    stereo = np.fromfile(source, dtype="<i2").reshape(-1, 2).astype(np.float32)
    left, right = stereo[:, 0], stereo[:, 1]
    frames = len(left)
    f32 = np.float32
    mono = (left + right) * f32(0.35355338)
    centre = filtered(min(20000.0, 0.475 * rate), rate, "lowpass", filtered(70.0, rate, "highpass", mono))
    lfe = filtered(120.0, rate, "lowpass", mono)
    coefficients = sweep(rate, frames)

    def surround(main, cross):
        return all_pass(filtered(100.0, rate, "highpass", main), coefficients), all_pass(
            filtered(100.0, rate, "highpass", cross), coefficients)

    ls_main, ls_cross = surround(f32(0.4359) * left, f32(0.2449) * right)
    rs_main, rs_cross = surround(f32(0.4359) * right, f32(0.2449) * left)
    ls = -ls_main + ls_cross
    rs = rs_main - rs_cross
    delay = min(rate * 10 // 1000, 1024)
    ls = np.concatenate([np.zeros(delay, np.float32), ls])[:frames]
    rs = np.concatenate([np.zeros(delay, np.float32), rs])[:frames]
    half = f32(0.5)
    six = np.stack([left * half, right * half, centre, lfe, ls, rs], axis=1)
    saturate(six).astype("<i2").tofile(target)


if __name__ == "__main__":
    if sys.argv[1] == "coefficients":
        coefficients([int(r) for r in sys.argv[2:]])
    elif sys.argv[1] == "decode":
        decode(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    else:
        sys.exit("unknown command " + sys.argv[1])
