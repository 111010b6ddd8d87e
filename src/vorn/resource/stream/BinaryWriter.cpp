/*
 * Writes typed values to a stream in the set byte order, in the layout BinaryReader reads back.
 * Integers of two bytes or more, floats and doubles share one template that swaps where needed;
 * single bytes and raw blocks go straight to the stream. The stream holds the position, so a seek
 * makes the next write land elsewhere.
 */
#include "vorn/resource/stream/BinaryWriter.h"

#include "vorn/resource/stream/MemoryStream.h"
#include "ByteSwap.h"

namespace Vorn {

BinaryWriter::BinaryWriter() : mStream(std::make_shared<MemoryStream>()) {}

// Takes ownership of the stream, as the shared pointer will delete it.
BinaryWriter::BinaryWriter(Stream* stream) : mStream(stream) {}

BinaryWriter::BinaryWriter(std::shared_ptr<Stream> stream) : mStream(std::move(stream)) {}

void BinaryWriter::SetEndianness(Endianness endianness) {
    mEndianness = endianness;
}

// The stream is shared, not copied: a caller that moves its position moves this writer's too.
std::shared_ptr<Stream> BinaryWriter::GetStream() {
    return mStream;
}

uint64_t BinaryWriter::GetBaseAddress() {
    return mStream->GetBaseAddress();
}

uint64_t BinaryWriter::GetLength() {
    return mStream->GetLength();
}

void BinaryWriter::Seek(int32_t offset, SeekOffsetType origin) {
    mStream->Seek(offset, origin);
}

void BinaryWriter::Close() {
    mStream->Close();
}

template <typename T> void BinaryWriter::WriteValue(T value) {
    // As an int16_t, 258 is written as 02 01 in little-endian order and as 01 02 in big-endian.
    if (Detail::NeedsSwap(mEndianness)) {
        value = Detail::ByteSwap(value);
    }
    mStream->Write(reinterpret_cast<const char*>(&value), sizeof(T));
}

void BinaryWriter::Write(int8_t value) {
    mStream->Write(reinterpret_cast<const char*>(&value), 1);
}

void BinaryWriter::Write(uint8_t value) {
    mStream->Write(reinterpret_cast<const char*>(&value), 1);
}

void BinaryWriter::Write(int16_t value) {
    WriteValue(value);
}

void BinaryWriter::Write(uint16_t value) {
    WriteValue(value);
}

void BinaryWriter::Write(int32_t value) {
    WriteValue(value);
}

void BinaryWriter::Write(int32_t first, int32_t second) {
    WriteValue(first);
    WriteValue(second);
}

void BinaryWriter::Write(uint32_t value) {
    WriteValue(value);
}

void BinaryWriter::Write(int64_t value) {
    WriteValue(value);
}

void BinaryWriter::Write(uint64_t value) {
    WriteValue(value);
}

void BinaryWriter::Write(float value) {
    WriteValue(value);
}

void BinaryWriter::Write(double value) {
    WriteValue(value);
}

void BinaryWriter::Write(const char* source, size_t length) {
    mStream->Write(source, length);
}

void BinaryWriter::Write(const std::string& text) {
    // A 32-bit length goes first and no zero byte follows: "ab" in little-endian order is 02 00 00
    // 00 61 62.
    WriteValue(static_cast<uint32_t>(text.size()));
    for (const char c : text) {
        mStream->WriteByte(static_cast<int8_t>(c));
    }
}

std::vector<char> BinaryWriter::ToVector() {
    return mStream->ToVector();
}

} // namespace Vorn
