#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorn/Export.h"
#include "vorn/resource/stream/Endianness.h"
#include "vorn/resource/stream/Stream.h"

namespace Vorn {

// Typed reads over a stream; multi-byte values are swapped when the byte order is Big.
// Reads past the stream's end throw std::out_of_range ("invalid vector subscript").
class QNZ_API BinaryReader {
public:
    BinaryReader(const char* data, size_t length);
    // Takes the stream over.
    explicit BinaryReader(Stream* stream);
    explicit BinaryReader(std::shared_ptr<Stream> stream);

    void Close();
    void SetEndianness(Endianness endianness);
    Endianness GetEndianness() const;
    void Seek(int32_t offset, SeekOffsetType origin);
    uint32_t GetBaseAddress();

    // Copies `count` bytes; the count must not be negative.
    void Read(char* destination, int32_t count);
    // Skips `count` bytes (a negative count moves back).
    void Read(int32_t count);
    char ReadChar();
    int8_t ReadInt8();
    uint8_t ReadUByte();
    int16_t ReadInt16();
    uint16_t ReadUInt16();
    int32_t ReadInt32();
    uint32_t ReadUInt32();
    int64_t ReadInt64();
    uint64_t ReadUInt64();
    // Throw std::runtime_error when the value read is a NaN.
    float ReadFloat();
    double ReadDouble();
    // A 32-bit length, then that many characters; a length of 0 or below gives "".
    std::string ReadString();
    // Characters up to and including a zero byte, or to the end of the stream.
    std::string ReadCString();
    std::vector<char> ToVector();

protected:
    std::shared_ptr<Stream> mStream;
    Endianness mEndianness = Endianness::Little;

private:
    template <typename T> T ReadValue();
};

} // namespace Vorn
