#include "vorn/n64/Os.h"

#include "platform/crash/ExceptionFilter.h"

// Calls whose work only matters on the console (caches, TLB, video registers,
// the PI manager thread) or that nothing in a PC port reads back.

extern "C" {

// Any call may be a game thread's first into the runtime: each prepares the
// thread for crash reports (its stack overflow included).

uintptr_t osVirtualToPhysical(void* address) {
    Platform::PrepareThreadForCrashes();
    return reinterpret_cast<uintptr_t>(address);
}

void osCreatePiManager(OSPri, OSMesgQueue*, OSMesg*, int32_t) {
    Platform::PrepareThreadForCrashes();
}
void osInvalDCache(void*, int32_t) {
    Platform::PrepareThreadForCrashes();
}
void osInvalICache(void*, int32_t) {
    Platform::PrepareThreadForCrashes();
}
void osMapTLB(int32_t, uint32_t, void*, uint32_t, uint32_t, int32_t) {
    Platform::PrepareThreadForCrashes();
}
void osViBlack(uint8_t) {
    Platform::PrepareThreadForCrashes();
}
void osViSetMode(OSViMode*) {
    Platform::PrepareThreadForCrashes();
}
void osViSetSpecialFeatures(uint32_t) {
    Platform::PrepareThreadForCrashes();
}
void osViSetXScale(float) {
    Platform::PrepareThreadForCrashes();
}
void osViSetYScale(float) {
    Platform::PrepareThreadForCrashes();
}
void osViSwapBuffer(void*) {
    Platform::PrepareThreadForCrashes();
}
void osWritebackDCache(void*, int32_t) {
    Platform::PrepareThreadForCrashes();
}
void osWritebackDCacheAll(void) {
    Platform::PrepareThreadForCrashes();
}

uint32_t osAiGetLength(void) {
    Platform::PrepareThreadForCrashes();
    return 0;
}

int32_t osAiSetNextBuffer(void*, uint32_t) {
    Platform::PrepareThreadForCrashes();
    return 0;
}

OSPiHandle* osCartRomInit(void) {
    Platform::PrepareThreadForCrashes();
    return nullptr;
}

int32_t osContStartReadData(OSMesgQueue*) {
    Platform::PrepareThreadForCrashes();
    return 0;
}

int32_t osEPiStartDma(OSPiHandle*, OSIoMesg*, int32_t) {
    Platform::PrepareThreadForCrashes();
    return 0;
}

int32_t osPiReadIo(uint32_t, uint32_t*) {
    Platform::PrepareThreadForCrashes();
    return 0;
}

int32_t osPiWriteIo(uint32_t, uint32_t) {
    Platform::PrepareThreadForCrashes();
    return 0;
}

int32_t osSetTimer(OSTimer*, OSTime, OSTime, OSMesgQueue*, OSMesg) {
    Platform::PrepareThreadForCrashes();
    return 0;
}

void* osViGetCurrentFramebuffer(void) {
    Platform::PrepareThreadForCrashes();
    return nullptr;
}

void* osViGetNextFramebuffer(void) {
    Platform::PrepareThreadForCrashes();
    return nullptr;
}

} // extern "C"
