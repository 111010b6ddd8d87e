#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/TempFolder.h"

// What one run of tolvane left behind.
struct TolvaneRun {
    int mExitCode = -1; // -1 when it did not exit normally
    int mSignal = 0;    // the signal that ended it, if any
    bool mTimedOut = false;
    std::string mStdout;                // standard output and error
    std::string mLog;                   // tolvane-host.log, the lines this run added
    std::vector<std::string> mMessages; // the log file's messages, without time and "[host] "
    std::vector<std::string> mTrace;    // the plug-ins' trace lines, in order

    bool HasMessage(const std::string& message) const;
    // Index of the first message that starts with the prefix; -1 when none.
    int FindMessage(const std::string& prefix) const;
    bool HasTrace(const std::string& line) const;
    // Index of the first trace line starting with the prefix; -1 when none.
    int FindTrace(const std::string& prefix) const;
    // The trace lines with only their first `words` words (the call names).
    std::vector<std::string> TraceCalls(size_t words = 2) const;
    // The value of "name=value" in the first trace line starting with the prefix.
    std::string TraceField(const std::string& prefix, const std::string& name) const;
};

// A program folder of its own: copies of tolvane and libquenzel.so (never
// links, since the program finds its folder through its own path), plus the
// test plug-ins a test puts there.
class TolvaneStage {
public:
    TolvaneStage();

    const std::string& Folder() const { return mFolder; }
    std::string TolvanePath() const { return mFolder + "/tolvane"; }
    // Folder for anything outside the program folder (APPDATA, for example).
    std::string Outside(const std::string& name) const { return mTemp / name; }

    // Copies the fixture build fx_<variant>.so into the program folder as <key>.so.
    void AddPlugin(const std::string& variant, const std::string& key);
    // Copies another built file of the fixtures' folder into the program folder.
    void AddFixtureFile(const std::string& name);
    void WriteFile(const std::string& name, const std::string& text) const;
    // Later runs start with standard output and error closed (mStdout stays empty).
    void CloseStandardOutput() { mCloseOutput = true; }
    // Later runs start under a file-size limit (RLIMIT_FSIZE) of `bytes`.
    void LimitFileSize(unsigned long long bytes) { mFileSizeLimit = bytes; }

    // Runs tolvane with the arguments, from a working folder other than its
    // own. The environment is the test's without APPDATA, TOLVANE_TEST_SCRIPT_*
    // and FX_*, plus FX_TRACE, FX_FRAME_MS=1 and `env`.
    TolvaneRun Run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                   double timeoutSeconds = 30) const;
    // Run in two halves, for tests that act while tolvane runs: Start returns
    // the process at once (-1 when it cannot start), Finish waits for it.
    pid_t Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) const;
    TolvaneRun Finish(pid_t child, double timeoutSeconds = 30) const;
    // The plug-ins' trace file of the current run.
    std::string TracePath() const { return mTemp / "trace.txt"; }

private:
    TempFolder mTemp;
    std::string mFolder;
    bool mCloseOutput = false;
    unsigned long long mFileSizeLimit = 0;
    // The log's size when the last run started: runs append to it.
    mutable size_t mLogStart = 0;
};

// The run's log messages in which the regular expression is found, in order.
std::vector<std::string> Matching(const TolvaneRun& run, const std::string& pattern);

// The runtime's build identifier as the plug-ins see it.
std::string RuntimeAbiId();
