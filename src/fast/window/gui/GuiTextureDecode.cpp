/*
 * Converts texels to 8-bit RGBA and applies a colour tint, on memory alone and without a renderer.
 * The pixel count, the type and the data length are checked before the output is sized, so the
 * loop can index the data freely; palette entries are checked inside it, since only the texels
 * tell which are used. Early failures leave the output vector untouched, but a missing palette
 * entry leaves it partly written, so its content counts only after Decoded.
 */
#include "fast/window/gui/GuiTextureDecode.h"

#include <algorithm>
#include <cstring>

namespace Fast {

namespace {

// Callers pass Texture::Type straight in, so these values cannot be renumbered on their own.
constexpr uint32_t kRgba32 = 1;
constexpr uint32_t kRgba16 = 2;
constexpr uint32_t kCi4 = 3;
constexpr uint32_t kCi8 = 4;
constexpr uint32_t kI4 = 5;
constexpr uint32_t kI8 = 6;
constexpr uint32_t kIa4 = 7;
constexpr uint32_t kIa8 = 8;
constexpr uint32_t kIa16 = 9;

// Red, green and blue take five bits each from the top, alpha the lowest bit. Scaling maps 31 to
// 255 and 16 to 131, so 0xF801 becomes 255, 0, 0, 255.
void PutRgba16(uint8_t* out, uint16_t texel) {
    out[0] = static_cast<uint8_t>(((texel >> 11) & 0x1F) * 255 / 31);
    out[1] = static_cast<uint8_t>(((texel >> 6) & 0x1F) * 255 / 31);
    out[2] = static_cast<uint8_t>(((texel >> 1) & 0x1F) * 255 / 31);
    out[3] = (texel & 1) != 0 ? 255 : 0;
}

void PutGray(uint8_t* out, uint8_t intensity, uint8_t alpha) {
    out[0] = intensity;
    out[1] = intensity;
    out[2] = intensity;
    out[3] = alpha;
}

// Bytes the image occupies at a number of bits per texel.
uint64_t ImageBytes(uint64_t pixels, uint32_t bitsPerTexel) {
    // Rounds up to a whole byte: 5 texels of 4 bits are 20 bits, and (20 + 7) / 8 gives 3 bytes.
    return (pixels * bitsPerTexel + 7) / 8;
}

// The 4-bit texel of a pixel: high nibble first.
uint8_t Nibble(std::span<const uint8_t> data, uint64_t pixel) {
    // Pixels are counted through the whole image, so with an odd width the second row starts in
    // the middle of a byte. A byte of 0xA7 yields 0xA, then 7.
    const uint8_t byte = data[pixel / 2];
    return (pixel & 1) == 0 ? static_cast<uint8_t>(byte >> 4) : static_cast<uint8_t>(byte & 0x0F);
}

} // namespace

GuiTextureDecodeResult DecodeGuiTexture(uint32_t type, uint32_t width, uint32_t height, uint32_t flags,
                                        std::span<const uint8_t> data, std::span<const uint8_t> palette,
                                        std::vector<uint8_t>& rgba) {
    // Two 32-bit sides cannot overflow 64 bits.
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    if (pixels > kMaxGuiTexturePixels) {
        return GuiTextureDecodeResult::TooManyPixels;
    }
    // The bytes are pixels already, so apart from refusing CI8 the type is not looked at.
    if ((flags & 1) != 0) {
        if (type == kCi8) {
            return GuiTextureDecodeResult::UnsupportedType;
        }
        if (data.size() < pixels * 4) {
            return GuiTextureDecodeResult::DataTooShort;
        }
        rgba.assign(data.begin(), data.begin() + static_cast<ptrdiff_t>(pixels * 4));
        return GuiTextureDecodeResult::Decoded;
    }

    uint32_t bits = 0;
    switch (type) {
    case kRgba32:
        bits = 32;
        break;
    case kRgba16:
    case kIa16:
        bits = 16;
        break;
    case kI8:
    case kIa8:
        bits = 8;
        break;
    case kCi4:
    case kI4:
    case kIa4:
        bits = 4;
        break;
    default:
        return GuiTextureDecodeResult::UnsupportedType;
    }
    if (data.size() < ImageBytes(pixels, bits)) {
        return GuiTextureDecodeResult::DataTooShort;
    }

    rgba.resize(pixels * 4);
    uint8_t* out = rgba.data();
    for (uint64_t i = 0; i < pixels; i++, out += 4) {
        switch (type) {
        case kRgba32:
            std::memcpy(out, &data[i * 4], 4);
            break;
        case kRgba16:
            PutRgba16(out, static_cast<uint16_t>((data[i * 2] << 8) | data[i * 2 + 1]));
            break;
        case kCi4: {
            // An entry is two bytes: index 15 starts at byte 30 and needs a palette of 32. A
            // shorter palette fails only when a texel selects an entry past its end.
            const size_t entry = static_cast<size_t>(Nibble(data, i)) * 2;
            if (entry + 1 >= palette.size()) {
                return GuiTextureDecodeResult::DataTooShort;
            }
            PutRgba16(out, static_cast<uint16_t>((palette[entry] << 8) | palette[entry + 1]));
            break;
        }
        case kI4: {
            // 15 * 17 is 255, so the nibble spreads over the full range: 8 becomes 136. Intensity
            // serves as alpha too.
            const uint8_t value = static_cast<uint8_t>(Nibble(data, i) * 17);
            PutGray(out, value, value);
            break;
        }
        case kI8:
            PutGray(out, data[i], data[i]);
            break;
        case kIa4: {
            const uint8_t nibble = Nibble(data, i);
            // Three bits of intensity and one of alpha: 0xB holds intensity 5, which becomes 182,
            // with alpha 255.
            PutGray(out, static_cast<uint8_t>((nibble >> 1) * 255 / 7), (nibble & 1) != 0 ? 255 : 0);
            break;
        }
        case kIa8:
            PutGray(out, static_cast<uint8_t>((data[i] >> 4) * 17), static_cast<uint8_t>((data[i] & 0x0F) * 17));
            break;
        // Other codes have returned from the switch above, so only IA16 gets here: intensity byte
        // first, then alpha.
        default: // kIa16
            PutGray(out, data[i * 2], data[i * 2 + 1]);
            break;
        }
    }
    return GuiTextureDecodeResult::Decoded;
}

void TintRgba(std::vector<uint8_t>& rgba, const ImVec4& tint) {
    const float factors[4] = {tint.x, tint.y, tint.z, tint.w};
    // Four bytes make a pixel, so i & 3 selects the channel's factor. 200 at 1.5 saturates to 255,
    // 255 at 0.5 truncates to 127, and a negative or NaN product ends as 0.
    for (size_t i = 0; i < rgba.size(); i++) {
        // A tint above 1 would overflow the byte: it saturates instead.
        const float value = static_cast<float>(rgba[i]) * factors[i & 3];
        rgba[i] = static_cast<uint8_t>(value > 0.0f ? std::min(value, 255.0f) : 0.0f);
    }
}

} // namespace Fast
