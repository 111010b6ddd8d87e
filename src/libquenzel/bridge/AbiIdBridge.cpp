/*
 * Hands C callers the ABI id; its static storage keeps the pointer valid.
 */
#include "vorn/AbiId.h"

#include "vorn/AbiId.gen.h"
#include "platform/crash/ExceptionFilter.h"

extern "C" const char* QNZ_GetAbiId(void) {
    Platform::PrepareThreadForCrashes();
    static constexpr char kAbiId[] = QNZ_ABI_ID;
    return kAbiId;
}
