#pragma once

#include "vorn/Export.h"

// The identifier of this runtime build: 40 lower-case hex digits, a hyphen and
// 12 more. The pointer is constant and lives as long as the library; plug-ins
// record the identifier they were built against (QNZ_ABI_ID from the
// generated header) and the host compares the two as strings.
QNZ_C_API const char* QNZ_GetAbiId(void);
