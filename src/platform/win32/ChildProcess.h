#pragma once

// A child program fed through a pipe on its standard input: the stand-in for
// CreatePipe, CreateProcessW with a redirected standard input, WriteFile on the
// pipe, WaitForSingleObject on the process and a job object that ends every
// process the child started. The job is a process namespace of its own, made
// by a keeper process (ChildKeeper.h) started between this program and the
// child: a process that left the child's group and session is still in it,
// none can name the keeper or leave, and its init reaps every one that ends.
// This program stays nobody's subreaper, and reaps only the keeper. The
// keeper ends the job when told to, and when this program ends, however it
// ends. Where the system refuses the namespace, the keeper is the subreaper
// of the job's processes instead and finds them in /proc.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

class ChildProcess {
public:
    ChildProcess() = default;
    // Closes the pipe; a job not ended yet is ended as by EndGroup, with a
    // grace of 2 s.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `arguments[0]` (searched on PATH when it holds no "/") with the
    // arguments as they are, under a keeper of its own, in a new process
    // group that it leads (in a session of the job's own when the job has its
    // namespace), a new pipe as its standard input and this
    // process's standard output and error. The pipe asks for `pipeBytes` of
    // buffer and takes what the system allows. The child receives no other
    // descriptor of this process and default signal handling, but for
    // SIGTTOU, ignored (a terminal write from the background never stops it,
    // as a console write never stops a program on Windows). False when the
    // pipe or the process cannot be made; `error` then says why. Call it on a
    // thread that lives as long as the job (the main thread): the keeper ends
    // the job when the thread that started it ends.
    bool Start(const std::vector<std::string>& arguments, size_t pipeBytes, std::string& error);

    // Writes all bytes to the child's input, waiting while the pipe is full:
    // for ever with a negative `timeoutMs`, otherwise for that long in all.
    // False when the time is up (part of the data may have been written), the
    // child has closed its input (it ended, say) or another write error
    // happens; `error` then says why. A broken pipe never raises SIGPIPE in
    // this process.
    bool Write(const void* data, size_t size, std::string& error, int timeoutMs = -1);

    // Ends the child's input: the pipe's write end is let go and the child
    // sees the end of its input. The descriptor's number stays taken (it then
    // names /dev/null) until the object ends, so a Write on another thread
    // meanwhile goes nowhere instead of into a file that took the number;
    // Write then says the pipe is closed. Async-signal-safe: the crash path
    // calls it while the main thread may be writing.
    void CloseInput();

    // Waits up to `timeoutMs` for the child to end. True when it has ended
    // (or was never started).
    bool Wait(int timeoutMs);

    // Ends the child's job: every process that descends from the keeper, the
    // child included, is asked to end (SIGTERM, once); what is left after
    // `graceMs` is killed (SIGKILL). Every one is reaped by the keeper, which
    // then ends and is reaped here. Returns how many processes besides the
    // child were still running in the job when it was called. Nothing to do
    // when the child was never started or its job is ended already. A keeper
    // that is stopped, or gives no answer within `graceMs` and 15 s, is
    // killed with the child's group (see KeeperStuck). Safe in a signal
    // handler.
    int EndGroup(int graceMs);

    // Whether the keeper ended before the job's end (something else killed
    // it): the job's processes are then out of reach and may be left
    // running. Takes the keeper's waiting messages, without waiting.
    bool KeeperEndedEarly();
    // Whether EndGroup found the keeper stuck (stopped, or no answer within
    // the grace and 15 s): it killed the keeper and the child's group, and
    // what else the job started may be left running.
    bool KeeperStuck() const { return mKeeperStuck; }

    // 0 when the job runs in a process namespace of its own; otherwise the
    // errno with which the system refused it (known once Start returned):
    // the keeper then finds the job's processes by looking, and one that
    // ends or stops the keeper is out of its reach.
    int UncontainedError() const { return mUncontainedError; }

    // The child's wait status (as waitpid gives it) once Wait or EndGroup saw
    // it end; false while it runs, or when its end went unseen (its keeper
    // was lost).
    bool ExitStatus(int& status) const {
        status = mExitStatus;
        return mHaveExitStatus;
    }

    bool Started() const { return mPid > 0; }
    pid_t Pid() const { return mPid; }
    // Bytes the pipe holds before a write waits.
    size_t PipeBytes() const { return mPipeBytes; }

private:
    // Takes the keeper's messages until one of `kind` has come (true), for
    // up to `timeoutMs` in all (for ever when negative). False at the time's
    // end, after a failed start (`value` then holds its errno) or when the
    // keeper is gone.
    bool Receive(int32_t kind, int timeoutMs, int32_t* value = nullptr);
    // Reaps the keeper and closes what is left of the job's descriptors.
    void Finish();

    pid_t mPid = -1;
    pid_t mKeeper = -1;
    int mInput = -1;
    // CloseInput was called: mInput names /dev/null.
    std::atomic<bool> mInputEnded{false};
    // /dev/null, open for writing while the child runs.
    int mNothing = -1;
    // This program's end of the socket to the keeper.
    int mKeeperSocket = -1;
    bool mEnded = false;
    bool mReaped = false;
    bool mJobEnded = false;
    bool mKeeperEndedEarly = false;
    bool mKeeperStuck = false;
    int mUncontainedError = 0;
    bool mHaveExitStatus = false;
    int mExitStatus = 0;
    size_t mPipeBytes = 0;
};

} // namespace Platform
