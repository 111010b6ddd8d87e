/*
 * Gives the save tests a scratch folder, a capture of stdout cut down to the host's log messages,
 * and the output of the Python save script. DumpSaveFile goes through RunSaveScript, which starts
 * the interpreter without a shell, so paths need no quoting, and reads the output to its end
 * before it waits for the exit status. A script that fails is recorded as a test failure, and the
 * caller still gets whatever was printed.
 */
#include "SaveTestSupport.h"

#include "support/Command.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

void TempWorkingFolder::SetUp() {
    mScratch.emplace("tolvane_save");
    mFolder = mScratch->Path();
}

void TempWorkingFolder::TearDown() {
    mScratch.reset();
}

LogCapture::LogCapture() {
    testing::internal::CaptureStdout();
}

LogCapture::~LogCapture() {
    // Messages() already ends the capture, and googletest allows it to be ended only once.
    if (mCapturing) {
        testing::internal::GetCapturedStdout();
    }
}

std::vector<std::string> LogCapture::Messages() {
    mCapturing = false;
    std::istringstream text(testing::internal::GetCapturedStdout());
    std::vector<std::string> messages;
    const std::string tag = "[host] ";
    for (std::string line; std::getline(text, line);) {
        size_t at = line.find(tag);
        if (at != std::string::npos) {
            messages.push_back(line.substr(at + tag.size()));
        }
    }
    return messages;
}

std::string RunSaveScript(const std::vector<std::string>& args) {
    const std::string script = std::string(QNZ_TEST_SOURCE_DIR) + "/host/shared_save_files.py";
    std::vector<std::string> words = {kSystemPython, script};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change from here on.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2 failed";
        return {};
    }
    pid_t child = fork();
    if (child == 0) {
        // The copy on stdout does not carry O_CLOEXEC, so of the pipe only it outlives execv.
        dup2(out[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // As long as the parent held a write end, read would never report the end of the output.
    close(out[1]);
    std::string output;
    char chunk[4096];
    for (ssize_t got; (got = read(out[0], chunk, sizeof(chunk))) > 0;) {
        output.append(chunk, static_cast<size_t>(got));
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << kSystemPython << " " << script << " " << args[0] << " failed";
    return output;
}

std::map<std::string, std::string> DumpSaveFile(const std::string& path, int fill) {
    std::istringstream text(RunSaveScript({"dump", path, "--fill", std::to_string(fill)}));
    std::map<std::string, std::string> fields;
    for (std::string line; std::getline(text, line);) {
        size_t equals = line.find('=');
        if (equals != std::string::npos) {
            fields[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return fields;
}

std::vector<unsigned char> ReadBytes(const std::filesystem::path& path) {
    // Bounded, so that a device in place of a save file cannot stall the test.
    std::vector<unsigned char> bytes(1 << 20);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // gcount is 0 for a file that could not be opened, which leaves an empty vector.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}
