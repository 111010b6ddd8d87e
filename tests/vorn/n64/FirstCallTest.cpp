// A game thread's first call into the runtime may be any SDK call, a log line
// or the input read: whichever it is, the thread comes out of it with the
// runtime's alternate signal stack, so that its stack overflow is reported.
// (The crash itself, in a child process: CrashProcessReport.)
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "support/SignalStack.h"
#include "vorn/bridge/LogBridge.h"
#include "vorn/n64/Os.h"

namespace {

struct FirstCall {
    const char* name;
    std::function<void()> call;
};

OSMesgQueue gQueue{};
OSMesg gMessages[2]{};
OSContStatus gStatus[4]{};
uint8_t gBlock[kEepromBlockSize]{};
uint8_t gDmaTarget[8]{};
// A block past the chip's end: the EEPROM calls refuse it before any file.
constexpr uint8_t kOutsideTheChip = 255;

// Every call of the SDK that the runtime exports, in the header's order, with
// arguments each one takes without effects beyond the process's own state.
std::vector<FirstCall> Calls() {
    return {
        {"osCreateMesgQueue", [] { osCreateMesgQueue(&gQueue, gMessages, 2); }},
        {"osSendMesg", [] { osSendMesg(&gQueue, nullptr, 0); }},
        {"osJamMesg", [] { osJamMesg(&gQueue, nullptr, 0); }},
        {"osRecvMesg", [] { osRecvMesg(&gQueue, nullptr, 0); }},
        {"osSetEventMesg", [] { osSetEventMesg(OS_NUM_EVENTS, &gQueue, nullptr); }},
        {"osViSetEvent", [] { osViSetEvent(nullptr, nullptr, 1); }},
        {"osCreateViManager", [] { osCreateViManager(254); }},
        {"osGetCount", [] { osGetCount(); }},
        {"osGetTime", [] { osGetTime(); }},
        {"osSetTime", [] { osSetTime(osGetTime()); }},
        {"osEepromProbe", [] { osEepromProbe(nullptr); }},
        {"osEepromLongRead", [] { osEepromLongRead(nullptr, kOutsideTheChip, gBlock, kEepromBlockSize); }},
        {"osEepromLongWrite", [] { osEepromLongWrite(nullptr, kOutsideTheChip, gBlock, kEepromBlockSize); }},
        {"osEepromRead", [] { osEepromRead(nullptr, kOutsideTheChip, gBlock); }},
        {"osEepromWrite", [] { osEepromWrite(nullptr, kOutsideTheChip, gBlock); }},
        {"osPiStartDma", [] { osPiStartDma(nullptr, 0, 0, 0, gDmaTarget, 0, nullptr); }},
        {"AudioDma_Clamp", [] { AudioDma_Clamp(gDmaTarget, sizeof(gDmaTarget)); }},
        {"AudioDma_Register", [] { AudioDma_Register(gDmaTarget, sizeof(gDmaTarget)); }},
        {"AudioDma_Clear", [] { AudioDma_Clear(); }},
        {"osVirtualToPhysical", [] { osVirtualToPhysical(gDmaTarget); }},
        {"osContInit", [] { osContInit(nullptr, nullptr, gStatus); }},
        {"osContGetReadData", [] { osContGetReadData(nullptr); }},
        {"osMotorInit", [] { osMotorInit(nullptr, nullptr, 0); }},
        {"__osMotorAccess", [] { __osMotorAccess(nullptr, 0); }},
        {"osCreatePiManager", [] { osCreatePiManager(150, nullptr, nullptr, 0); }},
        {"osInvalDCache", [] { osInvalDCache(gDmaTarget, 8); }},
        {"osInvalICache", [] { osInvalICache(gDmaTarget, 8); }},
        {"osMapTLB", [] { osMapTLB(0, 0, nullptr, 0, 0, 0); }},
        {"osViBlack", [] { osViBlack(0); }},
        {"osViSetMode", [] { osViSetMode(nullptr); }},
        {"osViSetSpecialFeatures", [] { osViSetSpecialFeatures(0); }},
        {"osViSetXScale", [] { osViSetXScale(1.0f); }},
        {"osViSetYScale", [] { osViSetYScale(1.0f); }},
        {"osViSwapBuffer", [] { osViSwapBuffer(nullptr); }},
        {"osWritebackDCache", [] { osWritebackDCache(gDmaTarget, 8); }},
        {"osWritebackDCacheAll", [] { osWritebackDCacheAll(); }},
        {"osAiGetLength", [] { osAiGetLength(); }},
        {"osAiSetNextBuffer", [] { osAiSetNextBuffer(nullptr, 0); }},
        {"osCartRomInit", [] { osCartRomInit(); }},
        {"osContStartReadData", [] { osContStartReadData(nullptr); }},
        {"osEPiStartDma", [] { osEPiStartDma(nullptr, nullptr, 0); }},
        {"osPiReadIo", [] { osPiReadIo(0, nullptr); }},
        {"osPiWriteIo", [] { osPiWriteIo(0, 0); }},
        {"osSetTimer", [] { osSetTimer(nullptr, 0, 0, nullptr, nullptr); }},
        {"osViGetCurrentFramebuffer", [] { osViGetCurrentFramebuffer(); }},
        {"osViGetNextFramebuffer", [] { osViGetNextFramebuffer(); }},
        {"qnzlog", [] { qnzlog(__FILE__, __LINE__, 0, "first call"); }},
        {"qnzprintf", [] { qnzprintf(__FILE__, __LINE__, 0, "first call %d", 1); }},
    };
}

TEST(FirstCall, EveryOsLogAndInputCallGivesItsThreadTheRuntimesSignalStack) {
    const size_t expected = RuntimeSignalStackSize();
    ASSERT_GT(expected, 0u);
    for (const FirstCall& first : Calls()) {
        size_t size = 0;
        std::thread([&] {
            // as a thread starts outside the sanitizers: with no signal stack
            stack_t none{};
            none.ss_flags = SS_DISABLE;
            sigaltstack(&none, nullptr);
            first.call();
            size = CurrentSignalStackSize();
        }).join();
        EXPECT_EQ(size, expected) << first.name << " left its thread without the runtime's signal stack";
    }
}

} // namespace
