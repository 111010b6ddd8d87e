#include "Recorder.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "HostLog.h"
#include "WindowCapture.h"
#include "platform/win32/FileReplace.h"
#include "platform/x11/X11Capture.h"
#include "vorn/bridge/CrashHandlerBridge.h"

namespace {

constexpr size_t kPipeBytes = 64u << 20;
constexpr int kStopWaitMs = 30000;
// An encoder that closed its input takes no more frames: it gets this long to
// end by itself before it is ended.
constexpr int kClosedInputGraceMs = 2000;
constexpr int kTerminateWaitMs = 2000;
// The pipe holds many frames; an encoder that leaves one frame waiting this
// long has stalled, and the game must not stall with it.
constexpr int kFrameWriteWaitMs = 5000;
// After a crash the encoder gets its end of input and this long to close the
// file (the crash report's watchdog allows 30 s in all); then its job ends.
constexpr int kCrashFinishWaitMs = 3000;
constexpr int kCrashTerminateWaitMs = 1000;
// Stop looks this often whether a crash took the encoder over; the crash
// path waits this long at most to be given it.
constexpr int kStopLookMs = 50;
constexpr int kHandOverWaitMs = 2000;
// A line naming the video: room for a long path.
constexpr size_t kEncoderFailureLineBytes = 2048;

// The recorder whose encoder runs, for the crash path.
std::atomic<Recorder*> gRecording{nullptr};

// Text put together in a fixed buffer, cut at its end: the crash path may
// neither allocate nor call the formatting functions.
class FixedText {
public:
    FixedText(char* text, size_t size) : mText(text), mSize(size) { mText[0] = '\0'; }
    FixedText& operator<<(const char* part) {
        while (*part != '\0' && mLength + 1 < mSize) {
            mText[mLength++] = *part++;
        }
        mText[mLength] = '\0';
        return *this;
    }
    FixedText& operator<<(int number) {
        char digits[16];
        int count = 0;
        unsigned value = number < 0 ? 0u - unsigned(number) : unsigned(number);
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        char text[18];
        int at = 0;
        if (number < 0) {
            text[at++] = '-';
        }
        while (count > 0) {
            text[at++] = digits[--count];
        }
        text[at] = '\0';
        return *this << text;
    }

private:
    char* mText;
    size_t mSize;
    size_t mLength = 0;
};

// The line for an encoder that ended with wait status `status`, when that is
// a failure (a non-zero status or a signal): an encoder that fails after its
// input ends (writing the trailer, say) leaves a file that may not play, and
// that is never a quiet success.
bool DescribeEncoderFailure(int status, const char* output, char* text, size_t size) {
    FixedText line(text, size);
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        line << "ERROR: the encoder was killed by ";
        if (const char* name = sigabbrev_np(signal); name != nullptr) {
            line << "SIG" << name;
        } else {
            line << "signal " << signal;
        }
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        line << "ERROR: the encoder ended with status " << WEXITSTATUS(status);
    } else {
        return false;
    }
    line << "; " << output << " may be incomplete";
    return true;
}

// The container the encoder would choose by the output's extension: the staged
// name it writes has none, so the choice is passed to it. An unknown
// extension gets none, and the encoder refuses it as it would the name.
const char* ContainerOf(const std::string& output) {
    static const struct {
        const char* mExtension;
        const char* mFormat;
    } kContainers[] = {
        {".mp4", "mp4"},   {".m4v", "ipod"},  {".mov", "mov"},   {".mkv", "matroska"}, {".webm", "webm"},
        {".avi", "avi"},   {".flv", "flv"},   {".ts", "mpegts"}, {".nut", "nut"},      {".mpg", "mpeg"},
        {".mpeg", "mpeg"}, {".h264", "h264"}, {".264", "h264"},
    };
    const size_t dot = output.find_last_of("./");
    if (dot == std::string::npos || output[dot] != '.') {
        return nullptr;
    }
    std::string extension = output.substr(dot);
    for (char& c : extension) {
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    for (const auto& container : kContainers) {
        if (extension == container.mExtension) {
            return container.mFormat;
        }
    }
    return nullptr;
}

// One line for each leftover of an interrupted recording that opening
// `file` found: an empty one was removed; one that holds data (a recording
// cut by a kill) was kept as a copy beside the file, or stays where it was.
void SayLeftovers(const Platform::ReplacingFile& file) {
    for (const std::string& leftover : file.Cleared()) {
        LogLine("removed %s, left empty by an interrupted recording", leftover.c_str());
    }
    for (const Platform::KeptLeftover& kept : file.KeptLeftovers()) {
        if (kept.copy.empty()) {
            LogLine("warning: %s, left by an interrupted recording, could not be set aside (%s); it stays where it is",
                    kept.leftover.c_str(), kept.error.c_str());
        } else {
            LogLine("%s, left by an interrupted recording, is kept as %s", kept.leftover.c_str(), kept.copy.c_str());
        }
    }
}

} // namespace

Recorder::~Recorder() {
    Stop();
}

void Recorder::EndOnCrash() {
    Recorder* recorder = gRecording.exchange(nullptr);
    if (recorder == nullptr) {
        return;
    }
    if (recorder->mStopping.load()) {
        for (int waited = 0; !recorder->mGivenToCrashPath.load(); ++waited) {
            if (waited >= kHandOverWaitMs) {
                // Still the shutdown's: its keeper ends it when the host ends.
                char text[kEncoderFailureLineBytes];
                FixedText line(text, sizeof text);
                line << "warning: the shutdown did not give the encoder over to the crash path within "
                     << kHandOverWaitMs / 1000 << " s; " << recorder->mOutput.c_str() << " may be incomplete";
                LogLineFromCrash(text);
                return;
            }
            const timespec oneMillisecond{0, 1000000};
            nanosleep(&oneMillisecond, nullptr);
        }
    }
    // Safe beside a frame being written on the main thread (the descriptor's
    // number stays taken); the write then goes nowhere and Frame lets the
    // encoder go at once. Frame's own crash waits for nothing.
    recorder->mProcess.CloseInput();
    const pid_t feeder = recorder->mFeedingThread.load();
    if (feeder != 0 && feeder != pid_t(gettid())) {
        for (int waited = 0; recorder->mFeedingThread.load() != 0 && waited < kHandOverWaitMs; ++waited) {
            const timespec oneMillisecond{0, 1000000};
            nanosleep(&oneMillisecond, nullptr);
        }
    }
    if (recorder->mProcess.Wait(kCrashFinishWaitMs)) {
        recorder->SayIfEncoderFailed(SayingFrom::kCrashPath);
    } else {
        char text[kEncoderFailureLineBytes];
        FixedText line(text, sizeof text);
        line << "warning: the encoder did not finish within " << kCrashFinishWaitMs / 1000 << " s of the crash; "
             << recorder->mOutput.c_str() << " may be incomplete; ending it";
        LogLineFromCrash(text);
    }
    recorder->mProcess.EndGroup(kCrashTerminateWaitMs);
    if (recorder->mVideo) {
        // No name is taken from here: the earlier video stays, and this one is
        // left where it was written, for the user to look at.
        char text[kEncoderFailureLineBytes];
        FixedText line(text, sizeof text);
        line << "the recording up to the crash stays in " << recorder->mVideo->TemporaryPath().c_str() << "; "
             << recorder->mOutput.c_str() << " is as it was";
        LogLineFromCrash(text);
    }
}

void Recorder::Configure(const std::string& output, const std::string& encoder) {
    mOutput = output;
    mEncoder = encoder.empty() ? "ffmpeg" : encoder;
    mEnabled = !mOutput.empty();
}

void Recorder::Frame(uint64_t hostFrame, const char* engineName) {
    if (!mEnabled || mFailed)
        return;
    int w = 0, h = 0;
    if (!CaptureWindow(FindGameWindow(), mCapture, w, h)) {
        // Said once when frames start missing from the video, and once when
        // they resume; the frame list shows the gap in its host frames.
        if (mProcess.Started() && mMissedFrames++ == 0) {
            LogLine("warning: recording: the game window cannot be captured (hidden, minimised or off the screen); "
                    "frames are "
                    "missing from the video from host frame %llu",
                    static_cast<unsigned long long>(hostFrame));
        }
        return;
    }
    if (mMissedFrames > 0) {
        LogLine("recording: the game window is captured again; %llu frames are missing before video frame %llu",
                static_cast<unsigned long long>(mMissedFrames), static_cast<unsigned long long>(mVideoFrame));
        mMissedFrames = 0;
    }

    if (!mProcess.Started()) {
        // A video needs at least 2 × 2 pixels; wait for a window that big.
        if (w < 2 || h < 2)
            return;
        if (!StartPipe(w, h)) {
            mFailed = true;
            return;
        }
    }

    // From here the encoder is used: a crash path that takes it meanwhile
    // ends its input and waits until this frame lets it go.
    mFeedingThread.store(pid_t(gettid()));
    struct LetGo {
        std::atomic<pid_t>& mThread;
        ~LetGo() { mThread.store(0); }
    } letGo{mFeedingThread};
    if (gRecording.load() != this) {
        mFailed = true;
        return;
    }

    // Only a narrower or lower capture leaves parts of the frame uncovered.
    if (w < mWidth || h < mHeight)
        std::fill(mFrame.begin(), mFrame.end(), uint8_t(0));
    const int rows = std::min(mHeight, h);
    const size_t rowBytes = size_t(std::min(mWidth, w)) * 3;
    const size_t captureStride = size_t(Platform::CaptureStride(w));
    const size_t frameStride = size_t(mWidth) * 3;
    for (int row = 0; row < rows; ++row) {
        std::memcpy(mFrame.data() + frameStride * row, mCapture.data() + captureStride * row, rowBytes);
    }

    std::string error;
    if (!mProcess.Write(mFrame.data(), mFrame.size(), error, kFrameWriteWaitMs)) {
        if (gRecording.load() != this) {
            // A crash on another thread took the encoder and ended its input.
            mFailed = true;
            return;
        }
        LogLine("ERROR: recording stopped after %llu frames: the encoder no longer takes frames (%s)",
                static_cast<unsigned long long>(mVideoFrame), error.c_str());
        mFailed = true;
        mInputBroken = error == std::strerror(EPIPE);
        mGivenUp = !mInputBroken;
        mProcess.CloseInput();
        // The list ends with the last frame the encoder took.
        CloseFrameList();
        return;
    }

    SayIfKeeperLost();

    if (mSideOpen) {
        char line[256];
        const int length =
            std::snprintf(line, sizeof line, "%llu,%llu,%.160s,%d,%d\n", static_cast<unsigned long long>(mVideoFrame),
                          static_cast<unsigned long long>(hostFrame), engineName ? engineName : "none", w, h);
        std::string listError;
        if (!mSideFile->Write(line, size_t(std::clamp(length, 0, int(sizeof line) - 1)), listError)) {
            FrameListFailed(listError);
        }
    }
    ++mVideoFrame;
}

bool Recorder::StartPipe(int width, int height) {
    mWidth = width & ~1;
    mHeight = height & ~1;

    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", mWidth, mHeight);
    // The encoder writes a staged file of ours (made exclusively, so never
    // through a link): an earlier video of that name stays whole until this
    // one ended well.
    std::string error;
    // A folder or a device at the name is never replaced: refused before the
    // encoder starts (a link is followed, as the encoder would).
    struct stat existing;
    if (::stat(mOutput.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        LogLine("ERROR: recording failed: %s is not a regular file", mOutput.c_str());
        return false;
    }
    mVideo.emplace();
    mVideo->KeepWrittenLeftovers();
    const bool staged = mVideo->Open(mOutput, error);
    SayLeftovers(*mVideo);
    if (!staged) {
        LogLine("ERROR: recording failed: cannot create a file beside %s (%s)", mOutput.c_str(), error.c_str());
        mVideo.reset();
        return false;
    }
    // ffmpeg reads an output name as a protocol ("file:", "pipe:") or an
    // option ("-y") before it reads it as a file: the staged file is named
    // through the file protocol by its absolute path, which it takes as it is.
    std::error_code pathError;
    const std::filesystem::path staging = std::filesystem::absolute(mVideo->TemporaryPath(), pathError);
    const std::string output = "file:" + (pathError ? mVideo->TemporaryPath() : staging.string());
    // -xerror: a failed write, the trailer's included (a full disk after the
    // last frame), ends the encoder with a failure instead of a success.
    std::vector<std::string> arguments = {
        mEncoder, "-hide_banner", "-loglevel", "error",      "-xerror", "-y", "-f",       "rawvideo", "-pixel_format",
        "bgr24",  "-video_size",  size,        "-framerate", "60",      "-i", "-",        "-vf",      "vflip",
        "-c:v",   "libx264",      "-preset",   "ultrafast",  "-crf",    "16", "-pix_fmt", "yuv420p"};
    if (const char* container = ContainerOf(mVideo->TargetPath()); container != nullptr) {
        arguments.insert(arguments.end(), {"-f", container});
    }
    arguments.push_back(output);
    if (!mProcess.Start(arguments, kPipeBytes, error)) {
        LogLine("ERROR: recording failed: cannot start the encoder %s (%s)", mEncoder.c_str(), error.c_str());
        mVideo.reset();
        return false;
    }
    if (mProcess.UncontainedError() != 0) {
        LogLine("warning: the system refused the encoder a process namespace (%s): a process it starts that ends or "
                "stops its keeper may be left running",
                std::strerror(mProcess.UncontainedError()));
    }

    // A crash of the process still ends the encoder and all it started.
    static const bool crashPathSet = CrashHandlerAddExitCallback(&Recorder::EndOnCrash);
    if (!crashPathSet) {
        LogLine("warning: a crash would leave the encoder running: no room for the crash path's callback");
    }
    mRegistered = true;
    gRecording.store(this);

    mFrame.assign(size_t(mWidth) * mHeight * 3, 0);

    // Staged like the video; a link at its name is replaced, never written
    // through.
    const std::string sideName = mOutput + ".frames.csv";
    std::string sideError;
    mSideFile.emplace();
    mSideFile->KeepWrittenLeftovers();
    struct stat standing;
    if (::lstat(sideName.c_str(), &standing) == 0 && !S_ISREG(standing.st_mode) && !S_ISLNK(standing.st_mode)) {
        sideError = "not a regular file";
    } else {
        mSideOpen = mSideFile->OpenReplacingLink(sideName, sideError);
    }
    SayLeftovers(*mSideFile);
    if (mSideOpen) {
        mSideName = sideName;
        static const char kHeader[] = "video_frame,host_frame,engine,window_w,window_h\n";
        if (!mSideFile->Write(kHeader, sizeof kHeader - 1, sideError)) {
            FrameListFailed(sideError);
        }
    } else {
        mSideFile.reset();
        // The video goes on, but the recording is not whole: the run says so
        // by its exit status too.
        mFrameListFailed = true;
        LogLine("warning: recording without the frame list: cannot write %s (%s)", sideName.c_str(), sideError.c_str());
    }
    return true;
}

void Recorder::EndInput() {
    CloseFrameList();
    mProcess.CloseInput();
}

void Recorder::CloseFrameList() {
    if (!mSideOpen) {
        return;
    }
    mSideOpen = false;
    // The lines reach the disk only here: a full disk may refuse them.
    std::string error;
    if (!mSideFile->Finish(error)) {
        FrameListFailed(error);
    }
}

void Recorder::FrameListFailed(const std::string& error) {
    // Nothing more is written to it: a list with a gap would tell of frames wrongly.
    mSideOpen = false;
    if (mFrameListFailed) {
        return;
    }
    mFrameListFailed = true;
    LogLine("ERROR: recording: the frame list %s could not be written (%s); it ends before video frame %llu",
            mSideName.c_str(), error.c_str(), static_cast<unsigned long long>(mVideoFrame));
}

std::string Recorder::KeepAside(Platform::ReplacingFile& file) {
    std::string kept;
    std::string error;
    if (!file.SetAside(kept, error)) {
        LogLine("warning: what the failed recording wrote could not be set aside (%s); it stays in %s", error.c_str(),
                file.TemporaryPath().c_str());
    }
    return kept;
}

void Recorder::PutFilesInPlace() {
    if (!mVideo) {
        return;
    }
    // An encoder can end well having written nothing (or having removed the
    // file it was given): that is no video, and it never takes the place of
    // an earlier one.
    struct stat staged;
    const bool wroteVideo =
        ::lstat(mVideo->TemporaryPath().c_str(), &staged) == 0 && S_ISREG(staged.st_mode) && staged.st_size > 0;
    const bool failedBefore = mFailed || mEncoderFailed;
    bool placed = false;
    std::string error;
    if (!failedBefore && wroteVideo) {
        // The encoder ended well: the video takes its name, and the frame list
        // (cut short if it failed, which was said) takes its own.
        placed = mVideo->Commit(error);
        if (!placed) {
            mFailed = true;
            LogLine("ERROR: recording failed: the video could not take the name %s (%s); %s is as it was",
                    mOutput.c_str(), error.c_str(), mOutput.c_str());
        } else if (mSideFile && !mSideFile->Commit(error)) {
            FrameListFailed(error);
            if (const std::string kept = KeepAside(*mSideFile); !kept.empty()) {
                LogLine("the frame list is kept as %s", kept.c_str());
            }
        }
    }
    if (!placed) {
        // Nothing written is lost: what the encoder wrote and the frame list
        // are kept beside the earlier files, which stay as they were.
        mFailed = mFailed || !wroteVideo;
        const std::string video = wroteVideo ? KeepAside(*mVideo) : std::string();
        const std::string list = mSideFile ? KeepAside(*mSideFile) : std::string();
        if (!wroteVideo) {
            LogLine("%sthe encoder wrote no video; %s is as it was%s%s",
                    failedBefore ? "" : "ERROR: recording failed: ", mOutput.c_str(),
                    list.empty() ? "" : "; its frame list is kept as ", list.c_str());
        } else if (!video.empty() || !list.empty()) {
            LogLine("the failed recording is kept as %s%s%s; %s is as it was", video.c_str(),
                    video.empty() || list.empty() ? "" : " and ", list.c_str(), mOutput.c_str());
        }
    }
    // What is still staged goes.
    mVideo.reset();
    mSideFile.reset();
}

bool Recorder::Failed() const {
    return mFailed || mFrameListFailed || mEncoderFailed;
}

bool Recorder::GivenToCrashPath() {
    if (!mRegistered || gRecording.load() == this) {
        return false;
    }
    mGivenToCrashPath.store(true);
    return true;
}

bool Recorder::KeptFromCrashPath() {
    Recorder* self = this;
    if (!mRegistered || gRecording.compare_exchange_strong(self, nullptr)) {
        mRegistered = false;
        return true;
    }
    mGivenToCrashPath.store(true);
    return false;
}

void Recorder::Stop() {
    // Once only (the destructor calls it again). The encoder stays the crash
    // path's to take until the wait is over; from here on a crash path that
    // takes it waits to be given it, and this side touches it only between
    // looks.
    if (mGivenToCrashPath.load() || mStopping.exchange(true)) {
        return;
    }
    if (GivenToCrashPath()) {
        return;
    }
    EndInput();
    if (!mProcess.Started() && mEnabled && !mFailed) {
        // Not one frame of the window could be taken: there is no video, and
        // the recording did not do what it was asked.
        mFailed = true;
        LogLine("ERROR: recording failed: no frame of the game window could be captured (hidden, minimised or off "
                "the screen); no video was written to %s",
                mOutput.c_str());
    }
    if (!mProcess.Started() || GivenToCrashPath()) {
        return;
    }
    // An encoder given up on (it left a frame waiting, or failed its input) is not
    // waited for: the engines' shutdown, which saves, comes after this.
    if (mGivenUp && !mProcess.Wait(0)) {
        if (!KeptFromCrashPath()) {
            return;
        }
        LogLine("warning: ending the encoder, which stopped taking frames; %s may be incomplete", mOutput.c_str());
        mProcess.EndGroup(kTerminateWaitMs);
        SayIfKeeperLost();
        PutFilesInPlace();
        return;
    }
    const int waitMs = mInputBroken ? kClosedInputGraceMs : kStopWaitMs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    bool finished = false;
    for (;;) {
        if (GivenToCrashPath()) {
            return;
        }
        const long long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        finished = mProcess.Wait(int(std::clamp<long long>(left, 0, kStopLookMs)));
        if (finished || left <= kStopLookMs || mProcess.KeeperStuck()) {
            break;
        }
    }
    if (!KeptFromCrashPath()) {
        return;
    }
    if (!finished) {
        // Whatever it would have written is cut short by the end below.
        mEncoderFailed = true;
        if (!mProcess.KeeperStuck()) {
            LogLine("warning: the encoder did not finish within %d s; %s may be incomplete; ending it", waitMs / 1000,
                    mOutput.c_str());
        }
    }
    if (finished) {
        SayIfEncoderFailed(SayingFrom::kShutdown);
    }
    // Never left running behind the host, nor anything it started: its whole
    // job (everything under its keeper, in its group or not) is asked to
    // end, then forced.
    const int leftBehind = mProcess.EndGroup(kTerminateWaitMs);
    SayIfKeeperLost();
    if (finished && leftBehind > 0 && !mKeeperLostSaid) {
        LogLine("warning: the encoder ended but left %d of its processes running; ending them", leftBehind);
    }
    if (mMissedFrames > 0) {
        LogLine("recording: the last %llu frames are missing from the video: the game window could not be captured",
                static_cast<unsigned long long>(mMissedFrames));
        mMissedFrames = 0;
    }
    PutFilesInPlace();
}

void Recorder::SayIfEncoderFailed(SayingFrom from) {
    int status = 0;
    char line[kEncoderFailureLineBytes];
    if (!mProcess.ExitStatus(status) || !DescribeEncoderFailure(status, mOutput.c_str(), line, sizeof line)) {
        return;
    }
    mEncoderFailed = true;
    if (from == SayingFrom::kCrashPath) {
        LogLineFromCrash(line);
    } else {
        LogLine("%s", line);
    }
}

void Recorder::SayIfKeeperLost() {
    if (mKeeperLostSaid)
        return;
    if (mProcess.KeeperStuck()) {
        LogLine("warning: the encoder's keeper stopped answering; it and the encoder were killed, and processes the "
                "encoder started may be left running");
        mKeeperLostSaid = true;
    } else if (mProcess.KeeperEndedEarly()) {
        LogLine("warning: the encoder's keeper ended early; processes the encoder started may be left running");
        mKeeperLostSaid = true;
    }
}
