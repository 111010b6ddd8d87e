#include "vorn/n64/Os.h"

#include "vorn/n64/RetraceManager.h"

#include <mutex>

#include <SDL2/SDL.h>
#include <spdlog/spdlog.h>

#include "platform/crash/ExceptionFilter.h"

__OSEventState __osEventStateTab[OS_NUM_EVENTS] = {};

namespace {

// The retrace timer posts from SDL's timer thread into a queue the game thread
// reads, and the engine's record has no room for a lock of its own, so one lock
// guards every queue and the event table. It is held for a few instructions a call.
std::mutex sQueueMutex;

constexpr uint32_t kRetraceIntervalMs = 16;

struct RetraceState {
    std::mutex mutex;
    SDL_TimerID timer = 0;
};
RetraceState sRetrace;

bool IsUsable(const OSMesgQueue* mq) {
    // A queue that osCreateMesgQueue never set up must not divide by zero or index
    // outside its array.
    return mq != nullptr && mq->msg != nullptr && mq->msgCount > 0 && mq->validCount >= 0 &&
           mq->validCount <= mq->msgCount && mq->first >= 0 && mq->first < mq->msgCount;
}

// The slot `ahead` places after the first message. Both terms stay below the
// capacity, but their sum passes 2^31 for a queue of more than 2^30 slots.
int32_t Slot(const OSMesgQueue& mq, int32_t ahead) {
    return static_cast<int32_t>((static_cast<int64_t>(mq.first) + ahead) % mq.msgCount);
}

int32_t SendLocked(OSMesgQueue* mq, OSMesg msg) {
    if (!IsUsable(mq) || mq->validCount >= mq->msgCount) {
        return -1;
    }
    mq->msg[Slot(*mq, mq->validCount)] = msg;
    mq->validCount++;
    return 0;
}

} // namespace

extern "C" {

// Any call may be a game thread's first into the runtime: each prepares the
// thread for crash reports (its stack overflow included).

void osCreateMesgQueue(OSMesgQueue* mq, OSMesg* msg, int32_t count) {
    Platform::PrepareThreadForCrashes();
    if (mq == nullptr) {
        return;
    }
    std::lock_guard lock(sQueueMutex);
    mq->validCount = 0;
    mq->first = 0;
    mq->msgCount = count;
    mq->msg = msg;
}

int32_t osSendMesg(OSMesgQueue* mq, OSMesg msg, int32_t /*flag*/) {
    Platform::PrepareThreadForCrashes();
    std::lock_guard lock(sQueueMutex);
    return SendLocked(mq, msg);
}

int32_t osJamMesg(OSMesgQueue* mq, OSMesg msg, int32_t /*flag*/) {
    Platform::PrepareThreadForCrashes();
    std::lock_guard lock(sQueueMutex);
    if (!IsUsable(mq) || mq->validCount >= mq->msgCount) {
        return -1;
    }
    mq->first = Slot(*mq, mq->msgCount - 1);
    mq->msg[mq->first] = msg;
    mq->validCount++;
    return 0;
}

int32_t osRecvMesg(OSMesgQueue* mq, OSMesg* msg, int32_t /*flag*/) {
    Platform::PrepareThreadForCrashes();
    std::lock_guard lock(sQueueMutex);
    if (!IsUsable(mq) || mq->validCount == 0) {
        return -1;
    }
    if (msg != nullptr) {
        *msg = mq->msg[mq->first];
    }
    mq->first = Slot(*mq, 1);
    mq->validCount--;
    return 0;
}

void osSetEventMesg(OSEvent event, OSMesgQueue* mq, OSMesg msg) {
    Platform::PrepareThreadForCrashes();
    if (event >= OS_NUM_EVENTS) {
        SPDLOG_WARN("osSetEventMesg: event {} is not an event number, ignored", event);
        return;
    }
    std::lock_guard lock(sQueueMutex);
    __osEventStateTab[event] = {mq, msg};
}

void osViSetEvent(OSMesgQueue* mq, OSMesg msg, uint32_t /*retraceCount*/) {
    Platform::PrepareThreadForCrashes();
    // One message per timer tick, whatever retrace count the game asks for.
    std::lock_guard lock(sQueueMutex);
    __osEventStateTab[OS_EVENT_VI] = {mq, msg};
}

uint32_t __qnzViCallback(uint32_t interval, void* /*param*/) {
    Platform::PrepareThreadForCrashes();
    // The timer thread is SDL's; the runtime can only reach it from its callback.
    Platform::PrepareThreadForCrashes();
    std::lock_guard lock(sQueueMutex);
    const __OSEventState& retrace = __osEventStateTab[OS_EVENT_VI];
    if (retrace.messageQueue != nullptr) {
        SendLocked(retrace.messageQueue, retrace.message);
    }
    return interval;
}

void osCreateViManager(OSPri /*pri*/) {
    Platform::PrepareThreadForCrashes();
    // Both engines of the process boot their games, and each game starts its own
    // manager; a second timer would post every retrace twice.
    std::lock_guard lock(sRetrace.mutex);
    if (sRetrace.timer != 0) {
        return;
    }
    sRetrace.timer = SDL_AddTimer(kRetraceIntervalMs, __qnzViCallback, nullptr);
    if (sRetrace.timer == 0) {
        SPDLOG_ERROR("Failed to start the retrace timer: {}", SDL_GetError());
    }
}

} // extern "C"

namespace Vorn {

void StopRetraceManager() {
    {
        std::lock_guard lock(sRetrace.mutex);
        if (sRetrace.timer != 0) {
            SDL_RemoveTimer(sRetrace.timer);
            sRetrace.timer = 0;
        }
    }
    // SDL_RemoveTimer does not wait for a tick already running; the tick holds
    // the queue lock while it posts, so clearing the entry under that lock
    // leaves it nothing to post into.
    std::lock_guard lock(sQueueMutex);
    __osEventStateTab[OS_EVENT_VI] = {};
}

} // namespace Vorn
