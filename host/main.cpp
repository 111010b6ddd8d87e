#include <cstdio>

#include "vorn/AbiId.h"

int main() {
    std::printf("tolvane: runtime %s\n", QNZ_GetAbiId());
    return 0;
}
