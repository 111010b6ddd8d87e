#pragma once

#include <cstdint>

// One budget for the framebuffer memory that the window size and the game
// image ask for together. Every road to the game image's size (the window,
// the internal resolution multiplier "gSettings.InternalResolution", the
// GUI's advanced resolution, the anti-aliasing samples "gSettings.MSAAValue"
// and a resize) is judged here. The window falls back to its default size
// when it does not fit by itself; the multiplier and the samples fall back
// to the most that fits, and an image the samples alone cannot fit shrinks.
namespace Fast::FramebufferBudget {

// 1.5 GiB. A full-screen 3840x2160 window at multiplier 2 with one sample
// needs 0.62 GiB of it (8.3 million window pixels of 16 bytes and a
// 7680x4320 game image of 16 bytes a pixel), with 4 samples 1.48 GiB (44
// bytes a pixel); 8 samples fall back to 4. A 16384x16384 window needs
// 6 GiB, and a 320x240 window at multiplier 51.2 with 4 samples 8.3 GiB.
inline constexpr uint64_t kBytes = uint64_t{3} << 29;
// The longest window side: the largest texture side Direct3D 11 guarantees
// (OpenGL drivers offer it or more), which the window's framebuffer is.
inline constexpr uint32_t kMaxWindowSide = 16384;
// A window pixel: three swap-chain buffers of 4 bytes (the Direct3D pair's;
// OpenGL's double buffer has two) and a depth-stencil word.
inline constexpr uint64_t kWindowPixelBytes = 16;
// A sample of the game image: a colour and a depth-stencil word (both pairs
// store RGB8 colour in 4 bytes).
inline constexpr uint64_t kSampleBytes = 8;
// A pixel of the target that a multisampled game image resolves into.
inline constexpr uint64_t kResolvePixelBytes = 4;
// A pixel of the game-sized copy a port draws its effects through (a
// framebuffer made to follow the game image's size): a colour and a
// depth-stencil word, one sample.
inline constexpr uint64_t kCopyPixelBytes = 8;

// A window side times the multiplier, rounded up (1 to 10^9).
uint32_t ScaledSide(uint32_t side, float multiplier);

// The bytes one pixel of the game image costs with `samples`: its samples,
// the resolve target when multisampled, and the copy.
uint64_t GamePixelBytes(uint32_t samples);

// The framebuffer bytes of a window of width x height with a game image of
// gameWidth x gameHeight and `samples`.
uint64_t ImageBytes(uint32_t width, uint32_t height, uint64_t gameWidth, uint64_t gameHeight, uint32_t samples);

// The same for the game image the window's size times `multiplier` makes
// (sides rounded up).
uint64_t Bytes(uint32_t width, uint32_t height, float multiplier, uint32_t samples);

// The largest multiplier from `floor` to `ceiling` whose framebuffers fit
// with `samples`; `floor` when none does.
float MaxMultiplier(uint32_t width, uint32_t height, uint32_t samples, float floor, float ceiling);

// `samples` when it fits with the game image, else the largest power of two
// below it that does (1 at least); says so in one warning naming the key.
uint32_t FitSamples(uint32_t width, uint32_t height, uint32_t gameWidth, uint32_t gameHeight, int64_t samples);

// Keeps the game image when it fits with `samples`; otherwise scales both
// sides down by one factor to the largest image that fits and returns false.
// Says nothing: the caller names the setting that asked for the image.
bool FitImage(uint32_t width, uint32_t height, uint32_t& gameWidth, uint32_t& gameHeight, uint32_t samples);

// Keeps width x height when its framebuffers fit by themselves (multiplier 1,
// one sample) and no side is longer than kMaxWindowSide; otherwise says so in
// one warning naming the keys and returns the default size. False when the
// size fell back.
bool FitWindowSize(uint32_t& width, uint32_t& height, uint32_t defaultWidth, uint32_t defaultHeight,
                   const char* widthKey, const char* heightKey);

} // namespace Fast::FramebufferBudget
