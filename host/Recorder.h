#pragma once

// Records every host frame as video: the game window is captured after each
// frame and piped as raw pixels into an ffmpeg process, which encodes the
// file; a side file "<output>.frames.csv" tells which host frame and engine
// each video frame came from. A member of Host; main thread only.
//
// Both files are written under staging names beside their own (the marked
// temporary names of FileReplace.h, made exclusively, never through a link)
// and take their names only when the recording ended well: an earlier video
// of that name stays whole until then. A recording that failed (an encoder
// that wrote no video included) leaves the earlier files in place and keeps
// what it wrote under set-aside names ("<output>.bad", numbered; SetAside.h),
// said in one line. A staged file that a killed run left behind is kept the
// same way by the next recording to that name, when it holds data.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/ChildProcess.h"
#include "platform/win32/FileReplace.h"

class Recorder {
public:
    Recorder() = default;
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Called once at run start when recording is asked for: the video file to
    // write and the encoder program ("ffmpeg" when empty). An empty output
    // leaves recording off.
    void Configure(const std::string& output, const std::string& encoder);

    // Called after every engine frame. Captures the game window and sends it
    // to the encoder, starting the encoder at the first frame that captures.
    // Does nothing while recording is off or after it failed; a frame whose
    // capture fails (the window hidden or minimised) is skipped: one line says
    // when frames start missing and one, with their count, when they resume. An encoder that stops taking frames (the
    // pipe stays full for 5 s) ends recording with an error line, and the
    // frame loop goes on.
    void Frame(uint64_t hostFrame, const char* engineName);

    // Starts the encoder for a video of width × height, each rounded down to
    // an even number, and opens the side file. False when it cannot start.
    bool StartPipe(int width, int height);

    // Ends the encoder's input and closes the frame list, without waiting:
    // the encoder finishes its file while the shutdown goes on, and Stop,
    // called later, waits for it. Called at exit.
    void EndInput();

    // Ends the encoder's input (EndInput) and waits (30 s at most) for it
    // to finish the file; an encoder that had closed its input gets 2 s, and one that had
    // stopped taking frames is not waited for. An encoder that ends with a
    // non-zero status or by a signal gets an error line. The files then take
    // their names, or are set aside when the recording failed. Then its job is
    // ended (SIGTERM, and SIGKILL after 2 s): the encoder if it still runs,
    // and whatever it started that outlived it, in its process group and
    // session or out of them. A crash on another thread meanwhile takes the
    // encoder over: Stop gives it to the crash path and returns, touching it
    // no more. Called at exit.
    void Stop();

    // The crash path's part (registered with the runtime's crash handler when
    // an encoder starts; it runs in the crashing thread's signal handler,
    // after the crash report): the running encoder gets the end of its input
    // and 3 s to finish the file, and one that fails meanwhile gets the error
    // line Stop would give it; then its job is ended as by Stop. When the
    // host is killed outright, the encoder's keeper does the same on its own.
    // When Stop is under way on the main thread, the crash path waits for it
    // to give the encoder over (its next look, a moment away) and then does
    // the same: the encoder's end is said once, by one side.
    static void EndOnCrash();

    // Whether the recording failed: the encoder could not start, stopped
    // taking frames, ended with a failure or wrote no video, or the frame
    // list could not be written whole. The run's exit status then says so.
    bool Failed() const;

private:
    // Closes the frame list (its data reaches the disk), saying a failure.
    void CloseFrameList();
    // One line, once, naming the frame list and `error`; the list is written
    // no more.
    void FrameListFailed(const std::string& error);
    // At the end: the staged files take their names when the recording
    // ended well, and are set aside otherwise.
    void PutFilesInPlace();
    // Sets a staged file aside (ReplacingFile::SetAside): the copy's name,
    // or empty, said in a line, when it stays at its staged name.
    static std::string KeepAside(Platform::ReplacingFile& file);
    enum class SayingFrom { kShutdown, kCrashPath };
    // One line when the encoder, ended on its own, failed (a non-zero status
    // or a signal): the video may be incomplete. From the crash path it is
    // written without allocation or locks.
    void SayIfEncoderFailed(SayingFrom from);
    // One line, once, when the encoder's keeper ended before its job or had
    // to be killed: what the encoder started is out of reach.
    void SayIfKeeperLost();
    // Stop's looks for the crash path: whether a crash has taken the encoder
    // (which is then given over: true), and, once the wait is over, whether
    // this side keeps it (false when the crash path took it first).
    bool GivenToCrashPath();
    bool KeptFromCrashPath();
    // The thread inside Frame while it uses the encoder, or 0: the crash path
    // waits (a bounded time) for it to let the encoder go.
    std::atomic<pid_t> mFeedingThread{0};
    // The encoder is registered for the crash path (main thread).
    bool mRegistered = false;
    // Stop has begun: a crash path that takes the encoder waits to be given it.
    std::atomic<bool> mStopping{false};
    std::atomic<bool> mGivenToCrashPath{false};
    bool mEnabled = false;
    bool mFailed = false;
    // The encoder closed its input while still running.
    bool mInputBroken = false;
    // Recording stopped because the encoder left a frame waiting (or its
    // input failed otherwise): Stop ends it without waiting.
    bool mGivenUp = false;
    bool mKeeperLostSaid = false;
    bool mFrameListFailed = false;
    // The encoder ended with a non-zero status or by a signal.
    bool mEncoderFailed = false;
    std::string mSideName;
    std::string mOutput;
    std::string mEncoder;
    Platform::ChildProcess mProcess;
    int mWidth = 0;
    int mHeight = 0;
    uint64_t mVideoFrame = 0;
    // The staged video and frame list, from the encoder's start until they
    // are put in place (or dropped: their staged files go with them).
    std::optional<Platform::ReplacingFile> mVideo;
    std::optional<Platform::ReplacingFile> mSideFile;
    bool mSideOpen = false;
    // Frames whose capture failed since the last one captured, after the
    // encoder started.
    uint64_t mMissedFrames = 0;
    std::vector<uint8_t> mCapture;
    std::vector<uint8_t> mFrame;
};
