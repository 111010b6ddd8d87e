#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

#include "support/TempFolder.h"
#include "HostLog.h"

// Sends the host log to a file of its own and standard output to another for
// the life of the object, so a test can read both.
class CapturedLog {
public:
    CapturedLog() {
        std::fflush(stdout);
        mSavedStdout = dup(1);
        std::FILE* out = std::fopen(StdoutPath().c_str(), "w");
        dup2(fileno(out), 1);
        std::fclose(out);
        OpenHostLog(LogPath());
    }
    ~CapturedLog() { Restore(); }

    // Ends the capture early; the files stay readable.
    void Restore() {
        if (mSavedStdout < 0) {
            return;
        }
        CloseHostLog();
        std::fflush(stdout);
        dup2(mSavedStdout, 1);
        close(mSavedStdout);
        mSavedStdout = -1;
    }

    std::string LogPath() const { return mTemp / "host.log"; }
    std::string StdoutPath() const { return mTemp / "stdout.txt"; }
    std::string Log() const { return ReadFileBytes(LogPath()); }
    std::string Stdout() const { return ReadFileBytes(StdoutPath()); }

private:
    TempFolder mTemp;
    int mSavedStdout = -1;
};
