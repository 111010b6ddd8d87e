#pragma once

#include <cstdint>

// One budget for the framebuffer memory that the window size, the internal
// resolution multiplier ("gSettings.InternalResolution") and the
// anti-aliasing samples ("gSettings.MSAAValue") ask for together. The window
// falls back to its default size when it does not fit by itself; the
// multiplier and the samples fall back to the most that fits.
namespace Fast::FramebufferBudget {

// 1.5 GiB: the largest set a real screen asks for, a full-screen 3840x2160
// window at multiplier 2 with 4 samples, needs 1.24 GiB of it (8.3 million
// window pixels of 16 bytes and a 7680x4320 game image of 36 bytes a pixel).
// A 16384x16384 window needs 6 GiB, and a 320x240 window at multiplier 51.2
// with 4 samples 6.8 GiB.
inline constexpr uint64_t kBytes = uint64_t{3} << 29;
// The longest window side: the largest texture side Direct3D 11 guarantees
// (OpenGL drivers offer it or more), which the window's framebuffer is.
inline constexpr uint32_t kMaxWindowSide = 16384;
// A window pixel: three swap-chain buffers of 4 bytes (the Direct3D pair's;
// OpenGL's double buffer has two) and a depth-stencil word.
inline constexpr uint64_t kWindowPixelBytes = 16;
// A sample of the game image: a colour and a depth-stencil word.
inline constexpr uint64_t kSampleBytes = 8;
// A pixel of the target that a multisampled game image resolves into.
inline constexpr uint64_t kResolvePixelBytes = 4;

// The framebuffer bytes of a window of width x height whose game image is
// the window's size times `multiplier` (sides rounded up) with `samples`.
uint64_t Bytes(uint32_t width, uint32_t height, float multiplier, uint32_t samples);

// The largest multiplier from `floor` to `ceiling` whose framebuffers fit
// with `samples`; `floor` when none does.
float MaxMultiplier(uint32_t width, uint32_t height, uint32_t samples, float floor, float ceiling);

// `samples` when it fits with the multiplier, else the largest power of two
// below it that does (1 at least); says so in one warning naming the key.
uint32_t FitSamples(uint32_t width, uint32_t height, float multiplier, int64_t samples);

// Keeps width x height when its framebuffers fit by themselves (multiplier 1,
// one sample) and no side is longer than kMaxWindowSide; otherwise says so in
// one warning naming the keys and returns the default size. False when the
// size fell back.
bool FitWindowSize(uint32_t& width, uint32_t& height, uint32_t defaultWidth, uint32_t defaultHeight,
                   const char* widthKey, const char* heightKey);

} // namespace Fast::FramebufferBudget
