#include "vorn/utils/ContentLineGate.h"

#include <array>
#include <atomic>
#include <bit>
#include <functional>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <spdlog/spdlog.h>

namespace Vorn {

namespace {

// A kind and its key as one set entry.
uint64_t LineId(size_t kind, uint64_t key) {
    return (key * 0x9E37'79B9'7F4A'7C15ULL) ^ kind;
}

std::atomic<ContentLineSource> gSource{nullptr};

} // namespace

struct ContentLineGate::State {
    std::mutex mutex;
    std::unordered_set<uint64_t> current;  // lines of this frame, written or not, up to the limit
    std::unordered_set<uint64_t> previous; // the frame before's
    uint64_t written = 0;                  // kinds with a line written this frame
    std::array<uint64_t, 64> repeats{};
    // A frame whose new lines passed the limit had more than it could record,
    // so the next frame would take the unrecorded ones for new: content that
    // makes many distinct lines (or new ones each frame) would write the
    // limit every frame. After such a frame, new lines are counted, not
    // written, until a frame stays within the limit.
    // A new line of a quiet frame is held apart, not taken into the frame's
    // lines, so that once the flood ends it is written as new.
    bool overflowed = false;           // this frame had a new line it found no room for
    bool quiet = false;                // the frame before overflowed
    std::unordered_set<uint64_t> held; // a quiet frame's new lines, up to the limit
};

ContentLineGate::ContentLineGate(std::span<const char* const> kindNames) : mKindNames(kindNames), mState(new State) {}

ContentLineGate::~ContentLineGate() {
    delete mState;
}

bool ContentLineGate::First(uint64_t kind, uint64_t key) {
    const auto index = static_cast<size_t>(std::countr_zero(kind));
    if (index >= mKindNames.size()) {
        return true;
    }
    const uint64_t id = LineId(index, key);
    std::lock_guard lock(mState->mutex);
    const bool seen = mState->current.contains(id) || mState->previous.contains(id);
    if (!seen && mState->quiet) {
        if (mState->held.size() < kMaxContentLinesPerFrame) {
            mState->held.insert(id);
        } else if (!mState->held.contains(id)) {
            mState->overflowed = true;
        }
        mState->repeats[index]++;
        return false;
    }
    const bool room = mState->current.size() < kMaxContentLinesPerFrame;
    if (room) {
        mState->current.insert(id);
    } else if (!seen) {
        mState->overflowed = true;
    }
    if (seen || !room) {
        mState->repeats[index]++;
        return false;
    }
    mState->written |= kind;
    return true;
}

void ContentLineGate::NextFrame() {
    std::lock_guard lock(mState->mutex);
    for (uint64_t written = mState->written; written != 0; written &= written - 1) {
        const auto index = static_cast<size_t>(std::countr_zero(written));
        if (mState->repeats[index] > 0) {
            SPDLOG_WARN("{}: {} more times in that frame, not logged", mKindNames[index], mState->repeats[index]);
        }
    }
    if (mState->overflowed && !mState->quiet) {
        SPDLOG_WARN("content made more than {} distinct lines in that frame; new ones are counted, not written, "
                    "until a frame makes fewer",
                    kMaxContentLinesPerFrame);
    }
    mState->quiet = mState->overflowed;
    mState->overflowed = false;
    mState->held.clear();
    mState->repeats.fill(0);
    mState->written = 0;
    std::swap(mState->previous, mState->current);
    mState->current.clear();
}

void ContentLineGate::Reset() {
    std::lock_guard lock(mState->mutex);
    mState->repeats.fill(0);
    mState->written = 0;
    mState->overflowed = false;
    mState->quiet = false;
    mState->held.clear();
    mState->previous.clear();
    mState->current.clear();
}

uint64_t ContentLineKey(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

void SetContentLineSource(ContentLineSource source) {
    gSource.store(source);
}

bool FirstContentLine(uint64_t kind, uint64_t key) {
    const ContentLineSource source = gSource.load();
    return source == nullptr || source(kind, key);
}

} // namespace Vorn
