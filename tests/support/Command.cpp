/*
 * Runs shell commands for the tests and prepares text for them. RunPython stores its script in a
 * temporary file and hands a quoted command line to CommandOutput, which collects standard output
 * through a pipe until it closes. CommandOutput passes its text to the shell as it stands, so
 * callers put paths and names through ShellQuote first.
 */
#include "support/Command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "support/Files.h"

std::string CommandOutput(const std::string& command, int* exitCode) {
    std::string output;
    // "e": the pipe stays out of the children other tests start meanwhile
    FILE* pipe = popen(command.c_str(), "re");
    if (pipe == nullptr) {
        if (exitCode != nullptr) {
            *exitCode = -1;
        }
        return output;
    }
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    // pclose waits for the shell to end, so the pipe is read to its end first.
    const int status = pclose(pipe);
    if (exitCode != nullptr) {
        *exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return output;
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            // A single quote cannot stand inside single quotes: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string EnvWithoutEngineVariables() {
    std::string command = "env";
    for (char** entry = environ; *entry != nullptr; entry++) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (name.rfind("TOLVANE_", 0) == 0 || name == "APPDATA") {
            command += " -u " + ShellQuote(name);
        }
    }
    return command;
}

std::string RunPython(const std::string& script, int* exitCode) {
    // The process number keeps test processes that run at once from sharing a script.
    const auto scriptPath = std::filesystem::temp_directory_path() / ("qnz_script_" + std::to_string(getpid()) + ".py");
    WriteFileBytes(scriptPath, script);
    const std::string output = CommandOutput(kSystemPython + " " + ShellQuote(scriptPath.string()), exitCode);
    std::filesystem::remove(scriptPath);
    return output;
}
