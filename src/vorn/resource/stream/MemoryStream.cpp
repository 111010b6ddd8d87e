/*
 * Keeps a stream's bytes in a vector that grows as it is written. Reads and writes share one
 * position, which Seek moves without any check; the bounds are tested when bytes are read or
 * written. The vector is held by shared pointer, so a stream built on a caller's vector writes
 * into that same vector.
 */
#include "vorn/resource/stream/MemoryStream.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace Vorn {

namespace {
void ThrowOutOfRange() {
    throw std::out_of_range("invalid vector subscript");
}

// A position moved before the start wraps round to near 2^64: the buffer it
// asks for cannot exist, so the write fails as the vector's growth would.
void CheckWriteEnd(uint64_t position, size_t length) {
    // Seek(-1, Start) leaves position 2^64 - 1, where even one byte is too many; unchecked, the
    // sum would wrap to 0.
    if (length > std::numeric_limits<uint64_t>::max() - position) {
        throw std::length_error("vector::_M_default_append");
    }
}
} // namespace

MemoryStream::MemoryStream() : mBuffer(std::make_shared<std::vector<char>>()) {}

MemoryStream::MemoryStream(const char* data, size_t length)
    : mBuffer(std::make_shared<std::vector<char>>()), mBufferSize(length) {
    if (length != 0) {
        mBuffer->assign(data, data + length);
    }
}

// The buffer must not be null, and mBuffer has to be declared ahead of mBufferSize, which is read
// from it.
MemoryStream::MemoryStream(std::shared_ptr<std::vector<char>> buffer)
    : mBuffer(std::move(buffer)), mBufferSize(mBuffer->size()) {}

MemoryStream::MemoryStream(std::shared_ptr<std::vector<char>> buffer, size_t position)
    : mBuffer(std::move(buffer)), mBufferSize(mBuffer->size()) {
    mBaseAddress = position;
}

MemoryStream::~MemoryStream() = default;

uint64_t MemoryStream::GetLength() {
    return mBuffer->size();
}

void MemoryStream::Seek(int32_t offset, SeekOffsetType origin) {
    // Widened with its sign, so that unsigned wrap-around steps back: from 10, an offset of -4
    // lands on 6.
    const int64_t wide = offset;
    switch (origin) {
    case SeekOffsetType::Start:
        mBaseAddress = static_cast<uint64_t>(wide);
        break;
    case SeekOffsetType::Current:
        mBaseAddress += static_cast<uint64_t>(wide);
        break;
    // Positive offsets count backwards: with a size of 10, an offset of 3 gives 6.
    case SeekOffsetType::End:
        // An offset of 0 lands on the last byte, not past it.
        mBaseAddress = mBufferSize - static_cast<uint64_t>(wide) - 1;
        break;
    default:
        break;
    }
}

void MemoryStream::Read(char* destination, size_t length) {
    // Comparing with what is left avoids a sum that could wrap. With 10 bytes and position 8, a
    // length of 2 passes and 3 throws, leaving the position as it was. At the very end even a
    // length of 0 throws.
    const uint64_t size = mBuffer->size();
    // Truncated bodies are ordinary input: the whole read must lie inside the buffer.
    if (mBaseAddress >= size || length > size - mBaseAddress) {
        ThrowOutOfRange();
    }
    if (length != 0) {
        std::memcpy(destination, mBuffer->data() + mBaseAddress, length);
    }
    mBaseAddress += length;
}

std::unique_ptr<char[]> MemoryStream::Read(size_t length) {
    // Tested before the allocation, so a forged length reserves no memory.
    const uint64_t size = mBuffer->size();
    if (mBaseAddress >= size || length > size - mBaseAddress) {
        ThrowOutOfRange();
    }
    auto result = std::make_unique<char[]>(length);
    Read(result.get(), length);
    return result;
}

int8_t MemoryStream::ReadByte() {
    // The position moves on even when the read throws, unlike in the block reads.
    const uint64_t at = mBaseAddress++;
    if (at >= mBuffer->size()) {
        ThrowOutOfRange();
    }
    return static_cast<int8_t>((*mBuffer)[at]);
}

void MemoryStream::Write(const char* source, size_t length) {
    CheckWriteEnd(mBaseAddress, length);
    if (mBaseAddress + length >= mBuffer->size()) {
        // A gap left by seeking past the end fills with zeros: 4 bytes, position 6 and a length of
        // 2 give 8 bytes, with 4 and 5 zero.
        mBuffer->resize(mBaseAddress + length);
        mBufferSize += length;
    }
    if (length != 0) {
        std::memcpy(mBuffer->data() + mBaseAddress, source, length);
    }
    mBaseAddress += length;
}

void MemoryStream::WriteByte(int8_t value) {
    CheckWriteEnd(mBaseAddress, 1);
    if (mBaseAddress >= mBuffer->size()) {
        mBuffer->resize(mBaseAddress + 1);
        mBufferSize = mBaseAddress;
    }
    (*mBuffer)[mBaseAddress] = static_cast<char>(value);
    mBaseAddress++;
}

std::vector<char> MemoryStream::ToVector() {
    return *mBuffer;
}

void MemoryStream::Flush() {}

void MemoryStream::Close() {}

} // namespace Vorn
