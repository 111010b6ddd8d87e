/*
 * Tests a decoder that turns interleaved 16-bit stereo into six interleaved channels, checking its
 * constants and output against fixed numbers, scipy, ffmpeg and a separate model. Most tests send
 * samples through Decode and index the result by frame and Channel, while DecoderAccess reads the
 * filter, sweep and delay values that the output alone would not pin down. A decoder carries its
 * filters, delay and sweep from one Process call to the next, so a test that expects start-up
 * behaviour needs a fresh one, and splitting the input into buffers must not change the result.
 * The comparisons with outside references run python3 or ffmpeg and fail if these are not
 * available.
 */
#include "vorn/audio/SoundMatrixDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/audio/AudioTestSupport.h"
#include "support/ScratchFolder.h"

namespace Vorn {

// Gives the tests the decoder's internal values by copy, so a sweep read before a Process call is
// a snapshot and does not follow later changes.
class SoundMatrixDecoderTestAccess {
public:
    using Coefficients = SoundMatrixDecoder::FilterCoefficients;

    // high-pass 70 Hz, low-pass 20 kHz, high-pass 100 Hz, low-pass 120 Hz
    static std::vector<Coefficients> FilterSets(const SoundMatrixDecoder& d) {
        // The order is a contract: the coefficient test pairs these sets by index with its names
        // array and with the order in which the reference script prints them.
        return {d.mHighPass70, d.mLowPass20k, d.mHighPass100, d.mLowPass120};
    }
    static SoundMatrixDecoder::AllPassSweep Sweep(const SoundMatrixDecoder& d) { return d.mSweep; }
    static double SweepFactor(const SoundMatrixDecoder& d) { return d.mSweepFactor; }
    static int32_t DelayLength(const SoundMatrixDecoder& d) { return d.mDelayLength; }
};

} // namespace Vorn

namespace {

using Vorn::SoundMatrixDecoder;
using DecoderAccess = Vorn::SoundMatrixDecoderTestAccess;

// The values are the sample positions inside an output frame, so six[f * 6 + channel] picks a
// channel; reordering them would silently compare the wrong channels.
enum Channel { FL, FR, C, LFE, LS, RS };

// Interleaved stereo in, interleaved six channels out.
std::vector<int16_t> Decode(SoundMatrixDecoder& decoder, const std::vector<int16_t>& stereo) {
    // Process takes and returns sizes in bytes, hence two per sample here and the division by two
    // below.
    const auto [data, bytes] = decoder.Process(reinterpret_cast<const uint8_t*>(stereo.data()), stereo.size() * 2);
    std::vector<int16_t> out(static_cast<size_t>(bytes) / 2);
    // The samples are copied out because the decoder reuses its output buffer, so the next Process
    // call would change what the pointer shows.
    std::memcpy(out.data(), data, out.size() * 2);
    return out;
}

// A fixed seed makes each run repeat the same samples. Left and right get separate draws, and the
// bounds are inclusive, so the amplitude must not exceed 32767 or the cast to 16 bits would change
// values.
std::vector<int16_t> StereoNoise(size_t frames, uint32_t seed, int amplitude = 16000) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-amplitude, amplitude);
    std::vector<int16_t> stereo(frames * 2);
    for (auto& s : stereo) {
        s = static_cast<int16_t>(sample(random));
    }
    return stereo;
}

// Root mean square of one channel from the given frame to the end; a later start leaves out the
// filters' settling. The start must lie before the last frame's end, as with no frames the result
// is 0 / 0, not a number.
double Rms(const std::vector<int16_t>& six, Channel channel, size_t fromFrame) {
    double sum = 0;
    size_t n = 0;
    for (size_t f = fromFrame; f < six.size() / 6; f++, n++) {
        sum += double(six[f * 6 + channel]) * six[f * 6 + channel];
    }
    return std::sqrt(sum / n);
}

// The script runs once for all rates and its output is read as one stream, so the loops over rates
// and filters must follow the order it prints: rate, name, then nine numbers.
TEST(SoundMatrixDecoderTest, FilterCoefficientsMatchScipysLinkwitzRileyDesign) {
    // At 32000 and 22050 Hz the 20 kHz low-pass lies above half the sample rate (16000 and 11025),
    // so these rates also pin down a cutoff beyond the band.
    const std::vector<int32_t> rates = {48000, 44100, 32000, 22050};
    std::string arguments;
    for (int32_t rate : rates) {
        arguments += " " + std::to_string(rate);
    }
    int exitCode = 0;
    std::istringstream reference(RunAudioScript("decoder_reference.py", "coefficients" + arguments, &exitCode));
    ASSERT_EQ(exitCode, 0) << "decoder_reference.py needs /usr/bin/python3 with scipy (scripts/deps)";

    const char* names[] = {"hp70", "lp20k", "hp100", "lp120"};
    for (int32_t rate : rates) {
        SoundMatrixDecoder decoder(rate);
        const auto sets = DecoderAccess::FilterSets(decoder);
        for (int i = 0; i < 4; i++) {
            int32_t refRate = 0;
            std::string name;
            double expected[9];
            reference >> refRate >> name;
            for (double& v : expected) {
                reference >> v;
            }
            // A failed read leaves the stream in its failed state, so one check after the nine
            // values catches a missing item anywhere in the set.
            ASSERT_TRUE(reference) << "short reference output";
            ASSERT_EQ(refRate, rate);
            ASSERT_EQ(name, names[i]);
            const DecoderAccess::Coefficients& c = sets[i];
            // Same order as the script's numbers: five feed-forward terms, then four feedback
            // terms, as a fourth-order filter has.
            const double ours[9] = {c.b0, c.b1, c.b2, c.b3, c.b4, c.a1, c.a2, c.a3, c.a4};
            for (int k = 0; k < 9; k++) {
                // The tolerance is relative, so the very small coefficients of a low cutoff are
                // held as tightly as those near 1.
                EXPECT_NEAR(ours[k], expected[k], 1e-12 * std::abs(expected[k]))
                    << names[i] << " at " << rate << " Hz, coefficient " << k;
            }
        }
    }
}

TEST(SoundMatrixDecoderTest, AllPassSweepConstants) {
    struct Row {
        int32_t rate;
        double minimum, maximum, factor;
    };
    // The limits are 100 pi and 1600 pi divided by the rate: 314.159 / 48000 = 0.006545. The
    // factor is the 240000th root of 16 at 48000 Hz, because five seconds are 5 x 48000 steps:
    // exp(2.7726 / 240000) = 1.00001155.
    for (const Row& row : {Row{48000, 0.006544984694978736, 0.10471975511965978, 1.0000115525197393},
                           Row{44100, 0.0071237928652829775, 0.11398068584452764, 1.0000125741775678}}) {
        SCOPED_TRACE(row.rate);
        SoundMatrixDecoder decoder(row.rate);
        EXPECT_DOUBLE_EQ(DecoderAccess::SweepFactor(decoder), row.factor);
        const auto sweep = DecoderAccess::Sweep(decoder);
        EXPECT_DOUBLE_EQ(sweep.minimum, row.minimum);
        EXPECT_DOUBLE_EQ(sweep.maximum, row.maximum);
        EXPECT_EQ(sweep.coefficient, sweep.minimum) << "a fresh sweep starts at its minimum";
        EXPECT_EQ(sweep.step, DecoderAccess::SweepFactor(decoder)) << "rising";
    }
}

// The all-pass sweep: up by a factor of 16 in five seconds, a turn one step
// past the maximum, down again in five seconds.
TEST(SoundMatrixDecoderTest, AllPassChainsSweepFiveSecondsEachWay) {
    // A low rate keeps the run short: each way takes 40000 frames instead of 240000.
    const int32_t rate = 8000;
    SoundMatrixDecoder decoder(rate);
    const double minimum = DecoderAccess::Sweep(decoder).minimum;
    const double maximum = DecoderAccess::Sweep(decoder).maximum;
    const double c = DecoderAccess::SweepFactor(decoder);

    const std::vector<int16_t> stereo = StereoNoise(256, 7);
    std::vector<double> coefficient; // after each frame
    // Eleven seconds cover one rise and one fall with a second to spare, so the trough is a real
    // turn and not just the end of the recording. Whole blocks of 256 make it 88064 frames.
    while (coefficient.size() < size_t(11 * rate)) {
        for (size_t f = 0; f < 256; f++) {
            // Each call gets a single frame, since the coefficient can only be read between calls
            // and the test needs it after every frame.
            std::vector<int16_t> one(stereo.begin() + f * 2, stereo.begin() + f * 2 + 2);
            Decode(decoder, one);
            coefficient.push_back(DecoderAccess::Sweep(decoder).coefficient);
        }
    }
    // Entry 0 is the value after the first frame, so index peak stands for peak + 1 frames played.
    const size_t peak = std::max_element(coefficient.begin(), coefficient.end()) - coefficient.begin();
    EXPECT_NEAR(double(peak + 1), 5.0 * rate, 2) << "frames to the top";
    EXPECT_GT(coefficient[peak], maximum);
    // The turn comes only after the maximum is passed, so the overshoot is at most one factor; the
    // extra 1e-12 allows for rounding built up over 40000 multiplications.
    EXPECT_LE(coefficient[peak], maximum * c * (1 + 1e-12)) << "turns within one step";
    EXPECT_NEAR(coefficient[peak + 1], coefficient[peak] / c, 1e-15) << "falls right after the peak";
    // The search starts at the peak, because the low values at the start of the rise could
    // otherwise be taken for the trough if the fall stopped short.
    const size_t trough = std::min_element(coefficient.begin() + peak, coefficient.end()) - coefficient.begin();
    EXPECT_NEAR(double(trough - peak), 5.0 * rate, 2) << "frames back to the bottom";
    EXPECT_LT(coefficient[trough], minimum);
    EXPECT_GE(coefficient[trough], minimum / c * (1 - 1e-12));
}

// Both surround channels stay silent for exactly the delay after
// construction, whatever the input; low rates still delay by one frame.
TEST(SoundMatrixDecoderTest, SurroundsStartAfterTheDelay) {
    struct Row {
        int32_t rate;
        int32_t delay;
    };
    // The delay is a hundredth of the rate, truncated (22050 gives 220), at most 1024 frames
    // (192000 would give 1920) and at least 1 (50 would give 0).
    for (const Row& row :
         {Row{22050, 220}, Row{44100, 441}, Row{48000, 480}, Row{192000, 1024}, Row{8000, 80}, Row{50, 1}}) {
        SCOPED_TRACE(row.rate);
        SoundMatrixDecoder decoder(row.rate);
        EXPECT_EQ(DecoderAccess::DelayLength(decoder), row.delay);
        // Four frames beyond the delay leave room to see the impulse come out at index row.delay.
        std::vector<int16_t> stereo(size_t(row.delay + 4) * 2, 0);
        stereo[0] = 20000; // an impulse in the left channel
        const auto six = Decode(decoder, stereo);
        for (int32_t f = 0; f < row.delay; f++) {
            ASSERT_EQ(six[f * 6 + LS], 0) << "frame " << f;
            ASSERT_EQ(six[f * 6 + RS], 0) << "frame " << f;
        }
        EXPECT_NE(six[row.delay * 6 + LS], 0) << "the impulse arrives after the delay";
        EXPECT_NE(six[row.delay * 6 + RS], 0);
    }
}

TEST(SoundMatrixDecoderTest, EdgeCases) {
    {
        SCOPED_TRACE("a byte count of 0 decodes nothing and changes no state");
        SoundMatrixDecoder used(48000);
        SoundMatrixDecoder fresh(48000);
        // With a count of 0 the null pointer must not be read.
        const auto [data, bytes] = used.Process(nullptr, 0);
        EXPECT_EQ(bytes, 0);
        (void)data;
        const auto noise = StereoNoise(600, 1);
        // 600 frames outlast the 480-frame delay, so equal output also covers the surrounds, and
        // any filter, delay or sweep state moved by the empty call would show.
        EXPECT_EQ(Decode(used, noise), Decode(fresh, noise));
    }
    {
        SCOPED_TRACE("a trailing partial frame is ignored");
        SoundMatrixDecoder decoder(48000);
        // Ten bytes are two frames of four bytes and half a frame; two frames give 2 x 12 = 24
        // bytes, and the 12345 must leave no trace.
        const int16_t stereo[5] = {100, 200, 300, 400, 12345};
        const auto [data, bytes] = decoder.Process(reinterpret_cast<const uint8_t*>(stereo), 10);
        ASSERT_EQ(bytes, 24);
        int16_t six[12];
        std::memcpy(six, data, sizeof(six));
        EXPECT_EQ(six[6 + FL], 150);
        EXPECT_EQ(six[6 + FR], 200);
    }
    {
        SCOPED_TRACE("silence in, silence out");
        SoundMatrixDecoder decoder(44100);
        const auto six = Decode(decoder, std::vector<int16_t>(2000, 0));
        EXPECT_EQ(six, std::vector<int16_t>(6000, 0));
    }
    {
        SCOPED_TRACE("the front channels are the inputs at half level, truncated");
        SoundMatrixDecoder decoder(48000);
        // Truncation goes towards zero: 16383.5 becomes 16383 and -1.5 becomes -1, where rounding
        // down would give -2.
        const auto six = Decode(decoder, {32767, -32768, -3, 3});
        EXPECT_EQ(six[FL], 16383);
        EXPECT_EQ(six[FR], -16384);
        EXPECT_EQ(six[6 + FL], -1);
        EXPECT_EQ(six[6 + FR], 1);
    }
    {
        SCOPED_TRACE("a constant input: only the LFE keeps it (2000 x 0.35355338, truncated)");
        SoundMatrixDecoder decoder(48000);
        // One second of input lets the high-passes settle, so that what is left of the constant in
        // the centre and surrounds truncates to 0.
        const auto six = Decode(decoder, std::vector<int16_t>(2 * 48000, 1000));
        const int16_t* last = &six[six.size() - 6];
        EXPECT_EQ(last[FL], 500);
        EXPECT_EQ(last[FR], 500);
        EXPECT_EQ(last[C], 0);
        EXPECT_EQ(last[LFE], 707);
        EXPECT_EQ(last[LS], 0);
        EXPECT_EQ(last[RS], 0);
    }
    {
        SCOPED_TRACE("the output buffer grows to the largest buffer and stays");
        SoundMatrixDecoder decoder(48000);
        const auto big = StereoNoise(512, 2);
        const auto small = StereoNoise(256, 3);
        const uint8_t* first = decoder.Process(reinterpret_cast<const uint8_t*>(big.data()), big.size() * 2).first;
        const auto [second, bytes] = decoder.Process(reinterpret_cast<const uint8_t*>(small.data()), small.size() * 2);
        // Only the address is compared: a smaller buffer must reuse the memory from the larger one
        // instead of allocating again.
        EXPECT_EQ(second, first);
        EXPECT_EQ(bytes, 256 * 12);
    }
}

// Values outside the 16-bit range must be clamped before the conversion, as C++ leaves converting
// them directly undefined. NaN fails every ordered comparison, so a plain clamp does not settle
// it; the expected result is 0.
TEST(SoundMatrixDecoderTest, SaturateClampsAndTruncates) {
    struct Row {
        float in;
        int16_t out;
    };
    for (const Row& row :
         {Row{40000.0f, 32767}, Row{32767.9f, 32767}, Row{32767.0f, 32767}, Row{-32768.0f, -32768},
          Row{-32768.9f, -32768}, Row{-1e30f, -32768}, Row{1.9f, 1}, Row{-1.9f, -1}, Row{-0.5f, 0},
          Row{std::numeric_limits<float>::infinity(), 32767}, Row{std::numeric_limits<float>::quiet_NaN(), 0}}) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(SoundMatrixDecoder::Saturate(row.in), row.out);
    }
}

// A 1 kHz tone in the left channel only: the surrounds carry it at the matrix
// weights (the 100 Hz high-pass barely touches 1 kHz and the all-pass
// sections change only the phase), the right front stays silent.
TEST(SoundMatrixDecoderTest, LeftToneReachesTheSurroundsAtTheMatrixWeights) {
    const int32_t rate = 48000;
    // Two seconds are played and only the second one is measured, after the filters have settled.
    // It holds 1000 whole periods, so the level does not depend on where the tone is cut.
    std::vector<int16_t> stereo(size_t(2 * rate) * 2, 0);
    for (size_t f = 0; f < stereo.size() / 2; f++) {
        stereo[f * 2] = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * 1000 * f / rate)));
    }
    SoundMatrixDecoder decoder(rate);
    const auto six = Decode(decoder, stereo);
    double input = 0;
    // Sums the same span that Rms covers from frame rate on, which is exactly rate frames, hence
    // the division below.
    for (size_t f = rate; f < stereo.size() / 2; f++) {
        input += double(stereo[f * 2]) * stereo[f * 2];
    }
    input = std::sqrt(input / rate);
    const auto db = [&](Channel ch) { return 20 * std::log10(Rms(six, ch, rate) / input); };
    // 0.4359 is about -7.21 dB and 0.2449 about -12.22 dB. A level has no sign, so an inverted
    // surround would pass here; the sample-by-sample test catches that.
    EXPECT_NEAR(db(LS), 20 * std::log10(0.4359), 0.05);
    EXPECT_NEAR(db(RS), 20 * std::log10(0.2449), 0.05);
    EXPECT_NEAR(db(FL), 20 * std::log10(0.5), 0.01);
    // Measured from frame 0, so nothing may leak into the right front even while the filters
    // settle.
    EXPECT_EQ(Rms(six, FR, 0), 0);
}

// The centre and LFE paths against ffmpeg: a pan to the centre mix, then the
// Butterworth biquads (Q = 1/sqrt(2)) applied twice, which make the
// Linkwitz-Riley filters, all in double. Ours narrow to float between
// stages and truncate to 16 bits: within 2 LSB of the reference.
TEST(SoundMatrixDecoderTest, CentreAndLfeMatchAnFfmpegFilterChain) {
    ScratchFolder folder;
    const int32_t rate = 48000;
    const auto stereo = StereoNoise(size_t(rate) * 2, 42);
    WriteSamples("in.raw", stereo);
    SoundMatrixDecoder decoder(rate);
    const auto six = Decode(decoder, stereo);

    const std::string q = ":width_type=q:width=0.7071067811865476";
    // The conversion to double comes first so that the mix and the filters after it do not work on
    // 16-bit samples.
    const std::string pan = "aformat=sample_fmts=dbl,pan=mono|c0=0.35355338*c0+0.35355338*c1";
    struct Path {
        Channel channel;
        std::string filters;
    };
    for (const Path& path :
         {Path{C, pan + ",highpass=f=70" + q + ",highpass=f=70" + q + ",lowpass=f=20000" + q + ",lowpass=f=20000" + q},
          Path{LFE, pan + ",lowpass=f=120" + q + ",lowpass=f=120" + q}}) {
        SCOPED_TRACE(path.filters);
        int exitCode = 0;
        CommandOutput("ffmpeg -nostdin -hide_banner -loglevel error -y -f s16le -ar 48000 -ac 2 -i in.raw -af '" +
                          path.filters + "' -f f64le -c:a pcm_f64le ref.raw",
                      &exitCode);
        ASSERT_EQ(exitCode, 0);
        const auto reference = ReadRaw<double>("ref.raw");
        ASSERT_EQ(reference.size(), stereo.size() / 2);
        double worst = 0;
        for (size_t f = 0; f < reference.size(); f++) {
            // ffmpeg scales 16-bit input to the range -1 to 1 when it converts to double;
            // multiplying by 32768 brings the reference back to LSB. The start is compared too, so
            // both filter chains must begin from silence.
            worst = std::max(worst, std::abs(six[f * 6 + path.channel] - reference[f] * 32768.0));
        }
        EXPECT_LE(worst, 2.0) << "largest difference in LSB";
    }
}

// All six channels, sample by sample, against a model of the decoder in
// numpy and scipy (decoder_reference.py decode): the surrounds' signs, every
// all-pass section, the sweep's timing and the delay all show here, where
// levels and delays alone would not see them. The input arrives in uneven
// buffers, so the state must carry over from one to the next. Where the
// model's filters round differently from ours a sample may truncate to the
// neighbouring integer; anything more is a fault.
TEST(SoundMatrixDecoderTest, EveryChannelMatchesAnIndependentModelSampleBySample) {
    const char* names[] = {"front left", "front right", "centre", "LFE", "left surround", "right surround"};
    for (const int32_t rate : {48000, 44100}) {
        SCOPED_TRACE(rate);
        ScratchFolder folder;
        const size_t frames = 6000;
        auto stereo = StereoNoise(frames, static_cast<uint32_t>(rate), 20000);
        // A loud left-only stretch: the two surrounds then differ in sign and weight.
        for (size_t f = 2000; f < 2600; f++) {
            stereo[f * 2] = static_cast<int16_t>(std::lround(30000 * std::sin(2 * M_PI * 440 * f / rate)));
            stereo[f * 2 + 1] = 0;
        }
        WriteSamples("in.raw", stereo);
        int exitCode = 0;
        const std::string output =
            RunAudioScript("decoder_reference.py", "decode " + std::to_string(rate) + " in.raw model.raw", &exitCode);
        ASSERT_EQ(exitCode, 0) << output;
        const auto model = ReadRaw<int16_t>("model.raw");
        ASSERT_EQ(model.size(), frames * 6);

        SoundMatrixDecoder decoder(rate);
        std::vector<int16_t> ours;
        // The buffers hold 1, 10, 37, 118, 361, 1090 and 3277 frames, then the remaining 1106. The
        // start moves on by the old size before the size grows, so no frame is skipped or
        // repeated.
        for (size_t start = 0, size = 1; start < frames; start += size, size = size * 3 + 7) {
            const size_t end = std::min(frames, start + size);
            const auto part = Decode(decoder, std::vector<int16_t>(stereo.begin() + static_cast<long>(start * 2),
                                                                   stereo.begin() + static_cast<long>(end * 2)));
            ours.insert(ours.end(), part.begin(), part.end());
        }
        ASSERT_EQ(ours.size(), model.size());
        for (int channel = 0; channel < 6; channel++) {
            size_t offByOne = 0;
            size_t wrong = 0;
            // The frame count stands for no wrong sample; as an index it would run past the end,
            // so the message below reads the samples only when wrong is not 0.
            size_t firstWrong = frames;
            for (size_t f = 0; f < frames; f++) {
                const int difference = std::abs(ours[f * 6 + channel] - model[f * 6 + channel]);
                offByOne += difference == 1 ? 1 : 0;
                if (difference > 1) {
                    firstWrong = std::min(firstWrong, f);
                    wrong++;
                }
            }
            EXPECT_EQ(wrong, 0u) << names[channel] << ": first at frame " << firstWrong << ", ours "
                                 << (wrong ? ours[firstWrong * 6 + channel] : 0) << ", model "
                                 << (wrong ? model[firstWrong * 6 + channel] : 0);
            // Allows 6 of the 6000 frames per channel to be off by one; a steady bias in rounding
            // would exceed that even though no single sample counts as wrong.
            EXPECT_LE(offByOne, frames / 1000) << names[channel] << " truncates to the neighbour too often";
        }
    }
}

} // namespace
