#pragma once

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

// A fresh folder under the system's temporary folder that is the working
// folder while the object lives (the runtime's files are relative to it).
class ScratchFolder {
public:
    ScratchFolder() : mPrevious(std::filesystem::current_path()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qnz_test_XXXXXX").string();
        mPath = mkdtemp(tmpl.data());
        std::filesystem::current_path(mPath);
    }
    ~ScratchFolder() {
        std::filesystem::current_path(mPrevious);
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    const std::filesystem::path& Path() const { return mPath; }

private:
    std::filesystem::path mPrevious;
    std::filesystem::path mPath;
};

inline std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

// Runs a Python 3 script (written to a file, so no shell quoting applies)
// with the working folder as its own; returns what it printed.
inline std::string RunPython(const std::string& script, int* exitCode = nullptr) {
    const auto scriptPath = std::filesystem::temp_directory_path() / ("qnz_script_" + std::to_string(getpid()) + ".py");
    WriteFileBytes(scriptPath, script);
    const std::string command = "python3 " + scriptPath.string();
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    std::array<char, 4096> buffer;
    size_t n;
    while (pipe && (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        out.append(buffer.data(), n);
    }
    const int status = pipe ? pclose(pipe) : -1;
    if (exitCode) {
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::filesystem::remove(scriptPath);
    return out;
}
