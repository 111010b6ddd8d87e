#pragma once

#include <cstdint>

#include "vorn/Export.h"

// The path hash that names resources in archives, display lists and the
// exported resource functions: CRC-64 with the ECMA-182 polynomial
// (0x42F0E1EBA9EA3693, not reflected), register starting at all ones and no
// final inversion. Bytes are hashed as written, so case and separators count.
// The empty text hashes to 0xFFFFFFFFFFFFFFFF.
QNZ_API uint64_t CRC64(const char* text);

// CRC-64/WE over `length` bytes: register starts at all ones, result inverted.
QNZ_API uint64_t crc64(const void* data, uint32_t length);

// Continues a CRC-64/WE: the register starts at `crc` as given (not inverted
// first) and the result is inverted, so update_crc64(d, n, ~0ull) == crc64(d, n).
QNZ_API uint64_t update_crc64(const void* data, uint32_t length, uint64_t crc);
