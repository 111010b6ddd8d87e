#include "ImageDecoder.h"

#include <climits>

// The decoder is compiled here with internal linkage, so that another part of
// the runtime built on the same header cannot clash with it. Its warnings are
// the library's, and optimised builds report some of them where it is inlined
// below, so they stay off for the whole file.
#define STB_IMAGE_STATIC
// A side past what any renderer holds as a texture is refused by the decoder
// itself; the pixel count is checked below from the header.
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_IMPLEMENTATION
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>

namespace Vorn::ImageDecoder {

namespace {

// A few dozen bytes of a run-length or compressed image can declare gigabytes
// of pixels: 16 Mi pixels (4096 x 4096, 64 MiB of RGBA) is far past any GUI
// image.
constexpr int64_t kMaxPixels = int64_t{1} << 24;

} // namespace

uint8_t* DecodeRgba(const void* data, size_t length, int32_t& width, int32_t& height, const char*& failureReason) {
    failureReason = nullptr;
    if (length > INT_MAX) {
        failureReason = "image file too large";
        return nullptr;
    }
    int channels = 0;
    int declaredWidth = 0;
    int declaredHeight = 0;
    if (stbi_info_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(length), &declaredWidth,
                              &declaredHeight, &channels) != 0 &&
        static_cast<int64_t>(declaredWidth) * declaredHeight > kMaxPixels) {
        failureReason = "image too large";
        return nullptr;
    }
    stbi_uc* pixels = stbi_load_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(length), &width,
                                            &height, &channels, STBI_rgb_alpha);
    if (pixels == nullptr) {
        failureReason = stbi_failure_reason();
    }
    return pixels;
}

void Free(uint8_t* pixels) {
    if (pixels != nullptr) {
        stbi_image_free(pixels);
    }
}

} // namespace Vorn::ImageDecoder
