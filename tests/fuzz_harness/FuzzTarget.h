#pragma once

// Each fuzz target defines LLVMFuzzerTestOneInput and FuzzSeeds. The same
// source builds a libFuzzer binary (clang, scripts/fuzz), a seed writer for
// it, and a replay program that CTest runs briefly in every build.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Inputs the fuzzer starts from: well-formed examples of what the target reads.
std::vector<std::string> FuzzSeeds();
