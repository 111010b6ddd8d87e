#pragma once

#include <memory>
#include <vector>

#include "vorn/Export.h"
#include "vorn/resource/stream/Stream.h"

namespace Vorn {

// A stream over a growable byte vector that may be shared with its creator and
// with other streams; each stream keeps its own position and stored length.
class QNZ_API MemoryStream : public Stream {
public:
    MemoryStream();
    MemoryStream(const char* data, size_t length);
    explicit MemoryStream(std::shared_ptr<std::vector<char>> buffer);
    MemoryStream(std::shared_ptr<std::vector<char>> buffer, size_t position);
    ~MemoryStream() override;

    uint64_t GetLength() override;
    void Seek(int32_t offset, SeekOffsetType origin) override;
    void Read(char* destination, size_t length) override;
    std::unique_ptr<char[]> Read(size_t length) override;
    int8_t ReadByte() override;
    void Write(const char* source, size_t length) override;
    void WriteByte(int8_t value) override;
    std::vector<char> ToVector() override;
    void Flush() override;
    void Close() override;

protected:
    std::shared_ptr<std::vector<char>> mBuffer;
    // Only a seek from the end reads it; writes keep it apart from the buffer's size.
    uint64_t mBufferSize = 0;
};

} // namespace Vorn
