#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Vorn {

// Makes six channels from interleaved 16-bit stereo: front left and right at
// half level, a band-limited centre (70 Hz to 20 kHz), an LFE channel below
// 120 Hz, and two surround channels from weighted differences of the inputs,
// high-passed at 100 Hz, run through slowly swept all-pass chains and delayed
// by 10 ms. Filtering runs in double on single-precision samples. Histories,
// delays and sweeps carry over between buffers, so consecutive buffers decode
// as one stream. One thread at a time: the one that plays the sound.
class SoundMatrixDecoder {
public:
    // Fourth-order filter: b0..b4 on the current and four previous inputs,
    // a1..a4 on the four previous outputs (a0 is 1).
    struct FilterCoefficients {
        double b0, b1, b2, b3, b4;
        double a1, a2, a3, a4;
    };

    // Two doubles worked on side by side (one SSE2 register): the left and
    // the right surround path, which run the same filters on their own
    // histories.
    using DoublePair = double __attribute__((vector_size(16)));

    // History of one fourth-order filter (or, with DoublePair, of two side
    // by side); x1 and y1 are the most recent.
    template <typename T> struct FilterHistory {
        T x1, x2, x3, x4;
        T y1, y2, y3, y4;
    };
    using BiquadCascade = FilterHistory<double>;
    using BiquadCascadePair = FilterHistory<DoublePair>;

    // The coefficient of the surround paths' all-pass sections, swept between
    // minimum and maximum by a factor of `step` a frame. The four chains are
    // prepared alike and step once a frame each, so they share one sweep.
    struct AllPassSweep {
        double coefficient;
        double minimum;
        double maximum;
        double step;
    };

    // Four first-order all-pass sections in series, for two paths side by side.
    struct AllPassChainPair {
        DoublePair previousInput[4];
        DoublePair previousOutput[4];
    };

    static constexpr int32_t kMaxDelay = 1024;

    struct CircularDelay {
        float ring[kMaxDelay];
        uint32_t position; // the slot read and then written next
        uint32_t length;   // slots in use, 1 to kMaxDelay
    };

    // `sampleRate` in frames per second, positive. Rates below 100 Hz still
    // get a delay of one frame.
    explicit SoundMatrixDecoder(int32_t sampleRate);

    // Decodes the whole stereo frames of `data` (a trailing partial frame is
    // ignored) into six-channel frames: front left, front right, centre, LFE,
    // left surround, right surround. Returns the decoder's output buffer and
    // its size in bytes (frames x 12); the buffer stays valid until the next
    // call or the decoder's end, and reallocates only when a larger buffer
    // than any before arrives.
    std::pair<const uint8_t*, int32_t> Process(const uint8_t* data, size_t byteCount);

    // Zeroes the filter histories and the delay rings; the all-pass chains
    // (their sweep and histories) go on as they are.
    void ResetState();

    // Above 32767 gives 32767, below -32768 gives -32768, not a number gives
    // 0; anything else is truncated toward zero.
    static int16_t Saturate(float value);

private:
    friend class SoundMatrixDecoderTestAccess;

    static FilterCoefficients DesignHighPass(double frequency, int32_t sampleRate);
    static FilterCoefficients DesignLowPass(double frequency, int32_t sampleRate);
    void PrepareAllPass(AllPassSweep& sweep, int32_t sampleRate);
    template <typename T>
    static T ProcessFilter(T x, FilterHistory<T>& history, const FilterCoefficients& coefficients);
    static DoublePair ProcessAllPass(DoublePair x, AllPassChainPair& chains, double d);
    void StepSweep();
    static float ProcessDelay(float x, CircularDelay& delay);

    int32_t mDelayLength;
    double mSweepFactor;

    FilterCoefficients mHighPass70;
    FilterCoefficients mLowPass20k;
    FilterCoefficients mHighPass100;
    FilterCoefficients mLowPass120;

    BiquadCascade mCentreHighPass;
    BiquadCascade mCentreLowPass;
    // Lane 0 the left surround, lane 1 the right: the main paths take their
    // own side's input, the cross paths the other side's.
    BiquadCascadePair mMainHighPass;
    BiquadCascadePair mCrossHighPass;
    BiquadCascade mLfeLowPass;

    AllPassSweep mSweep;
    AllPassChainPair mMainAllPass;
    AllPassChainPair mCrossAllPass;

    CircularDelay mLeftSurroundDelay;
    CircularDelay mRightSurroundDelay;

    std::vector<int16_t> mOutput;
};

} // namespace Vorn
