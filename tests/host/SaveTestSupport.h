#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ScratchFolder.h"

// Runs each test in a fresh, empty working folder of its own.
class TempWorkingFolder : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path mFolder;

private:
    std::optional<ScratchFolder> mScratch;
};

// The host log lines written between construction and Messages(), without their time and
// "[host] " prefix.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> Messages();

private:
    bool mCapturing = true;
};

// Runs tests/host/shared_save_files.py with the arguments; fails the test when it does not
// exit with 0. Returns its standard output.
std::string RunSaveScript(const std::vector<std::string>& args);

// The key=value lines of the script's "dump" command.
std::map<std::string, std::string> DumpSaveFile(const std::string& path, int fill);

std::vector<unsigned char> ReadBytes(const std::filesystem::path& path);
