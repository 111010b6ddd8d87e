/*
 * Reads typed values from a stream and swaps their bytes unless the order is set to little-endian.
 * The position lives in the stream, so a value's place depends on the reads and seeks before it,
 * and readers on one stream move each other. Bounds are left to the stream, whose exceptions pass
 * through. The byte order has to be set before the first value it concerns.
 */
#include "vorn/resource/stream/BinaryReader.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "vorn/resource/stream/MemoryStream.h"
#include "ByteSwap.h"

namespace Vorn {

BinaryReader::BinaryReader(const char* data, size_t length) : mStream(std::make_shared<MemoryStream>(data, length)) {}

// Takes ownership: the shared pointer deletes the stream, so it must come from new and have no
// other owner.
BinaryReader::BinaryReader(Stream* stream) : mStream(stream) {}

BinaryReader::BinaryReader(std::shared_ptr<Stream> stream) : mStream(std::move(stream)) {}

void BinaryReader::Close() {
    mStream->Close();
}

void BinaryReader::SetEndianness(Endianness endianness) {
    mEndianness = endianness;
}

Endianness BinaryReader::GetEndianness() const {
    return mEndianness;
}

void BinaryReader::Seek(int32_t offset, SeekOffsetType origin) {
    mStream->Seek(offset, origin);
}

uint32_t BinaryReader::GetBaseAddress() {
    return static_cast<uint32_t>(mStream->GetBaseAddress());
}

void BinaryReader::Read(char* destination, int32_t count) {
    // A negative count widens to a huge size: -1 asks for 2^64 - 1 bytes, which a MemoryStream
    // refuses.
    mStream->Read(destination, static_cast<size_t>(static_cast<int64_t>(count)));
}

void BinaryReader::Read(int32_t count) {
    mStream->Seek(count, SeekOffsetType::Current);
}

template <typename T> T BinaryReader::ReadValue() {
    T value{};
    mStream->Read(reinterpret_cast<char*>(&value), sizeof(T));
    // Bytes 00 00 01 02 load as 0x02010000 on a little-endian host; swapped for big-endian data
    // they give 0x00000102, 258.
    if (Detail::NeedsSwap(mEndianness)) {
        value = Detail::ByteSwap(value);
    }
    return value;
}

char BinaryReader::ReadChar() {
    return static_cast<char>(mStream->ReadByte());
}

int8_t BinaryReader::ReadInt8() {
    return mStream->ReadByte();
}

uint8_t BinaryReader::ReadUByte() {
    return static_cast<uint8_t>(mStream->ReadByte());
}

int16_t BinaryReader::ReadInt16() {
    return ReadValue<int16_t>();
}

uint16_t BinaryReader::ReadUInt16() {
    return ReadValue<uint16_t>();
}

int32_t BinaryReader::ReadInt32() {
    return ReadValue<int32_t>();
}

uint32_t BinaryReader::ReadUInt32() {
    return ReadValue<uint32_t>();
}

int64_t BinaryReader::ReadInt64() {
    return ReadValue<int64_t>();
}

uint64_t BinaryReader::ReadUInt64() {
    return ReadValue<uint64_t>();
}

float BinaryReader::ReadFloat() {
    uint32_t bits = 0x7FC00000;
    mStream->Read(reinterpret_cast<char*>(&bits), sizeof(bits));
    // Swapped as an integer, since a float with its bytes in the wrong order could be a signalling
    // NaN, whose bits may change when copied.
    if (Detail::NeedsSwap(mEndianness)) {
        bits = Detail::ByteSwap(bits);
    }
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    // A NaN stored in the data is refused too, so no caller gets one from here.
    if (std::isnan(value)) {
        throw std::runtime_error("BinaryReader::ReadFloat(): Error reading stream");
    }
    return value;
}

double BinaryReader::ReadDouble() {
    uint64_t bits = 0x7FF8000000000000ULL;
    mStream->Read(reinterpret_cast<char*>(&bits), sizeof(bits));
    if (Detail::NeedsSwap(mEndianness)) {
        bits = Detail::ByteSwap(bits);
    }
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    if (std::isnan(value)) {
        throw std::runtime_error("BinaryReader::ReadDouble(): Error reading stream");
    }
    return value;
}

std::string BinaryReader::ReadString() {
    // The length follows the set byte order; zero or a negative one gives an empty string.
    const int32_t length = ReadInt32();
    std::string result;
    // Characters come one by one, so a forged length fails at the stream's end
    // instead of reserving memory up front.
    for (int32_t i = 0; i < length; i++) {
        result += static_cast<char>(mStream->ReadByte());
    }
    return result;
}

std::string BinaryReader::ReadCString() {
    std::string result;
    // The zero byte is kept: "ab" and its zero give a string of size 3. Text cut off by the
    // stream's end comes back without one, and nothing is thrown.
    while (mStream->GetBaseAddress() < mStream->GetLength()) {
        const char c = static_cast<char>(mStream->ReadByte());
        result += c;
        if (c == '\0') {
            break;
        }
    }
    return result;
}

std::vector<char> BinaryReader::ToVector() {
    return mStream->ToVector();
}

} // namespace Vorn
