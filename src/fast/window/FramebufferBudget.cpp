/*
 * Prices the window and the game image in bytes and holds the sum against one fixed budget. Every
 * test goes through ImageBytes, either with the image's own sides or with a multiplier that
 * ScaledSide first turns into sides. The fitting functions keep a request that passes and
 * otherwise search or compute a smaller one. No state is kept between calls; two of the fallbacks
 * log a warning, and the others leave that to the caller.
 */
#include "fast/window/FramebufferBudget.h"

#include <algorithm>
#include <cmath>

#include <spdlog/spdlog.h>

namespace Fast::FramebufferBudget {

namespace {

bool Fits(uint32_t width, uint32_t height, uint64_t gameWidth, uint64_t gameHeight, uint32_t samples) {
    return ImageBytes(width, height, gameWidth, gameHeight, samples) <= kBytes;
}

bool Fits(uint32_t width, uint32_t height, float multiplier, uint32_t samples) {
    return Bytes(width, height, multiplier, samples) <= kBytes;
}

} // namespace

uint32_t ScaledSide(uint32_t side, float multiplier) {
    // Past any real side: the products of ImageBytes stay far inside 64 bits.
    const double scaled = std::ceil(static_cast<double>(side) * static_cast<double>(multiplier));
    return static_cast<uint32_t>(std::clamp(scaled, 1.0, 1e9));
}

uint64_t GamePixelBytes(uint32_t samples) {
    // The resolve target counts from two samples up: 1 sample costs 8 + 0 + 8 = 16 bytes, 2
    // samples 16 + 4 + 8 = 28.
    return std::min<uint64_t>(samples, 1u << 16) * kSampleBytes + (samples > 1 ? kResolvePixelBytes : 0) +
           kCopyPixelBytes;
}

// With both sides held to 2^30 their product cannot overflow, and dividing the limit by pixelBytes
// tests the cost before it is multiplied out.
uint64_t ImageBytes(uint32_t width, uint32_t height, uint64_t gameWidth, uint64_t gameHeight, uint32_t samples) {
    const uint64_t window = static_cast<uint64_t>(width) * height * kWindowPixelBytes;
    const uint64_t pixelBytes = GamePixelBytes(samples);
    // A product past the budget's range only has to compare as too large.
    if (gameWidth > (uint64_t{1} << 30) || gameHeight > (uint64_t{1} << 30) ||
        gameWidth * gameHeight > (uint64_t{1} << 40) / pixelBytes) {
        return UINT64_MAX;
    }
    return window + gameWidth * gameHeight * pixelBytes;
}

uint64_t Bytes(uint32_t width, uint32_t height, float multiplier, uint32_t samples) {
    return ImageBytes(width, height, ScaledSide(width, multiplier), ScaledSide(height, multiplier), samples);
}

float MaxMultiplier(uint32_t width, uint32_t height, uint32_t samples, float floor, float ceiling) {
    if (Fits(width, height, ceiling, samples)) {
        return ceiling;
    }
    if (!Fits(width, height, floor, samples)) {
        return floor;
    }
    // Between a multiplier that fits and one that does not: the largest
    // that fits to a thousandth.
    float low = floor;
    float high = ceiling;
    // low has passed Fits and high has failed it at every step, so low is the one to return. From
    // 0.5 to 2 the gap of 1.5 takes 11 halvings.
    while (high - low > 0.001f) {
        const float middle = (low + high) / 2.0f;
        (Fits(width, height, middle, samples) ? low : high) = middle;
    }
    return low;
}

uint32_t FitSamples(uint32_t width, uint32_t height, uint32_t gameWidth, uint32_t gameHeight, int64_t samples) {
    const uint32_t asked = static_cast<uint32_t>(std::clamp<int64_t>(samples, 1, UINT32_MAX));
    if (Fits(width, height, gameWidth, gameHeight, asked)) {
        return asked;
    }
    uint32_t fitted = 1;
    // The asked count has already failed, so doubling stops below it: 8 tries 2 and 4, and so does
    // 6. One sample is returned untested, which leaves an image still too large to FitImage.
    while (fitted * 2 < asked && Fits(width, height, gameWidth, gameHeight, fitted * 2)) {
        fitted *= 2;
    }
    SPDLOG_WARN("\"gSettings.MSAAValue\" {} asks for more framebuffer memory than the {} MiB a {}x{} window with a "
                "{}x{} game image may use; using {} samples",
                samples, kBytes >> 20, width, height, gameWidth, gameHeight, fitted);
    return fitted;
}

bool FitImage(uint32_t width, uint32_t height, uint32_t& gameWidth, uint32_t& gameHeight, uint32_t samples) {
    if (Fits(width, height, gameWidth, gameHeight, samples)) {
        return true;
    }
    // The pixels left once the window is paid for, shared out by one scale
    // of both sides; rounding down keeps it inside.
    const uint64_t window = static_cast<uint64_t>(width) * height * kWindowPixelBytes;
    // A window that uses up the budget leaves one pixel here, as the unsigned subtraction would
    // wrap.
    const double pixels = window < kBytes ? static_cast<double>((kBytes - window) / GamePixelBytes(samples)) : 1.0;
    // The root spreads the loss of area over both sides. A 1920x1080 window with one sample leaves
    // 98589696 pixels, so a 16384x16384 image is scaled by about 0.606 to 9929x9929.
    const double scale = std::sqrt(pixels / (static_cast<double>(std::max(gameWidth, 1u)) * std::max(gameHeight, 1u)));
    gameWidth = std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(gameWidth * scale)));
    gameHeight = std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(gameHeight * scale)));
    return false;
}

bool FitWindowSize(uint32_t& width, uint32_t& height, uint32_t defaultWidth, uint32_t defaultHeight,
                   const char* widthKey, const char* heightKey) {
    // At multiplier 1 a pixel costs 16 + 16 bytes, so 8192x6144 fills the budget exactly and
    // passes.
    if (width <= kMaxWindowSide && height <= kMaxWindowSide && Fits(width, height, 1.0f, 1)) {
        return true;
    }
    // Logged before width and height are overwritten, since the message names the rejected size.
    SPDLOG_WARN("The window size \"{}\": {}, \"{}\": {} in the settings has a side longer than {} or needs more "
                "framebuffer memory than the {} MiB a window may use; the default {}x{} is used",
                widthKey, width, heightKey, height, kMaxWindowSide, kBytes >> 20, defaultWidth, defaultHeight);
    width = defaultWidth;
    height = defaultHeight;
    return false;
}

} // namespace Fast::FramebufferBudget
