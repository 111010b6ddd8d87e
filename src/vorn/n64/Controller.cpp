#include "vorn/n64/Os.h"

#include "platform/crash/ExceptionFilter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/Controller.h"
#include "vorn/controller/controldevice/controller/ControllerRumble.h"

uint8_t __osMaxControllers = 4;

namespace {

// The deck always has four ports and fills four records.
constexpr uint8_t kPortCount = 4;

} // namespace

extern "C" {

// Any call may be a game thread's first into the runtime: each prepares the
// thread for crash reports (its stack overflow included).

int32_t osContInit(OSMesgQueue* /*mq*/, uint8_t* bitpattern, OSContStatus* status) {
    Platform::PrepareThreadForCrashes();
    // The deck keeps the pointer to the controller bits.
    if (bitpattern == nullptr) {
        return -1;
    }
    *bitpattern = 0;
    if (status != nullptr) {
        status[0].status |= 1;
    }
    const auto deck = Vorn::ActiveControlDeck();
    if (!deck) {
        SPDLOG_ERROR("osContInit: no control deck");
        return -1;
    }
    deck->Init(bitpattern);
    return 0;
}

void osContGetReadData(OSContPad* pad) {
    Platform::PrepareThreadForCrashes();
    if (pad == nullptr) {
        return;
    }
    // The game may raise __osMaxControllers, but the array it passes holds four records.
    std::memset(pad, 0, sizeof(OSContPad) * std::min(__osMaxControllers, kPortCount));
    const auto deck = Vorn::ActiveControlDeck();
    if (!deck) {
        static std::atomic<bool> sReported = false;
        if (!sReported.exchange(true)) {
            SPDLOG_ERROR("osContGetReadData: no control deck, the pads stay empty");
        }
        return;
    }
    deck->WriteToPad(pad);
}

int32_t osMotorInit(OSMesgQueue* /*mq*/, OSPfs* pfs, int32_t channel) {
    Platform::PrepareThreadForCrashes();
    if (pfs == nullptr) {
        return -1;
    }
    pfs->channel = channel;
    return 0;
}

int32_t __osMotorAccess(OSPfs* pfs, int32_t flag) {
    Platform::PrepareThreadForCrashes();
    if (pfs == nullptr) {
        return -1;
    }
    const auto port = static_cast<uint8_t>(pfs->channel & 0xFF);
    if (port >= kPortCount) {
        SPDLOG_ERROR("__osMotorAccess: port {} does not exist", port);
        return -1;
    }
    const auto deck = Vorn::ActiveControlDeck();
    const auto controller = deck ? deck->GetControllerByPort(port) : nullptr;
    const auto rumble = controller ? controller->GetRumble() : nullptr;
    if (!rumble) {
        SPDLOG_ERROR("__osMotorAccess: no controller with rumble on port {}", port);
        return -1;
    }
    if (flag != 0) {
        rumble->StartRumble();
    } else {
        rumble->StopRumble();
    }
    return 0;
}

} // extern "C"
