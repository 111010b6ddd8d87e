#include "vorn/n64/Os.h"

// Calls whose work only matters on the console (caches, TLB, video registers,
// the PI manager thread) or that nothing in a PC port reads back.

extern "C" {

uintptr_t osVirtualToPhysical(void* address) {
    return reinterpret_cast<uintptr_t>(address);
}

void osCreatePiManager(OSPri, OSMesgQueue*, OSMesg*, int32_t) {}
void osInvalDCache(void*, int32_t) {}
void osInvalICache(void*, int32_t) {}
void osMapTLB(int32_t, uint32_t, void*, uint32_t, uint32_t, int32_t) {}
void osViBlack(uint8_t) {}
void osViSetMode(OSViMode*) {}
void osViSetSpecialFeatures(uint32_t) {}
void osViSetXScale(float) {}
void osViSetYScale(float) {}
void osViSwapBuffer(void*) {}
void osWritebackDCache(void*, int32_t) {}
void osWritebackDCacheAll(void) {}

uint32_t osAiGetLength(void) {
    return 0;
}

int32_t osAiSetNextBuffer(void*, uint32_t) {
    return 0;
}

OSPiHandle* osCartRomInit(void) {
    return nullptr;
}

int32_t osContStartReadData(OSMesgQueue*) {
    return 0;
}

int32_t osEPiStartDma(OSPiHandle*, OSIoMesg*, int32_t) {
    return 0;
}

int32_t osPiReadIo(uint32_t, uint32_t*) {
    return 0;
}

int32_t osPiWriteIo(uint32_t, uint32_t) {
    return 0;
}

int32_t osSetTimer(OSTimer*, OSTime, OSTime, OSMesgQueue*, OSMesg) {
    return 0;
}

void* osViGetCurrentFramebuffer(void) {
    return nullptr;
}

void* osViGetNextFramebuffer(void) {
    return nullptr;
}

} // extern "C"
