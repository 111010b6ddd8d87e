#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

namespace Fuzz {

// The archive kinds read from paths: one scratch file per process.
inline std::string ScratchFile(const char* extension) {
    return "/tmp/qnz-fuzz-" + std::to_string(getpid()) + extension;
}

inline void WriteScratch(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The saved inputs whose names start with prefix, for the seeds of a long
// run: libFuzzer starts from the shapes that once failed. Only the libFuzzer
// build knows the folder; the replay programs get the files as arguments.
inline std::vector<std::string> Regressions(const std::string& prefix) {
    std::vector<std::string> inputs;
#ifdef QNZ_FUZZ_REGRESSIONS
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(QNZ_FUZZ_REGRESSIONS, error)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            std::ifstream in(entry.path(), std::ios::binary);
            inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
#else
    (void)prefix;
#endif
    return inputs;
}

inline void Quiet() {
    static const bool once = [] {
        spdlog::set_level(spdlog::level::off);
        return true;
    }();
    (void)once;
}

} // namespace Fuzz
