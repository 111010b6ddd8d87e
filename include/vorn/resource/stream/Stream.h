#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vorn/Export.h"
#include "vorn/resource/stream/Endianness.h"

namespace Vorn {

// A positioned byte stream. The position is called the base address.
class QNZ_API Stream {
public:
    virtual ~Stream();

    uint64_t GetBaseAddress() const;

    // Number of bytes the stream holds.
    virtual uint64_t GetLength() = 0;
    // Moves the position; the offset is relative to the origin.
    virtual void Seek(int32_t offset, SeekOffsetType origin) = 0;
    // Copies `length` bytes from the position into `destination` and advances.
    // Throws std::out_of_range when the bytes are not all there.
    virtual void Read(char* destination, size_t length) = 0;
    // The same into a new zero-filled array that the caller owns.
    virtual std::unique_ptr<char[]> Read(size_t length) = 0;
    // One byte; advances the position by one even when it throws.
    virtual int8_t ReadByte() = 0;
    // Writes `length` bytes at the position, growing the stream as needed.
    virtual void Write(const char* source, size_t length) = 0;
    virtual void WriteByte(int8_t value) = 0;
    // A copy of the whole stream, whatever the position.
    virtual std::vector<char> ToVector() = 0;
    virtual void Flush() = 0;
    virtual void Close() = 0;

protected:
    uint64_t mBaseAddress = 0;
};

} // namespace Vorn
