#include "vorn/fast/resource/DisplayList.h"

#include <cstdlib>

#include <spdlog/spdlog.h>

#include "fast/resource/ReaderBounds.h"
#include "vorn/fast/FrameLimits.h"

namespace Fast {

namespace {

// Commands whose following word pair carries their hash or payload.
bool TakesSecondPair(uint8_t opcode) {
    switch (opcode) {
    case 0x20: // G_SETTIMG_KVA_HASH
    case 0x31: // G_DL_KVA_HASH
    case 0x32: // G_VTX_KVA_HASH
    case 0x33: // G_MARKER
    case 0x35: // G_BRANCH_Z_KVA
    case 0x36: // G_MTX_KVA
    case 0x42: // KVA_G_MOVEMEM_HASH
        return true;
    default:
        return false;
    }
}

constexpr uint64_t kPairSize = 8;

} // namespace

int8_t GetEndOpcodeByUCode(UcodeHandlers ucode) {
    switch (ucode) {
    case ucode_f3d:
    case ucode_f3d_alt:
    case ucode_f3dex:
    case ucode_f3dex_alt:
        return static_cast<int8_t>(0xB8);
    case ucode_f3dex2:
    case ucode_s2dex:
        return static_cast<int8_t>(0xDF);
    default:
        return static_cast<int8_t>(0xFF);
    }
}

DisplayList::DisplayList() : Resource(std::make_shared<Vorn::ResourceInitData>()) {}

DisplayList::~DisplayList() {
    for (char* text : Strings) {
        free(text);
    }
}

Gfx* DisplayList::GetPointer() {
    return Instructions.data();
}

size_t DisplayList::GetPointerSize() {
    return Instructions.size() * sizeof(Gfx);
}

std::shared_ptr<Vorn::IResource>
ResourceFactoryBinaryDisplayListV0::ReadResource(std::shared_ptr<Vorn::File> file,
                                                 std::shared_ptr<Vorn::ResourceInitData> initData) {
    if (!FileHasValidFormatAndReader(file, initData)) {
        return nullptr;
    }
    auto list = std::make_shared<DisplayList>(initData);
    auto reader = std::get<std::shared_ptr<Vorn::BinaryReader>>(file->Reader);

    list->UCode = static_cast<UcodeHandlers>(static_cast<int32_t>(reader->ReadInt8()));
    while (reader->GetBaseAddress() % 8 != 0) {
        reader->ReadInt8();
    }

    const uint8_t endOpcode = static_cast<uint8_t>(GetEndOpcodeByUCode(list->UCode));
    // At most every pair left in the file, so a list never reserves more than its file.
    list->Instructions.reserve(BytesLeft(*file, *reader) / kPairSize);
    while (true) {
        if (BytesLeft(*file, *reader) < kPairSize) {
            if (FirstListFault(kListFaultResourceFile, initData->Path)) {
                SPDLOG_ERROR("Display list {} ends before its end command", initData->Path);
            }
            return nullptr;
        }
        const uint32_t w0 = reader->ReadUInt32();
        const uint32_t w1 = reader->ReadUInt32();
        list->Instructions.push_back({w0, w1});
        const uint8_t opcode = static_cast<uint8_t>(w0 >> 24);
        if (TakesSecondPair(opcode)) {
            if (BytesLeft(*file, *reader) < kPairSize) {
                if (FirstListFault(kListFaultResourceFile, initData->Path)) {
                    SPDLOG_ERROR("Display list {} ends inside a two-command form", initData->Path);
                }
                return nullptr;
            }
            const uint32_t h0 = reader->ReadUInt32();
            const uint32_t h1 = reader->ReadUInt32();
            list->Instructions.push_back({h0, h1});
        }
        if (opcode == endOpcode) {
            break;
        }
    }
    return list;
}

} // namespace Fast
