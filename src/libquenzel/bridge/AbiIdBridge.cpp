#include "vorn/AbiId.h"

#include "vorn/AbiId.gen.h"

extern "C" const char* QNZ_GetAbiId(void) {
    static constexpr char kAbiId[] = QNZ_ABI_ID;
    return kAbiId;
}
