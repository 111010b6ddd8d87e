#include "ImageDecoder.h"

#include <zlib.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vorn/resource/LoadWork.h"

// The decoder is compiled here with internal linkage, so that another part of
// the runtime built on the same header cannot clash with it. Its warnings are
// the library's, and optimised builds report some of them where it is inlined
// below, so they stay off for the whole file.
#define STB_IMAGE_STATIC
// A side past what any renderer holds as a texture is refused by the decoder
// itself; the pixel count is checked below from the header.
#define STBI_MAX_DIMENSIONS 16384
// Radiance images decode to four floats a pixel before the conversion to
// 8 bits: four times the output a GUI texture keeps, for a format no GUI
// image uses.
#define STBI_NO_HDR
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

// The reason for a refusal of our own, kept per thread as the decoder keeps
// its own.
thread_local std::array<char, 128> tRefusal;

const char* Refuse(const char* format, uint64_t value) {
    std::snprintf(tRefusal.data(), tRefusal.size(), format, static_cast<unsigned long long>(value));
    return tRefusal.data();
}

uint32_t ReadBigEndian32(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

// The header of a PNG file, as far as the size of its image data goes.
struct PngHeader {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t BitDepth = 0;
    uint8_t ColourType = 0;
    uint8_t Interlace = 0;
};

// The exact length of the filtered scanlines a PNG header declares: each row
// is a filter byte and its packed samples; an interlaced image stores seven
// reduced images (Adam7), each with rows of its own, and so more than
// height x (1 + row bytes).
uint64_t PngRawSize(const PngHeader& header) {
    uint32_t channels = 1;
    switch (header.ColourType) {
    case 2:
        channels = 3;
        break;
    case 4:
        channels = 2;
        break;
    case 6:
        channels = 4;
        break;
    default:
        break;
    }
    const uint64_t bitsPerPixel = uint64_t{channels} * header.BitDepth;
    const auto imageSize = [bitsPerPixel](uint64_t width, uint64_t height) {
        if (width == 0 || height == 0) {
            return uint64_t{0};
        }
        return height * (1 + (width * bitsPerPixel + 7) / 8);
    };
    if (header.Interlace == 0) {
        return imageSize(header.Width, header.Height);
    }
    struct Pass {
        uint32_t X, Y, StepX, StepY;
    };
    constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                               {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    uint64_t total = 0;
    for (const Pass& pass : kAdam7) {
        const uint64_t width = header.Width > pass.X ? (header.Width - pass.X + pass.StepX - 1) / pass.StepX : 0;
        const uint64_t height = header.Height > pass.Y ? (header.Height - pass.Y + pass.StepY - 1) / pass.StepY : 0;
        total += imageSize(width, height);
    }
    return total;
}

bool IsChecksumError(const z_stream& stream) {
    return stream.msg != nullptr && std::strcmp(stream.msg, "incorrect data check") == 0;
}

// Inflates a PNG's image data into a small scratch buffer and counts it, so
// that data which inflates past the raw size its header declares is refused
// before the decoder, which grows its buffer for as long as the data lasts,
// holds any of it. Every chunk must lie inside the file. Null when the file
// may go to the decoder; otherwise the reason. `emptyDataFirst` tells whether
// an empty IDAT chunk comes before any image data: the decoder has no buffer
// for the data until it meets some, and copies the empty chunk from a null
// one.
const char* CheckPng(const uint8_t* bytes, size_t length, bool& emptyDataFirst) {
    emptyDataFirst = false;
    constexpr size_t kSignature = 8;
    size_t offset = kSignature;
    PngHeader header;
    bool haveHeader = false;
    // Apple's variant stores raw deflate data, without the zlib wrapper.
    bool rawDeflate = false;
    z_stream stream{};
    bool inflating = false;
    bool haveData = false;
    uint64_t inflated = 0;
    uint64_t limit = 0;
    const char* refusal = nullptr;
    bool ended = false;
    std::array<Bytef, 16384> scratch;
    while (refusal == nullptr && !ended) {
        if (length - offset < 12) {
            // The decoder reports the missing end itself.
            break;
        }
        const uint32_t chunkLength = ReadBigEndian32(bytes + offset);
        const uint8_t* type = bytes + offset + 4;
        const uint8_t* data = type + 4;
        if (chunkLength > length - offset - 12) {
            refusal = Refuse("image chunk of %llu bytes runs past the end of the file", chunkLength);
            break;
        }
        if (std::memcmp(type, "CgBI", 4) == 0) {
            rawDeflate = true;
        } else if (std::memcmp(type, "IHDR", 4) == 0 && chunkLength == 13 && !haveHeader) {
            header.Width = ReadBigEndian32(data);
            header.Height = ReadBigEndian32(data + 4);
            header.BitDepth = data[8];
            header.ColourType = data[9];
            header.Interlace = data[12];
            haveHeader = true;
            limit = PngRawSize(header);
        } else if (std::memcmp(type, "IDAT", 4) == 0 && haveHeader) {
            emptyDataFirst = emptyDataFirst || (chunkLength == 0 && !haveData);
            haveData = haveData || chunkLength != 0;
            if (!inflating) {
                if (inflateInit2(&stream, rawDeflate ? -MAX_WBITS : MAX_WBITS) != Z_OK) {
                    return "out of memory";
                }
                inflating = true;
            }
            stream.next_in = const_cast<Bytef*>(data);
            stream.avail_in = chunkLength;
            while (stream.avail_in > 0 && refusal == nullptr && !ended) {
                stream.next_out = scratch.data();
                stream.avail_out = scratch.size();
                const int result = inflate(&stream, Z_NO_FLUSH);
                inflated += scratch.size() - stream.avail_out;
                if (inflated > limit) {
                    refusal = Refuse("image data inflates past the %llu bytes its header declares", limit);
                } else if (result == Z_STREAM_END || IsChecksumError(stream)) {
                    // The decoder does not check the checksum either.
                    ended = true;
                } else if (result != Z_OK) {
                    refusal = "damaged image data";
                }
            }
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        offset += size_t{chunkLength} + 12;
    }
    if (inflating) {
        inflateEnd(&stream);
    }
    return refusal;
}

// The decoder reads the three numbers of a binary PNM header (width, height
// and largest sample value) digit by digit into an int with no bound, so a
// long run of digits overflows it. 65535 is the largest sample value PNM
// has, and past the largest side taken (16384), so a number past it is
// refused as soon as its digits pass it. Walks the header as the decoder
// does: whitespace, and comments from '#' to the end of their line, before
// each number. Null when the file may go to the decoder; otherwise the
// reason.
const char* CheckPnmHeader(const uint8_t* bytes, size_t length) {
    constexpr uint32_t kMaxNumber = 65535;
    const auto isSpace = [](uint8_t c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    size_t at = 2;
    for (int number = 0; number < 3; number++) {
        while (at < length && (isSpace(bytes[at]) || bytes[at] == '#')) {
            if (bytes[at] == '#') {
                while (at < length && bytes[at] != '\n' && bytes[at] != '\r') {
                    at++;
                }
            } else {
                at++;
            }
        }
        uint32_t value = 0;
        while (at < length && bytes[at] >= '0' && bytes[at] <= '9') {
            value = value * 10 + (bytes[at++] - '0');
            if (value > kMaxNumber) {
                return Refuse("PNM header number past %llu", kMaxNumber);
            }
        }
    }
    return nullptr;
}

// The PNG file without the empty IDAT chunks that come before its first image
// data, which add nothing to the data; from the first image data, or from a
// chunk that ends the walk, on, the rest is copied as it is.
std::vector<uint8_t> WithoutEmptyDataFirst(const uint8_t* bytes, size_t length) {
    std::vector<uint8_t> copy(bytes, bytes + 8);
    copy.reserve(length);
    size_t offset = 8;
    while (length - offset >= 12) {
        const uint32_t chunkLength = ReadBigEndian32(bytes + offset);
        const bool idat = std::memcmp(bytes + offset + 4, "IDAT", 4) == 0;
        if ((idat && chunkLength != 0) || chunkLength > length - offset - 12 ||
            std::memcmp(bytes + offset + 4, "IEND", 4) == 0) {
            break;
        }
        if (!idat) {
            copy.insert(copy.end(), bytes + offset, bytes + offset + 12 + chunkLength);
        }
        offset += size_t{chunkLength} + 12;
    }
    copy.insert(copy.end(), bytes + offset, bytes + length);
    return copy;
}

// The decoder builds each Huffman table of a JPEG into arrays of 256 codes
// without checking the 16 code counts it reads, so a table whose counts add
// up past 256 writes past them. Walks the file's markers as the decoder does
// (entropy-coded data ends at the next marker) and refuses such a table.
// Null when the file may go to the decoder; otherwise the reason.
const char* CheckJpeg(const uint8_t* bytes, size_t length, size_t at) {
    // Past the end the decoder reads zeros, and so does this.
    const auto byteAt = [&](size_t offset) { return offset < length ? bytes[offset] : uint8_t{0}; };
    while (at < length) {
        if (bytes[at] != 0xFF) {
            // Entropy-coded data, or bytes the decoder skips between segments.
            at++;
            continue;
        }
        while (at < length && bytes[at] == 0xFF) {
            at++;
        }
        if (at >= length) {
            break;
        }
        const uint8_t marker = bytes[at++];
        if (marker == 0xD9) {
            break;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            // A stuffed byte of entropy-coded data, or a marker with no segment.
            continue;
        }
        const size_t segment = (size_t{byteAt(at)} << 8) | byteAt(at + 1);
        if (marker == 0xC4) {
            int64_t left = static_cast<int64_t>(segment) - 2;
            size_t table = at + 2;
            while (left > 0) {
                uint32_t codes = 0;
                for (size_t i = 0; i < 16; i++) {
                    codes += byteAt(table + 1 + i);
                }
                if (codes > 256) {
                    return Refuse("JPEG Huffman table of %llu codes, past 256", codes);
                }
                table += 17 + codes;
                left -= 17 + static_cast<int64_t>(codes);
            }
        }
        at += segment;
    }
    return nullptr;
}

// Reads the size an image file's header declares, checking first what the
// decoder's header reader would trust; null when the size may be decoded,
// otherwise the reason.
const char* ReadDeclaredSize(const stbi_uc* bytes, size_t length, int& declaredWidth, int& declaredHeight) {
    if (length > INT_MAX) {
        return "image file too large";
    }
    // Reading a JPEG's header builds its Huffman tables, so they are checked
    // first. The decoder takes any run of 0xFF before the start-of-image marker.
    size_t start = 0;
    while (start < length && bytes[start] == 0xFF) {
        start++;
    }
    if (start > 0 && start < length && bytes[start] == 0xD8) {
        if (const char* reason = CheckJpeg(bytes, length, start + 1)) {
            return reason;
        }
    }
    if (length >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6')) {
        if (const char* reason = CheckPnmHeader(bytes, length)) {
            return reason;
        }
    }
    // What the decoder holds follows from the size the header declares, so a
    // header it cannot read goes no further.
    int channels = 0;
    if (stbi_info_from_memory(bytes, static_cast<int>(length), &declaredWidth, &declaredHeight, &channels) == 0) {
        return stbi_failure_reason();
    }
    // Some formats' readers return an empty image for a side of 0.
    if (declaredWidth <= 0 || declaredHeight <= 0) {
        return "image has no pixels";
    }
    if (static_cast<int64_t>(declaredWidth) * declaredHeight > kMaxPixels) {
        return "image too large";
    }
    return nullptr;
}

} // namespace

uint64_t DecodedSize(const void* data, size_t length) {
    int width = 0;
    int height = 0;
    if (ReadDeclaredSize(static_cast<const stbi_uc*>(data), length, width, height) != nullptr) {
        return 0;
    }
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
}

uint8_t* DecodeRgba(const void* data, size_t length, int32_t& width, int32_t& height, const char*& failureReason) {
    const auto* bytes = static_cast<const stbi_uc*>(data);
    int channels = 0;
    int declaredWidth = 0;
    int declaredHeight = 0;
    failureReason = ReadDeclaredSize(bytes, length, declaredWidth, declaredHeight);
    if (failureReason != nullptr) {
        return nullptr;
    }
    // Decoding costs by the pixel, far more than by the compressed byte: the
    // pixels the header declares are counted before any is decoded, as a
    // file that fails half way has cost its work too.
    LoadWork work;
    work.DecodedPixels = static_cast<uint64_t>(declaredWidth) * static_cast<uint64_t>(declaredHeight);
    CountLoadWork(work);
    const bool binaryPnm = length >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6');
    // The decoder converts 16-bit PNM samples to RGBA with its 8-bit converter,
    // which makes a buffer half the size the samples need and then reads past
    // it; those files are refused.
    if (binaryPnm && stbi_is_16_bit_from_memory(bytes, static_cast<int>(length)) != 0) {
        failureReason = "16-bit PNM images are not taken";
        return nullptr;
    }
    // Every other format the decoder reads fills buffers sized from its
    // header; PNG alone inflates data for as long as the file supplies it.
    std::vector<uint8_t> withoutEmptyData;
    if (length >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0) {
        bool emptyDataFirst = false;
        failureReason = CheckPng(bytes, length, emptyDataFirst);
        if (failureReason != nullptr) {
            return nullptr;
        }
        if (emptyDataFirst) {
            withoutEmptyData = WithoutEmptyDataFirst(bytes, length);
            bytes = withoutEmptyData.data();
            length = withoutEmptyData.size();
        }
    }
    stbi_uc* pixels =
        stbi_load_from_memory(bytes, static_cast<int>(length), &width, &height, &channels, STBI_rgb_alpha);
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
