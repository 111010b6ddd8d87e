#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Where each thread of a live process stands, from /proc: its name, state,
// the kernel function it sleeps in, and its blocked, pending and caught
// signal masks. For a test that gives up on a child that did not end, so
// the failure says where the child was stuck.
inline std::string DescribeProcessThreads(pid_t pid) {
    std::ostringstream text;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        const auto read = [&](const char* name) {
            std::ifstream in(task.path() / name);
            std::stringstream all;
            all << in.rdbuf();
            return all.str();
        };
        std::string comm = read("comm");
        if (!comm.empty() && comm.back() == '\n') {
            comm.pop_back();
        }
        text << "thread " << task.path().filename().string() << " (" << comm << "), waits in " << read("wchan")
             << ", syscall " << read("syscall");
        std::istringstream status(read("status"));
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("State:", 0) == 0 || line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0 ||
                line.rfind("SigBlk:", 0) == 0 || line.rfind("SigCgt:", 0) == 0) {
                text << "  " << line << "\n";
            }
        }
    }
    if (error) {
        text << "cannot read " << tasks.string() << ": " << error.message() << "\n";
    }
    return text.str();
}
