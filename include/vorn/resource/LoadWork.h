#pragma once

#include <cstdint>

#include "vorn/Export.h"

namespace Vorn {

// The work of resource loads, counted where it is done: the bytes read from
// the archives, the XML elements and attributes parsed, the text parsed or
// copied out whole (JSON, shader templates) and the JSON values in it, and
// the pixels decoded from images. A parse is counted whether it succeeds or
// not. Each thread keeps its own count. A load that runs on a worker while
// its caller waits is handed back to the caller's count, so a thread's count
// holds every load it did or waited for, whichever thread ran it: a frame
// charges what its loads cost to itself.
struct QNZ_API LoadWork {
    uint64_t Bytes = 0;
    uint64_t XmlElements = 0;
    uint64_t XmlAttributes = 0;
    uint64_t TextBytes = 0;
    // Arrays, objects, keys and scalars: each is parsed twice, once for its
    // depth and once whole.
    uint64_t JsonValues = 0;
    // Pixels of images decoded to RGBA.
    uint64_t DecodedPixels = 0;

    LoadWork& operator+=(const LoadWork& other);
    // The work counted between `earlier` and this count of the same thread.
    LoadWork Since(const LoadWork& earlier) const;
    // The work of the texts, values and pixels, in picoseconds of processor
    // time (the unit of the interpreter's frame budget), by the weights below.
    uint64_t ParseWeight() const;
};

// What a reader's parse costs beyond the bytes read for it, measured by
// bench/ResourceLoadWork.cpp on the release build in processor time, two
// runs on a loaded machine, the highest taken. Text: 1 MiB JSON texts of few
// values 7 to 29 ns a byte (spaces, escapes, a string, the digits of one
// number), a shader template of 1 MiB 21 to 32 ns a byte. JSON values, their
// bytes' share included: 0.24 to 0.33 us for empty objects, 0.51 to 0.52 us
// for empty arrays, 0.19 us for distinct keys and their values, 0.49 to
// 0.72 us for one-digit numbers. Images of 1000 x 1000 pixels: PNG of Paeth
// rows 37 to 46 ns a pixel at 8 bits a sample (36 to 43 interlaced), 68 to
// 79 ns at 16; a JPEG of noise 14 ns.
constexpr uint64_t kWorkPerParsedTextByte = 32'000;
constexpr uint64_t kWorkPerJsonValue = 720'000;
constexpr uint64_t kWorkPerDecodedPixel = 80'000;

// The calling thread's count, never decreasing.
QNZ_API LoadWork ThreadLoadWork();
// Adds `work` to the calling thread's count.
QNZ_API void CountLoadWork(const LoadWork& work);

} // namespace Vorn
