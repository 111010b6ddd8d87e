#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vorn/Export.h"
#include "vorn/fast/F3DGfx.h"
#include "vorn/resource/Resource.h"
#include "vorn/resource/ResourceFactory.h"

namespace Fast {

// The end-of-list opcode of a microcode: 0xB8 for 0 to 3, 0xDF for 4 and 5,
// 0xFF for any other number.
QNZ_API int8_t GetEndOpcodeByUCode(UcodeHandlers ucode);

// A display list read from a resource file; its raw pointer is the first command.
class QNZ_API DisplayList : public Vorn::Resource<Gfx> {
public:
    using Resource::Resource;
    DisplayList();
    // Frees every text of Strings.
    ~DisplayList() override;
    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;

    // The first command. From here on the list's commands and texts are
    // known as the list's own (Holding): the pointer is the one road by which
    // a list's commands reach the interpreter.
    Gfx* GetPointer() override;
    // 16 bytes per command.
    size_t GetPointerSize() override;

    // The microcode the list is written for; decides its end command. A
    // stored byte of 0x80 or more reads as a negative number.
    UcodeHandlers UCode = ucode_f3dex2;
    std::vector<Gfx> Instructions;
    // Zero-terminated texts the commands point to, each allocated with malloc.
    std::vector<char*> Strings;

    // The bytes of the list's own data from `address` on: the rest of one of
    // its texts, its zero included; 0 when the address lies in none. Texts
    // count from the last GetPointer on, at the length they had then.
    size_t OwnBytesAt(const void* address) const;

    // The display-list resource whose commands hold `command`, or null (a
    // list a game built in its own memory). Only lists whose commands were
    // handed out (GetPointer) and that are still alive are known. Any thread
    // may register and forget lists; the frame thread asks.
    static DisplayList* Holding(const F3DGfx* command);

private:
    // The commands as last registered, so that a list is registered again
    // only when they moved.
    const Gfx* mRegistered = nullptr;
    const Gfx* mRegisteredEnd = nullptr;
    // The texts as last handed out, in address order, so that a list of
    // many texts answers OwnBytesAt by a binary search.
    struct OwnText {
        const char* begin;
        size_t length;
    };
    std::vector<OwnText> mTexts;
    const char* const* mTextsOf = nullptr;
    size_t mTextsCount = 0;
};

// Reads a binary display list: the microcode byte, padding to a multiple of 8
// in the file, then 32-bit word pairs up to and including the end command.
// The commands that carry a hash or payload in the following pair take it
// along unexamined. A list that ends before its end command is refused.
class QNZ_API ResourceFactoryBinaryDisplayListV0 : public Vorn::ResourceFactoryBinary {
public:
    std::shared_ptr<Vorn::IResource> ReadResource(std::shared_ptr<Vorn::File> file,
                                                  std::shared_ptr<Vorn::ResourceInitData> initData) override;
    // The commands reserved for every word pair of the body.
    uint64_t MadeSize(const Vorn::File& file) const override;
};

} // namespace Fast
