#include "vorn/audio/SoundMatrixDecoder.h"

#include <algorithm>
#include <numbers>
#include <cmath>
#include <cstring>

namespace Vorn {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt2 = 1.4142135623730951;

// The single-precision weights of the matrix.
constexpr float kCentreWeight = 0.35355338f; // nearest float to sqrt(2) / 4
constexpr float kMainWeight = 0.4359f;
constexpr float kCrossWeight = 0.2449f;
constexpr float kFrontWeight = 0.5f;

// Feedback half of a Linkwitz-Riley filter (a squared second-order
// Butterworth), bilinear with the corner prewarped; the same for both kinds.
void FillFeedback(SoundMatrixDecoder::FilterCoefficients& c, double wc, double k, double d) {
    const double wc2 = wc * wc;
    const double wc3 = wc2 * wc;
    const double wc4 = wc2 * wc2;
    const double k2 = k * k;
    const double k3 = k2 * k;
    const double k4 = k2 * k2;
    c.a1 = 4.0 * (wc4 + kSqrt2 * wc3 * k - kSqrt2 * wc * k3 - k4) / d;
    c.a2 = (6.0 * wc4 - 8.0 * wc2 * k2 + 6.0 * k4) / d;
    c.a3 = 4.0 * (wc4 - kSqrt2 * wc3 * k + kSqrt2 * wc * k3 - k4) / d;
    c.a4 = (wc4 - 2.0 * kSqrt2 * wc3 * k + 4.0 * wc2 * k2 - 2.0 * kSqrt2 * wc * k3 + k4) / d;
}

struct Corner {
    double wc;
    double k;
    double d;
};

// Both lanes rounded to float, as a single-precision sample between stages.
SoundMatrixDecoder::DoublePair Narrow(SoundMatrixDecoder::DoublePair v) {
    using FloatPair = float __attribute__((vector_size(8)));
    return __builtin_convertvector(__builtin_convertvector(v, FloatPair), SoundMatrixDecoder::DoublePair);
}

Corner MakeCorner(double frequency, int32_t sampleRate) {
    Corner c;
    c.wc = kTwoPi * frequency;
    c.k = c.wc / std::tan(std::numbers::pi * frequency / sampleRate);
    const double k2 = c.k * c.k;
    const double wc2 = c.wc * c.wc;
    c.d = k2 * k2 + 2.0 * kSqrt2 * c.wc * k2 * c.k + 4.0 * wc2 * k2 + 2.0 * kSqrt2 * wc2 * c.wc * c.k + wc2 * wc2;
    return c;
}

} // namespace

SoundMatrixDecoder::SoundMatrixDecoder(int32_t sampleRate) {
    // A delay of zero slots would leave nothing to read from, so very low
    // rates still delay by one frame.
    mDelayLength = static_cast<int32_t>(std::clamp<int64_t>(int64_t{sampleRate} * 10 / 1000, 1, kMaxDelay));
    mSweepFactor = std::pow(16.0, 0.1 / (sampleRate * 0.5));

    mHighPass70 = DesignHighPass(70.0, sampleRate);
    mLowPass20k = DesignLowPass(20000.0, sampleRate);
    mHighPass100 = DesignHighPass(100.0, sampleRate);
    mLowPass120 = DesignLowPass(120.0, sampleRate);

    PrepareAllPass(mSweep, sampleRate);
    mMainAllPass = AllPassChainPair{};
    mCrossAllPass = AllPassChainPair{};

    ResetState();
}

SoundMatrixDecoder::FilterCoefficients SoundMatrixDecoder::DesignHighPass(double frequency, int32_t sampleRate) {
    const Corner c = MakeCorner(frequency, sampleRate);
    FilterCoefficients result;
    const double k4 = c.k * c.k * c.k * c.k;
    const double g = k4 / c.d;
    result.b0 = g;
    result.b1 = -4.0 * g;
    result.b2 = 6.0 * g;
    result.b3 = -4.0 * g;
    result.b4 = g;
    FillFeedback(result, c.wc, c.k, c.d);
    return result;
}

SoundMatrixDecoder::FilterCoefficients SoundMatrixDecoder::DesignLowPass(double frequency, int32_t sampleRate) {
    // Keep the corner clear of Nyquist, where the prewarp's tangent blows up.
    const Corner c = MakeCorner(std::min(frequency, 0.475 * sampleRate), sampleRate);
    FilterCoefficients result;
    const double wc4 = c.wc * c.wc * c.wc * c.wc;
    const double g = wc4 / c.d;
    result.b0 = g;
    result.b1 = 4.0 * g;
    result.b2 = 6.0 * g;
    result.b3 = 4.0 * g;
    result.b4 = g;
    FillFeedback(result, c.wc, c.k, c.d);
    return result;
}

void SoundMatrixDecoder::PrepareAllPass(AllPassSweep& sweep, int32_t sampleRate) {
    sweep.coefficient = 314.1592653589793 / sampleRate;
    sweep.minimum = sweep.coefficient;
    sweep.maximum = 16.0 * 314.1592653589793 / sampleRate;
    sweep.step = mSweepFactor;
}

void SoundMatrixDecoder::ResetState() {
    mCentreHighPass = BiquadCascade{};
    mCentreLowPass = BiquadCascade{};
    mMainHighPass = BiquadCascadePair{};
    mCrossHighPass = BiquadCascadePair{};
    mLfeLowPass = BiquadCascade{};
    for (CircularDelay* delay : {&mLeftSurroundDelay, &mRightSurroundDelay}) {
        std::fill(std::begin(delay->ring), std::end(delay->ring), 0.0f);
        delay->position = 0;
        delay->length = static_cast<uint32_t>(mDelayLength);
    }
}

template <typename T> T SoundMatrixDecoder::ProcessFilter(T x, FilterHistory<T>& h, const FilterCoefficients& c) {
    const T y = c.b0 * x + c.b1 * h.x1 + c.b2 * h.x2 + c.b3 * h.x3 + c.b4 * h.x4 - c.a1 * h.y1 - c.a2 * h.y2 -
                c.a3 * h.y3 - c.a4 * h.y4;
    h.x4 = h.x3;
    h.x3 = h.x2;
    h.x2 = h.x1;
    h.x1 = x;
    h.y4 = h.y3;
    h.y3 = h.y2;
    h.y2 = h.y1;
    h.y1 = y;
    return y;
}

SoundMatrixDecoder::DoublePair SoundMatrixDecoder::ProcessAllPass(DoublePair x, AllPassChainPair& chains, double d) {
    DoublePair in = x;
    for (int i = 0; i < 4; i++) {
        const DoublePair y = d * (in + chains.previousOutput[i]) - chains.previousInput[i];
        chains.previousInput[i] = in;
        chains.previousOutput[i] = y;
        in = y;
    }
    return in;
}

void SoundMatrixDecoder::StepSweep() {
    // The frame used the coefficient from before this step; the sweep turns
    // only once the coefficient has passed a bound.
    mSweep.coefficient *= mSweep.step;
    if (mSweep.coefficient > mSweep.maximum) {
        mSweep.step = 1.0 / mSweepFactor;
    } else if (mSweep.coefficient < mSweep.minimum) {
        mSweep.step = mSweepFactor;
    }
}

float SoundMatrixDecoder::ProcessDelay(float x, CircularDelay& delay) {
    const float out = delay.ring[delay.position];
    delay.ring[delay.position] = x;
    // The position is always below the length: stepping past the end wraps.
    if (++delay.position == delay.length) {
        delay.position = 0;
    }
    return out;
}

int16_t SoundMatrixDecoder::Saturate(float value) {
    if (value > 32767.0f) {
        return 32767;
    }
    if (value < -32768.0f) {
        return -32768;
    }
    // Not a number (filters pushed past their range) has no integer value.
    if (value != value) {
        return 0;
    }
    return static_cast<int16_t>(value);
}

std::pair<const uint8_t*, int32_t> SoundMatrixDecoder::Process(const uint8_t* data, size_t byteCount) {
    const size_t frames = byteCount / 4;
    if (mOutput.size() < frames * 6) {
        mOutput.resize(frames * 6);
    }
    int16_t* out = mOutput.data();
    for (size_t i = 0; i < frames; i++) {
        // The input may sit at any byte address.
        int16_t pair[2];
        std::memcpy(pair, data + i * 4, sizeof(pair));
        const float left = pair[0];
        const float right = pair[1];

        const float mono = (left + right) * kCentreWeight;
        // Each stage hands its output on narrowed to float.
        const float highPassed = static_cast<float>(ProcessFilter<double>(mono, mCentreHighPass, mHighPass70));
        const float centre = static_cast<float>(ProcessFilter<double>(highPassed, mCentreLowPass, mLowPass20k));

        // Lane 0 feeds the left surround, lane 1 the right.
        const DoublePair mainIn = {kMainWeight * left, kMainWeight * right};
        const DoublePair crossIn = {kCrossWeight * right, kCrossWeight * left};
        const DoublePair mainPath = Narrow(ProcessFilter(mainIn, mMainHighPass, mHighPass100));
        const DoublePair crossPath = Narrow(ProcessFilter(crossIn, mCrossHighPass, mHighPass100));
        const double a = mSweep.coefficient;
        const double d = (1.0 - a) / (1.0 + a);
        const DoublePair mainOut = ProcessAllPass(mainPath, mMainAllPass, d);
        const DoublePair crossOut = ProcessAllPass(crossPath, mCrossAllPass, d);
        StepSweep();
        // The left surround takes the main path inverted, the right the cross path.
        const float ls = -static_cast<float>(mainOut[0]) + static_cast<float>(crossOut[0]);
        const float rs = static_cast<float>(mainOut[1]) - static_cast<float>(crossOut[1]);
        const float leftSurround = ProcessDelay(ls, mLeftSurroundDelay);
        const float rightSurround = ProcessDelay(rs, mRightSurroundDelay);

        const float lfe = static_cast<float>(ProcessFilter<double>(mono, mLfeLowPass, mLowPass120));

        out[0] = Saturate(kFrontWeight * left);
        out[1] = Saturate(kFrontWeight * right);
        out[2] = Saturate(centre);
        out[3] = Saturate(lfe);
        out[4] = Saturate(leftSurround);
        out[5] = Saturate(rightSurround);
        out += 6;
    }
    return {reinterpret_cast<const uint8_t*>(mOutput.data()), static_cast<int32_t>(frames * 12)};
}

} // namespace Vorn
