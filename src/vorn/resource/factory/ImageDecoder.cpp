#include "ImageDecoder.h"

#include <climits>

// The decoder is compiled here with internal linkage, so that another part of
// the runtime built on the same header cannot clash with it. Its warnings are
// the library's, and optimised builds report some of them where it is inlined
// below, so they stay off for the whole file.
#define STB_IMAGE_STATIC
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

uint8_t* DecodeRgba(const void* data, size_t length, int32_t& width, int32_t& height, const char*& failureReason) {
    failureReason = nullptr;
    if (length > INT_MAX) {
        failureReason = "image file too large";
        return nullptr;
    }
    int channels = 0;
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
