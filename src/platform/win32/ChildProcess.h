#pragma once

// A child program fed through a pipe on its standard input: the stand-in for
// CreatePipe, CreateProcessW with a redirected standard input, WriteFile on the
// pipe, WaitForSingleObject on the process and a job object that ends every
// process the child started. The job is the child's process group, which it
// leads and which holds whatever it starts (a wrapper script's worker, say),
// and every process that inherited the job's environment variable QNZ_JOB,
// which also finds one that left the group (setsid). Starting a child makes
// this process the subreaper of its descendants (PR_SET_CHILD_SUBREAPER), so
// a process of the job whose parent ended becomes a child of this one, not of
// init, and is reaped here; and every process of the job descends from this
// one, so only descendants have their environment read.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace Platform {

class ChildProcess {
public:
    ChildProcess() = default;
    // Closes the pipe and reaps a child that has ended; a child still running
    // is left to run on.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `arguments[0]` (searched on PATH when it holds no "/") with the
    // arguments as they are, in a new process group that it leads, a new pipe
    // as its standard input and this process's standard output and error. The
    // pipe asks for `pipeBytes` of buffer and takes what the system allows.
    // The child receives no other descriptor of this process and default
    // signal handling. False when the pipe or the process cannot be made;
    // `error` then says why.
    bool Start(const std::vector<std::string>& arguments, size_t pipeBytes, std::string& error);

    // Writes all bytes to the child's input, waiting while the pipe is full:
    // for ever with a negative `timeoutMs`, otherwise for that long in all.
    // False when the time is up (part of the data may have been written), the
    // child has closed its input (it ended, say) or another write error
    // happens; `error` then says why. A broken pipe never raises SIGPIPE in
    // this process.
    bool Write(const void* data, size_t size, std::string& error, int timeoutMs = -1);

    // Closes the pipe's write end; the child sees the end of its input.
    void CloseInput();

    // Waits up to `timeoutMs` for the child to end. True when it has ended
    // (or was never started). An ended child is reaped only by EndGroup:
    // until then its process id, which names its group, cannot be reused.
    bool Wait(int timeoutMs);

    // Ends the child's job: every process still in it is asked to end
    // (SIGTERM); what is left after `graceMs` is killed (SIGKILL). Then the
    // child and the job's processes this process adopted are reaped. Returns
    // how many processes besides the child were still running in the job
    // when it was called. Nothing to do when the
    // child was never started or is reaped already.
    int EndGroup(int graceMs);

    bool Started() const { return mPid > 0; }
    pid_t Pid() const { return mPid; }
    // Bytes the pipe holds before a write waits.
    size_t PipeBytes() const { return mPipeBytes; }

private:
    // Whether the child has ended (it is not reaped here).
    bool Ended();
    // Whether any process of the child's job is still running, the child
    // included; notes the ones it sees.
    bool GroupRunning();
    // Waits up to `timeoutMs` until nothing of the group runs.
    bool WaitGroup(int timeoutMs);

    pid_t mPid = -1;
    int mInput = -1;
    bool mReaped = false;
    size_t mPipeBytes = 0;
    // "QNZ_JOB=<this process>.<count>", in the child's environment.
    std::string mJobEntry;
    // Processes of the job seen running besides the child.
    std::vector<pid_t> mSeen;
};

} // namespace Platform
