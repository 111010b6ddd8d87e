#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorn/Export.h"
#include "vorn/resource/stream/Endianness.h"
#include "vorn/resource/stream/Stream.h"

namespace Vorn {

// Typed writes onto a stream; multi-byte values are swapped when the byte order is Big.
class QNZ_API BinaryWriter {
public:
    BinaryWriter();
    // Takes the stream over.
    explicit BinaryWriter(Stream* stream);
    explicit BinaryWriter(std::shared_ptr<Stream> stream);

    void SetEndianness(Endianness endianness);
    std::shared_ptr<Stream> GetStream();
    uint64_t GetBaseAddress();
    uint64_t GetLength();
    void Seek(int32_t offset, SeekOffsetType origin);
    void Close();

    void Write(int8_t value);
    void Write(uint8_t value);
    void Write(int16_t value);
    void Write(uint16_t value);
    void Write(int32_t value);
    void Write(int32_t first, int32_t second);
    void Write(uint32_t value);
    void Write(int64_t value);
    void Write(uint64_t value);
    void Write(float value);
    void Write(double value);
    void Write(const char* source, size_t length);
    // The low 32 bits of the size, then the characters, no terminator.
    void Write(const std::string& text);

    std::vector<char> ToVector();

protected:
    std::shared_ptr<Stream> mStream;
    Endianness mEndianness = Endianness::Little;

private:
    template <typename T> void WriteValue(T value);
};

} // namespace Vorn
