/*
 * Forwards block and unblock requests, each with the caller's id, to the active context's control
 * deck; without a deck a request is dropped, not kept for later.
 */
#include "vorn/bridge/ControllerBridge.h"

#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "platform/crash/ExceptionFilter.h"

extern "C" void ControllerBlockGameInput(uint16_t inputBlockId) {
    Platform::PrepareThreadForCrashes();
    if (const auto deck = Vorn::ActiveControlDeck()) {
        deck->BlockGameInput(inputBlockId);
    }
}

extern "C" void ControllerUnblockGameInput(uint16_t inputBlockId) {
    Platform::PrepareThreadForCrashes();
    if (const auto deck = Vorn::ActiveControlDeck()) {
        deck->UnblockGameInput(inputBlockId);
    }
}
