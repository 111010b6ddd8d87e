/*
 * Reads binary display lists and lets an address be traced back to the list that owns it.
 * ReadResource collects commands up to the end command of the list's microcode. GetPointer hands
 * them out and, when the list's storage has changed, renews its sorted index of texts and its
 * entry in a registry shared by all threads. Holding searches that registry for a command's list,
 * and OwnBytesAt searches the text index, so both know a list only as its last GetPointer call
 * left it. The destructor takes the entry out again.
 */
#include "vorn/fast/resource/DisplayList.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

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

// Size of a command in the file, two 32-bit words. In memory it takes sizeof(Gfx), so the two
// sizes must not be mixed.
constexpr uint64_t kPairSize = 8;

// Where the commands of every live display-list resource lie, by their first
// command. The frame thread asks for every address a command resolves, so it
// reads a copy of its own, taken again only when a list came or went.
struct ListRegistry {
    struct Span {
        // One past the last command.
        const F3DGfx* end;
        DisplayList* list;
    };
    std::mutex mutex;
    std::map<const F3DGfx*, Span> spans;
    // Starts at 1 while a thread's copy starts at version 0, so the first lookup on each thread
    // takes a copy.
    std::atomic<uint64_t> version{1};

    static ListRegistry& Get() {
        // Never destroyed: resources may outlive the statics at exit.
        static auto* registry = new ListRegistry;
        return *registry;
    }
    // The map and the version change under the same lock, so whoever holds the mutex sees a
    // version that matches the map.
    void Add(const F3DGfx* begin, const F3DGfx* end, DisplayList* list) {
        const std::lock_guard lock(mutex);
        spans[begin] = {end, list};
        version.fetch_add(1, std::memory_order_release);
    }
    void Remove(const F3DGfx* begin, DisplayList* list) {
        const std::lock_guard lock(mutex);
        const auto found = spans.find(begin);
        // Once this list's old storage is freed, another list may get the same address and
        // register it. The owner test keeps that newer entry from being erased.
        if (found != spans.end() && found->second.list == list) {
            spans.erase(found);
            version.fetch_add(1, std::memory_order_release);
        }
    }
};

struct SpanCopy {
    const F3DGfx* begin;
    const F3DGfx* end;
    DisplayList* list;
};
thread_local std::vector<SpanCopy> tSpans;
thread_local uint64_t tSpansVersion = 0;

} // namespace

// Counts the bytes from the address to the end of the text that holds it, its closing zero
// included; 0 means that none of this list's texts holds it.
size_t DisplayList::OwnBytesAt(const void* address) const {
    const auto* at = static_cast<const char*>(address);
    // Texts never overlap, so the one that can hold the address is the last
    // that starts at or before it.
    const auto after = std::upper_bound(mTexts.begin(), mTexts.end(), at,
                                        [](const char* a, const OwnText& text) { return a < text.begin; });
    if (after == mTexts.begin()) {
        return 0;
    }
    const OwnText& text = *(after - 1);
    // For the text "abcd" an address at the c gives 4 + 1 - 2 = 3, the closing zero itself gives
    // 1, and the byte after it gives 0.
    return at <= text.begin + text.length ? static_cast<size_t>(text.begin + text.length + 1 - at) : 0;
}

DisplayList* DisplayList::Holding(const F3DGfx* command) {
    if (command == nullptr) {
        return nullptr;
    }
    ListRegistry& registry = ListRegistry::Get();
    // While no list came or went, this one atomic load is the whole cost and the mutex is not
    // touched.
    if (const uint64_t version = registry.version.load(std::memory_order_acquire); version != tSpansVersion) {
        const std::lock_guard lock(registry.mutex);
        tSpans.clear();
        // The map runs in order of first command, which leaves the copy sorted as the binary
        // search below needs.
        for (const auto& [begin, span] : registry.spans) {
            tSpans.push_back({begin, span.end, span.list});
        }
        // Read again under the lock, because a list may have come or gone since the first load and
        // the copy already includes it. The mutex gives the ordering, so a relaxed load is enough.
        tSpansVersion = registry.version.load(std::memory_order_relaxed);
    }
    const auto after = std::upper_bound(tSpans.begin(), tSpans.end(), command,
                                        [](const F3DGfx* c, const SpanCopy& span) { return c < span.begin; });
    if (after == tSpans.begin()) {
        return nullptr;
    }
    // The last list that starts at or before the command is the only candidate, as lists do not
    // overlap. It may still end earlier: an address in the gap between two lists belongs to
    // neither.
    const SpanCopy& span = *(after - 1);
    return command < span.end ? span.list : nullptr;
}

// The result is signed, so 0xB8 comes back as -72. Cast it to uint8_t before comparing it with a
// command's top byte, as ReadResource does.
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
    // Removed by the address it was registered under, since Instructions may have moved after the
    // last GetPointer call.
    if (mRegistered != nullptr) {
        ListRegistry::Get().Remove(mRegistered, this);
    }
    for (char* text : Strings) {
        // The texts are malloc blocks, such as the strdup copies of the XML reader, so they need
        // free and not delete.
        free(text);
    }
}

// Call this again after adding commands or texts: growth can move either vector, and a changed
// address or size is what triggers the renewal.
Gfx* DisplayList::GetPointer() {
    // The texts' lengths as the reader made them: what a command writes into
    // a text (a read-back) never reaches its zero, so each stays a text.
    if (mTextsOf != Strings.data() || mTextsCount != Strings.size()) {
        mTexts.clear();
        mTexts.reserve(Strings.size());
        for (const char* text : Strings) {
            mTexts.push_back({text, std::strlen(text)});
        }
        std::sort(mTexts.begin(), mTexts.end(), [](const OwnText& a, const OwnText& b) { return a.begin < b.begin; });
        mTextsOf = Strings.data();
        mTextsCount = Strings.size();
    }
    Gfx* commands = Instructions.data();
    if (commands != mRegistered || commands + Instructions.size() != mRegisteredEnd) {
        ListRegistry& registry = ListRegistry::Get();
        // The registry is keyed by the first command, so the old key has to go before the moved
        // list is entered. A list without storage is not entered at all.
        if (mRegistered != nullptr) {
            registry.Remove(mRegistered, this);
        }
        if (commands != nullptr) {
            registry.Add(commands, commands + Instructions.size(), this);
        }
        mRegistered = commands;
        mRegisteredEnd = commands + Instructions.size();
    }
    return commands;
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
    // Commands begin at a multiple of 8: with the position at 1 after the microcode byte, seven
    // filler bytes are skipped.
    while (reader->GetBaseAddress() % 8 != 0) {
        reader->ReadInt8();
    }

    const uint8_t endOpcode = static_cast<uint8_t>(GetEndOpcodeByUCode(list->UCode));
    // At most every pair left in the file, so a list never reserves more than its file.
    list->Instructions.reserve(BytesLeft(*file, *reader) / kPairSize);
    while (true) {
        // Without its end command a list would let the interpreter run past its last entry, so the
        // whole list is refused. The null result does not depend on whether the line is logged.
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
        // The second pair is data, so it is stored here without an opcode test. A hash word such
        // as 0xDF001234 would otherwise pass for the end command of an F3DEX2 list and cut it
        // short.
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
        // Tested after the push, so the stored list includes its end command.
        if (opcode == endOpcode) {
            break;
        }
    }
    return list;
}

// An upper bound that counts each whole pair after the body offset: 88 bytes with an offset of 64
// leave 24, hence 3 commands. A missing buffer or one no longer than the offset gives 0, where the
// unsigned subtraction could wrap.
uint64_t ResourceFactoryBinaryDisplayListV0::MadeSize(const Vorn::File& file) const {
    const uint64_t size = file.Buffer != nullptr ? file.Buffer->size() : 0;
    return (size > file.BodyOffset ? size - file.BodyOffset : 0) / kPairSize * sizeof(Gfx);
}

} // namespace Fast
