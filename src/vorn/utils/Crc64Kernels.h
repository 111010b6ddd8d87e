#pragma once

#include <cstddef>
#include <cstdint>

// The two ways the path hash runs over bytes, reachable one by one so that
// they can be checked against each other. Both take the register as it stands
// and return it after `length` bytes, with no inversion either side.
namespace Vorn::Crc64Kernels {

// Table-driven (slicing-by-16); every processor.
uint64_t Table(uint64_t reg, const unsigned char* data, size_t length);

// Folds 16-byte blocks with carry-less multiplies, finishing with the tables;
// legacy SSE encoding. Only to be called when FoldingAvailable() is true.
uint64_t Folded(uint64_t reg, const unsigned char* data, size_t length);
bool FoldingAvailable();

// The same folding in the VEX encoding, immune to vector state that wider
// code left dirty; the hash uses it where VexFoldingAvailable() is true.
uint64_t FoldedVex(uint64_t reg, const unsigned char* data, size_t length);
bool VexFoldingAvailable();

} // namespace Vorn::Crc64Kernels
