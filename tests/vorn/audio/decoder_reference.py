"""Independent numbers for the stereo-to-5.1 matrix decoder's tests.

coefficients RATE...   prints, per rate, the four fourth-order Linkwitz-Riley
                       filters (high-pass 70 Hz, low-pass 20 kHz limited to
                       0.475 of the rate, high-pass 100 Hz, low-pass 120 Hz)
                       as "rate name b0 b1 b2 b3 b4 a1 a2 a3 a4", each the
                       square of scipy's second-order Butterworth design.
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


if __name__ == "__main__":
    if sys.argv[1] == "coefficients":
        coefficients([int(r) for r in sys.argv[2:]])
    else:
        sys.exit("unknown command " + sys.argv[1])
