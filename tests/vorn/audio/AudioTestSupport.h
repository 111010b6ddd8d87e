#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/Command.h"
#include "support/Files.h"
#include "support/WaitFor.h"

// Helpers of the audio tests: raw 16-bit sample files, the system's Python
// (which has numpy and scipy; the one first on PATH may not), and SDL's audio
// driver choice.

inline std::filesystem::path AudioScript(const std::string& name) {
    return std::filesystem::path(QNZ_TEST_SOURCE_DIR) / "vorn" / "audio" / name;
}

inline std::string RunAudioScript(const std::string& name, const std::string& arguments, int* exitCode = nullptr) {
    return CommandOutput(kSystemPython + " " + ShellQuote(AudioScript(name).string()) + " " + arguments, exitCode);
}

inline void WriteSamples(const std::filesystem::path& path, const std::vector<int16_t>& samples) {
    WriteFileBytes(path, std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2));
}

// The samples as the bytes that the players and the decoder take.
inline const uint8_t* Bytes(const std::vector<int16_t>& samples) {
    return reinterpret_cast<const uint8_t*>(samples.data());
}

template <typename T> std::vector<T> ReadRaw(const std::filesystem::path& path) {
    const std::string bytes = ReadFileBytes(path);
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// Chooses SDL's audio driver for the players started while it lives (SDL
// reads the choice each time its audio subsystem starts); the disk driver
// writes what it plays to `diskFile`. The previous choice comes back after.
class ScopedSdlAudioDriver {
public:
    explicit ScopedSdlAudioDriver(const std::string& driver, const std::string& diskFile = "") {
        Set("SDL_AUDIODRIVER", driver);
        Set("SDL_DISKAUDIOFILE", diskFile);
    }
    ~ScopedSdlAudioDriver() {
        for (const auto& [name, value] : mPrevious) {
            if (value.has_value()) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    ScopedSdlAudioDriver(const ScopedSdlAudioDriver&) = delete;
    ScopedSdlAudioDriver& operator=(const ScopedSdlAudioDriver&) = delete;

private:
    void Set(const std::string& name, const std::string& value) {
        const char* previous = getenv(name.c_str());
        mPrevious.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
        if (value.empty()) {
            unsetenv(name.c_str());
        } else {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> mPrevious;
};
