#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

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

inline void Quiet() {
    static const bool once = [] {
        spdlog::set_level(spdlog::level::off);
        return true;
    }();
    (void)once;
}

} // namespace Fuzz
