"""Measures a raw recording of interleaved signed 16-bit little-endian frames.

measure_channels.py FILE CHANNELS RATE SKIP SECONDS

Finds the first frame that is not silent, skips SKIP seconds after it, and
prints one line per channel over the next SECONDS seconds: the channel's
number, its RMS level in dB below full scale (-inf for silence) and the
frequency of its strongest spectral peak in Hz.
"""
import sys

import numpy as np

path, channels, rate, skip, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), float(
    sys.argv[5])
frames = np.fromfile(path, dtype="<i2")
frames = frames[:len(frames) // channels * channels].reshape(-1, channels).astype(np.float64)
sounding = np.nonzero(np.any(frames != 0, axis=1))[0]
if len(sounding) == 0:
    sys.exit("the recording is silent")
start = sounding[0] + int(skip * rate)
part = frames[start:start + int(seconds * rate)]
if len(part) < int(seconds * rate):
    sys.exit("the recording is shorter than asked for")
window = np.hanning(len(part))
for channel in range(channels):
    samples = part[:, channel]
    rms = np.sqrt(np.mean(samples**2))
    level = 20 * np.log10(rms / 32768) if rms > 0 else float("-inf")
    peak = np.argmax(np.abs(np.fft.rfft(samples * window)))
    print(channel, repr(float(level)), repr(float(peak * rate / len(part))))
