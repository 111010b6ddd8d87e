#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorn/Export.h"

// What a frame's content (its display lists and the resources they load)
// can make the runtime log. A list that loops repeats its commands millions
// of times a frame, and a porter's mistake (a missing texture, an unknown
// resource type) repeats every frame: each such line is written once while
// consecutive frames repeat it, and once within a frame, followed at the
// frame's end by one line with the count of its repeats. A line is told
// apart by its kind (one bit) and a key (a path, an opcode; none for most).
//
// The runtime core keeps the gate; whoever draws frames (the interpreter)
// owns a ContentLineGate per window, ends its frames with NextFrame and
// answers FirstContentLine through SetContentLineSource.
namespace Vorn {

// The kinds the resource system writes. The interpreter's kinds take the
// bits below these (vorn/fast/FrameLimits.h).
constexpr uint64_t kContentLineResourceType = uint64_t{1} << 19; // no factory for a resource type
constexpr uint64_t kContentLineResourceFile = uint64_t{1} << 20; // a resource file that fails
constexpr uint64_t kContentLineResourceXml = uint64_t{1} << 21;  // an XML resource that fails

// Distinct lines one frame records: a port's faults are a handful of files
// and commands, and a list repeats the same few; past 256 a frame's further
// new lines are counted, not written, so content cannot fill the log. Once
// a frame passes it, or the lines written within the last 256 frames reach
// it, new lines are counted, not written, until a frame makes no new line
// but those of the frame before: content whose lines come and go (new ones
// every frame, lines that come back every few frames) writes about the
// limit once.
constexpr size_t kMaxContentLinesPerFrame = 256;

// The lines of one drawer's frames. Safe to call from any thread (the
// resource loader's workers log too); the frame thread calls NextFrame.
class QNZ_API ContentLineGate {
public:
    // kindNames[i] names the lines of kind bit i in the count line; a kind
    // past the table is no frame's and always written.
    explicit ContentLineGate(std::span<const char* const> kindNames);
    ~ContentLineGate();
    ContentLineGate(const ContentLineGate&) = delete;
    ContentLineGate& operator=(const ContentLineGate&) = delete;

    // True when the line of the kind and key should be written: neither
    // this frame nor the one before had it. Otherwise counts a repeat.
    bool First(uint64_t kind, uint64_t key = 0);
    // Ends a frame: for each kind whose line this frame wrote and which
    // repeated, one line with the count; this frame becomes the one before.
    void NextFrame();
    // Forgets both frames, as a fresh drawer has them.
    void Reset();

private:
    struct State;
    std::span<const char* const> mKindNames;
    State* mState;
};

// The key of a line told apart by a text (a path, a name).
QNZ_API uint64_t ContentLineKey(std::string_view text);

// Answers whether the line of a kind and key is the first of the current
// frames; set by the drawer whose frames are current.
using ContentLineSource = bool (*)(uint64_t kind, uint64_t key);
QNZ_API void SetContentLineSource(ContentLineSource source);

// The current source's answer; true without a source (the line is then no
// frame's, and is written).
QNZ_API bool FirstContentLine(uint64_t kind, uint64_t key = 0);
inline bool FirstContentLine(uint64_t kind, std::string_view text) {
    return FirstContentLine(kind, ContentLineKey(text));
}

} // namespace Vorn
