#pragma once

#include <cstddef>
#include <cstdint>

namespace Vorn::ImageDecoder {

// Decodes an image file held in memory into 8-bit RGBA; null on failure, with
// `failureReason` set to the decoder's reason. An image whose header declares
// more than 16 Mi pixels, or a side over 16384, is refused before decoding.
// Safe on several threads at once.
uint8_t* DecodeRgba(const void* data, size_t length, int32_t& width, int32_t& height, const char*& failureReason);
// The bytes of RGBA DecodeRgba would make of the image, read from its header
// alone; 0 for a file it would refuse.
uint64_t DecodedSize(const void* data, size_t length);
// Releases pixels from DecodeRgba; null is ignored.
void Free(uint8_t* pixels);

} // namespace Vorn::ImageDecoder
