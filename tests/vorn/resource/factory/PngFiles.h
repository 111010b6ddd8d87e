#pragma once

// PNG files made in memory with zlib: any shape, any image data, split over
// any number of chunks, and Apple's variant with raw deflate data.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace PngFiles {

inline std::string BigEndian32(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

inline std::string Chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const auto crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
    return BigEndian32(static_cast<uint32_t>(data.size())) + body + BigEndian32(crc);
}

// Deflates with the zlib wrapper, or raw as Apple's variant stores it.
inline std::string Deflate(const std::string& raw, bool wrapped = true) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, wrapped ? MAX_WBITS : -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, raw.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    stream.avail_in = raw.size();
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = out.size();
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct PngShape {
    uint32_t Width, Height;
    uint8_t Depth, ColourType, Interlace;
};

// Filtered scanline bytes, counted pixel by pixel: a filter byte per row of
// each reduced image, and each row's bits rounded up to bytes.
inline uint64_t ScanlineBytes(const PngShape& shape) {
    const int channels[] = {1, 0, 3, 1, 2, 0, 4};
    const uint64_t bits = uint64_t{shape.Depth} * channels[shape.ColourType];
    struct Pass {
        uint32_t X, Y, StepX, StepY;
    };
    const std::vector<Pass> passes = shape.Interlace != 0
                                         ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                                         : std::vector<Pass>{{0, 0, 1, 1}};
    uint64_t total = 0;
    for (const Pass& pass : passes) {
        uint64_t columns = 0;
        uint64_t rows = 0;
        for (uint32_t x = pass.X; x < shape.Width; x += pass.StepX) {
            columns++;
        }
        for (uint32_t y = pass.Y; y < shape.Height; y += pass.StepY) {
            rows++;
        }
        if (columns > 0) {
            total += rows * (1 + (columns * bits + 7) / 8);
        }
    }
    return total;
}

// A PNG of the shape whose image data is `compressed`, split over `chunks`
// IDAT chunks; Apple's variant leads with a CgBI chunk.
inline std::string Png(const PngShape& shape, const std::string& compressed, int chunks = 1, bool apple = false) {
    std::string png = "\x89PNG\r\n\x1a\n";
    if (apple) {
        png += Chunk("CgBI", std::string(4, '\0'));
    }
    png += Chunk("IHDR", BigEndian32(shape.Width) + BigEndian32(shape.Height) +
                             std::string{static_cast<char>(shape.Depth), static_cast<char>(shape.ColourType), 0, 0,
                                         static_cast<char>(shape.Interlace)});
    if (shape.ColourType == 3) {
        png += Chunk("PLTE", std::string(3 << shape.Depth, '\x40'));
    }
    const size_t step = compressed.size() / chunks + 1;
    for (size_t at = 0; at < compressed.size(); at += step) {
        png += Chunk("IDAT", compressed.substr(at, step));
    }
    return png + Chunk("IEND", "");
}

} // namespace PngFiles
