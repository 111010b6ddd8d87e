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
    // Each line is written once while consecutive frames repeat it, so
    // content whose lines come and go (more distinct ones than a frame
    // records, lines that come back every other frame or every few, textures
    // churned through a cache) would write them again and again. Once the
    // lines written within the last kWindowFrames frames reach the limit, or
    // a frame has more new lines than it can record, the gate goes quiet:
    // new lines are counted, not written, until a frame makes no new line
    // but those the frame before held. A new line of a quiet frame is held
    // apart, not taken into the frame's lines, so that once the quiet ends
    // it is written as new.
    static constexpr size_t kWindowFrames = 256;
    std::array<uint32_t, kWindowFrames> writtenInFrame{}; // lines written, by frame, a ring
    size_t frameIndex = 0;
    uint64_t writtenInWindow = 0;
    uint32_t writtenNow = 0;                 // lines written this frame
    bool overflowed = false;                 // this frame had a new line it found no room for
    bool fresh = false;                      // this quiet frame had a line the frame before did not hold
    bool quiet = false;                      // the quiet goes on in this frame
    std::unordered_set<uint64_t> held;       // a quiet frame's new lines, up to the limit
    std::unordered_set<uint64_t> heldBefore; // the frame before's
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
        if (!mState->heldBefore.contains(id)) {
            mState->fresh = true;
        }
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
    mState->writtenNow++;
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
    State& state = *mState;
    state.writtenInWindow += state.writtenNow;
    state.frameIndex = (state.frameIndex + 1) % State::kWindowFrames;
    state.writtenInWindow -= state.writtenInFrame[state.frameIndex];
    state.writtenInFrame[state.frameIndex] = state.writtenNow;
    state.writtenNow = 0;
    if (state.quiet) {
        state.quiet = state.overflowed || state.fresh;
    } else if (state.overflowed || state.writtenInWindow >= kMaxContentLinesPerFrame) {
        SPDLOG_WARN("content made {} or more distinct lines within its last frames; new ones are counted, not "
                    "written, until its frames repeat",
                    kMaxContentLinesPerFrame);
        state.quiet = true;
        state.writtenInFrame.fill(0);
        state.writtenInWindow = 0;
    }
    mState->overflowed = false;
    mState->fresh = false;
    std::swap(mState->heldBefore, mState->held);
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
    mState->fresh = false;
    mState->writtenInFrame.fill(0);
    mState->writtenInWindow = 0;
    mState->writtenNow = 0;
    mState->held.clear();
    mState->heldBefore.clear();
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
