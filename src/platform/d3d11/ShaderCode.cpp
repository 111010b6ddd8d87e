/*
 * Turns a ShaderCode into a flat byte vector and back. Encoding appends 32-bit words in the host's
 * byte order and length-prefixed texts, with no padding between them; decoding walks the same
 * sequence with a bounds-checked cursor. The bytes carry no field tags, so both functions must
 * handle the fields in the same order.
 */
#include "platform/d3d11/ShaderCode.h"

#include <cstring>

namespace Platform::D3D11Books {
namespace {

constexpr uint32_t kMagic = 0x4853'5A51; // "QZSH"

void PutWord(std::vector<uint8_t>& out, uint32_t word) {
    const size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(out.data() + at, &word, 4);
}

// The length goes first and no terminator follows: "main" takes 4 + 4 = 8 bytes. A text of 5 bytes
// leaves the next word unaligned, which is why words are copied with memcpy.
void PutText(std::vector<uint8_t>& out, const std::string& text) {
    PutWord(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

class Reader {
public:
    Reader(const void* bytes, size_t size) : mBytes(static_cast<const uint8_t*>(bytes)), mSize(size) {}
    bool Word(uint32_t& word) {
        // mAt never passes mSize, so the subtraction cannot wrap. With 3 bytes left the read fails
        // and the cursor stays where it is.
        if (mBytes == nullptr || mSize - mAt < 4 || mAt > mSize) {
            return false;
        }
        std::memcpy(&word, mBytes + mAt, 4);
        mAt += 4;
        return true;
    }
    bool Text(std::string& text) {
        uint32_t length = 0;
        if (!Word(length) || length > mSize - mAt) {
            return false;
        }
        text.assign(reinterpret_cast<const char*>(mBytes + mAt), length);
        mAt += length;
        return true;
    }

private:
    const uint8_t* mBytes;
    size_t mSize;
    size_t mAt = 0;
};

} // namespace

std::vector<uint8_t> EncodeShaderCode(const ShaderCode& code) {
    std::vector<uint8_t> out;
    PutWord(out, kMagic);
    PutWord(out, static_cast<uint32_t>(code.stage));
    PutText(out, code.entry);
    PutText(out, code.target);
    PutWord(out, static_cast<uint32_t>(code.inputs.size()));
    for (const auto& [name, index] : code.inputs) {
        PutText(out, name);
        PutWord(out, index);
    }
    PutWord(out, static_cast<uint32_t>(code.spirv.size()));
    for (uint32_t word : code.spirv) {
        PutWord(out, word);
    }
    return out;
}

bool DecodeShaderCode(const void* bytes, size_t size, ShaderCode& code) {
    Reader reader(bytes, size);
    uint32_t magic = 0;
    uint32_t stage = 0;
    uint32_t count = 0;
    // The limit 2 is ShaderStage::Compute, checked before the cast below; a further stage needs it
    // raised. On failure the caller's `code` may already be partly overwritten.
    if (!reader.Word(magic) || magic != kMagic || !reader.Word(stage) || stage > 2 || !reader.Text(code.entry) ||
        !reader.Text(code.target) || !reader.Word(count)) {
        return false;
    }
    code.stage = static_cast<ShaderStage>(stage);
    code.inputs.clear();
    for (uint32_t i = 0; i < count; i++) {
        std::string name;
        uint32_t index = 0;
        if (!reader.Text(name) || !reader.Word(index)) {
            return false;
        }
        code.inputs.emplace_back(std::move(name), index);
    }
    if (!reader.Word(count)) {
        return false;
    }
    code.spirv.resize(count);
    for (uint32_t& word : code.spirv) {
        if (!reader.Word(word)) {
            return false;
        }
    }
    return true;
}

} // namespace Platform::D3D11Books
