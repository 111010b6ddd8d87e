// Recording in a real tolvane that crashes or is killed: the encoder and
// everything it started, in its process group or out of it, end with the
// host, and what it leaves behind is never the host's to reap.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "TolvaneRun.h"
#include "WindowChecks.h"
#include "support/WaitFor.h"

namespace {

// Whether the process runs; a zombie has ended.
bool Running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t fields = text.rfind(')');
    return fields != std::string::npos && text.compare(fields, 3, ") Z") != 0;
}

// Zombies whose parent is `parent`: children it never reaped.
int ZombiesOf(pid_t parent) {
    int zombies = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text))
            continue;
        const size_t fields = text.rfind(')');
        char state = 0;
        long ppid = 0;
        if (fields != std::string::npos && std::sscanf(text.c_str() + fields + 1, " %c %ld", &state, &ppid) == 2 &&
            state == 'Z' && ppid == parent)
            ++zombies;
    }
    return zombies;
}

// A wrapper encoder in `dir`, as a real ffmpeg script would be: a shell
// script whose lines `body` holds, with D set to `dir` for the files it
// leaves there. Returns its path.
std::string WriteEncoder(const std::string& dir, const std::string& body) {
    std::filesystem::create_directories(dir);
    const std::string encoder = dir + "/encoder";
    // outer_pid <file>: the id of the process that runs it, as this side sees
    // it (the encoder's job has a process namespace of its own, whose ids $$
    // and $! are). The shell itself opens its /proc entry; in a ( ) subshell
    // that is the subshell's.
    std::ofstream(encoder) << "#!/bin/sh\nD='" << dir << "'\n"
                           << "outer_pid() { read -r pid rest < /proc/self/stat; echo \"$pid\" > \"$1.part\"; "
                              "mv \"$1.part\" \"$1\"; }\n"
                           << body;
    chmod(encoder.c_str(), 0755);
    return encoder;
}

pid_t ReadPid(const std::string& path) {
    std::ifstream file(path);
    long pid = 0;
    file >> pid;
    return pid_t(pid);
}

// The environment of a recording run of kelv that is to crash, with its
// frames scripted by `script`: the runtime's crash handler, not ASan's,
// takes the signal.
std::map<std::string, std::string> CrashingRunEnv(const PrivateDisplay& display, const std::string& script) {
    return {{"DISPLAY", display.Name()}, {"SDL_VIDEODRIVER", "x11"},
            {"QNZ_NO_MESSAGE_BOX", "1"}, {"ASAN_OPTIONS", "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0"},
            {"FX_KELV_WINDOW", "64x48"}, {"FX_KELV_SCRIPT", script}};
}

// How an encoder ends once its input does: its script (it touches "$D/ready"
// when it runs), and the one line a run says of it.
struct EncoderEnding {
    const char* mName;
    const char* mScript;
    const char* mLine;
};

// Runs kelv on `stage` recording through an encoder whose script is
// `encoderScript` (it touches "$D/ready" when it runs, D being `dir`, a
// folder of the stage's); once the encoder runs, makes the file "trigger"
// beside it, which the frames of `script` (TRIGGER standing for its path)
// wait on, then does `afterTrigger` (given the host's process id), and waits
// for the run's end. `ready` tells whether the encoder ran.
TolvaneRun RecordUntilTriggered(TolvaneStage& stage, const PrivateDisplay& display, const std::string& encoderScript,
                                std::string script, const std::map<std::string, std::string>& extraEnv,
                                std::string& dir, bool& ready, const std::function<void(pid_t)>& afterTrigger = {}) {
    stage.AddPlugin("full", "kelv");
    dir = stage.Outside("encoder");
    const std::string encoder = WriteEncoder(dir, encoderScript);
    const std::string trigger = dir + "/trigger";
    script.replace(script.find("TRIGGER"), 7, trigger);
    auto env = CrashingRunEnv(display, script);
    env.insert(extraEnv.begin(), extraEnv.end());
    const pid_t child = stage.Start({"--only", "kelv", "--record", dir + "/out.mp4", "--ffmpeg", encoder}, env);
    ready = false;
    if (child <= 0) {
        return {};
    }
    ready = WaitFor([&] { return std::filesystem::exists(dir + "/ready"); });
    std::ofstream(trigger).put('\n');
    if (afterTrigger) {
        afterTrigger(child);
    }
    return stage.Finish(child, 120);
}

// The run said how the encoder ended in one line: `line`, with OUT standing
// for the video `video`.
void ExpectOneEncoderLine(const TolvaneRun& run, std::string line, const std::string& video) {
    line.replace(line.find("OUT"), 3, video);
    EXPECT_EQ(Matching(run, "the encoder (ended|was killed|did not finish)").size(), 1u) << run.mLog;
    EXPECT_TRUE(run.HasMessage(line)) << run.mLog;
}

} // namespace

TEST(RecordingRun, ACrashWhileRecordingEndsTheEncoderAndAllItStarted) {
    PrivateDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "cannot start Xvfb";
    // A worker in its group, one in a session of its own, and the wrapper
    // reading frames until its input ends.
    std::string dir;
    bool ready = false;
    TolvaneStage stage;
    const TolvaneRun run =
        RecordUntilTriggered(stage, display,
                             "(outer_pid \"$D/group\"; exec sleep 600 < /dev/null) &\n"
                             "(outer_pid \"$D/session\"; exec setsid sleep 600 < /dev/null) &\n"
                             "outer_pid \"$D/leader\"\n"
                             "while [ ! -e \"$D/group\" ] || [ ! -e \"$D/session\" ]; do sleep 0.01; done\n"
                             "touch \"$D/ready\"\n"
                             "cat > /dev/null\ntouch \"$D/input-ended\"\nwait\n",
                             "1:crash_handler;segv_if(TRIGGER)", {}, dir, ready);
    ASSERT_TRUE(ready) << "the encoder never started\n" << run.mStdout;
    ASSERT_FALSE(run.mTimedOut);
    EXPECT_EQ(run.mSignal, SIGSEGV) << run.mStdout;
    EXPECT_TRUE(std::filesystem::exists(dir + "/input-ended")) << "the encoder was not given the end of its input";

    for (const char* name : {"leader", "group", "session"}) {
        const pid_t pid = ReadPid(dir + "/" + name);
        ASSERT_GT(pid, 0) << name;
        // Ended before the host: its parent, if it is gone, reaps nothing more.
        const bool running = Running(pid);
        if (running)
            kill(pid, SIGKILL);
        EXPECT_FALSE(running) << "the encoder's " << name << " process outlived the crashed host";
    }
}

// An encoder that fails after its input ends is said on the crash path as at
// a shutdown: the video may not play, and the crash is no reason to keep quiet.
TEST(RecordingRun, AnEncoderThatFailsAfterACrashIsSaid) {
    PrivateDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "cannot start Xvfb";
    // One encoder fails once its input ends; the other is still finishing
    // when the crash path stops waiting for it, and is ended.
    const EncoderEnding rows[] = {
        {"fails", "touch \"$D/ready\"\ncat > /dev/null\nexit 1\n",
         "ERROR: the encoder ended with status 1; OUT may be incomplete"},
        {"lingers", "touch \"$D/ready\"\ncat > /dev/null\nsleep 30\n",
         "warning: the encoder did not finish within 3 s of the crash; OUT may be incomplete; ending it"},
    };
    for (const EncoderEnding& row : rows) {
        SCOPED_TRACE(row.mName);
        std::string dir;
        bool ready = false;
        TolvaneStage stage;
        const TolvaneRun run =
            RecordUntilTriggered(stage, display, row.mScript, "1:crash_handler;segv_if(TRIGGER)", {}, dir, ready);
        ASSERT_TRUE(ready) << "the encoder never started\n" << run.mStdout;
        ASSERT_FALSE(run.mTimedOut);
        EXPECT_EQ(run.mSignal, SIGSEGV) << run.mStdout;
        ExpectOneEncoderLine(run, row.mLine, dir + "/out.mp4");
    }
}

// A crash on another thread while the shutdown waits for the encoder is a
// crash like any other: the crash path takes the encoder over, its end is
// said once (by whichever side saw it), and the process ends by the crash's
// signal, not with the shutdown's status.
TEST(RecordingRun, ACrashWhileTheShutdownWaitsForTheEncoderIsACrash) {
    PrivateDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "cannot start Xvfb";
    // One encoder is still finishing when the crash path stops waiting for
    // it; the other fails soon after its input ends, seen by either side.
    const EncoderEnding rows[] = {
        {"lingers", "touch \"$D/ready\"\ncat > /dev/null\nsleep 30\n",
         "warning: the encoder did not finish within 3 s of the crash; OUT may be incomplete; ending it"},
        {"fails", "touch \"$D/ready\"\ncat > /dev/null\nsleep 1\nexit 1\n",
         "ERROR: the encoder ended with status 1; OUT may be incomplete"},
    };
    for (const EncoderEnding& row : rows) {
        SCOPED_TRACE(row.mName);
        std::string dir;
        bool ready = false;
        TolvaneStage stage;
        // The game ends when told to; its shutdown crashes once the host waits.
        const TolvaneRun run = RecordUntilTriggered(stage, display, row.mScript, "1:crash_handler;ret_if(TRIGGER,2)",
                                                    {{"FX_KELV_ON_SHUTDOWN", "segv_when_host_waits"}}, dir, ready);
        ASSERT_TRUE(ready) << "the encoder never started\n" << run.mStdout;
        ASSERT_FALSE(run.mTimedOut);
        ASSERT_TRUE(run.HasTrace("kelv segv_when_host_waits: crashing")) << run.mLog;
        EXPECT_EQ(run.mSignal, SIGSEGV) << run.mLog;
        ExpectOneEncoderLine(run, row.mLine, dir + "/out.mp4");
        EXPECT_EQ(run.FindMessage("exit "), -1) << run.mLog;
    }
}

// A request to stop the process while the crash path waits for the encoder
// cuts neither the wait nor its line short, and the process still ends by
// the crash's signal.
TEST(RecordingRun, AStopRequestDuringTheCrashPathsWaitForTheEncoderWaitsForIt) {
    PrivateDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "cannot start Xvfb";
    // Its input ends only on the crash path, right before that path's wait.
    std::string dir;
    bool ready = false;
    bool inputEnded = false;
    TolvaneStage stage;
    const TolvaneRun run = RecordUntilTriggered(
        stage, display, "touch \"$D/ready\"\ncat > /dev/null\ntouch \"$D/input-ended\"\nsleep 30\n",
        "1:crash_handler;segv_if(TRIGGER)", {}, dir, ready, [&](pid_t host) {
            inputEnded = WaitFor([&] { return std::filesystem::exists(dir + "/input-ended"); });
            kill(host, SIGTERM);
        });
    ASSERT_TRUE(ready && inputEnded) << "the encoder never started or never saw its input end\n" << run.mStdout;
    ASSERT_FALSE(run.mTimedOut);
    EXPECT_EQ(run.mSignal, SIGSEGV) << run.mStdout;
    EXPECT_NE(run.mStdout.find("the process was asked to stop during the crash report"), std::string::npos)
        << run.mStdout;
    ExpectOneEncoderLine(
        run, "warning: the encoder did not finish within 3 s of the crash; OUT may be incomplete; ending it",
        dir + "/out.mp4");
}

// A wrapper encoder whose helpers leave its group and session and clear their
// environment, and which orphans a short-lived process five times a second.
// The orphans are reaped while the host runs, never left as its zombies;
// after a SIGKILL of the host, when nothing of the host runs, every helper
// ends too.
TEST(RecordingRun, AKilledHostLeavesNoHelperAndNoOrphanAsItsZombie) {
    PrivateDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "cannot start Xvfb";
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    const std::string dir = stage.Outside("encoder");
    const std::string encoder =
        WriteEncoder(dir, "(outer_pid \"$D/group\"; exec sleep 600 < /dev/null) &\n"
                          "(outer_pid \"$D/session\"; exec setsid env -i sleep 600 < /dev/null) &\n"
                          "(outer_pid \"$D/orphaner\"; n=0; while :; do (sleep 0.01 < /dev/null &); n=$((n+1));"
                          " echo $n > \"$D/orphans.part\"; mv \"$D/orphans.part\" \"$D/orphans\"; sleep 0.2; done)"
                          " < /dev/null &\n"
                          "outer_pid \"$D/leader\"\n"
                          "cat > /dev/null\nwait\n");

    const std::map<std::string, std::string> env{
        {"DISPLAY", display.Name()}, {"SDL_VIDEODRIVER", "x11"}, {"FX_KELV_WINDOW", "64x48"}};
    const pid_t child = stage.Start({"--only", "kelv", "--record", dir + "/out.mp4", "--ffmpeg", encoder}, env);
    ASSERT_GT(child, 0);
    const auto orphans = [&] {
        std::ifstream file(dir + "/orphans");
        int count = 0;
        file >> count;
        return count;
    };
    const bool orphaned = WaitFor([&] { return orphans() >= 15 && ReadPid(dir + "/leader") > 0; });
    // The last orphans may still run; the earlier ones have long ended.
    const int zombies = ZombiesOf(child);
    kill(child, SIGKILL);
    const TolvaneRun run = stage.Finish(child, 120);
    ASSERT_TRUE(orphaned) << "the encoder never got going\n" << run.mStdout;
    EXPECT_EQ(zombies, 0) << "ended orphans of the encoder were left to the host, unreaped";
    EXPECT_EQ(run.mSignal, SIGKILL);
    // Nothing of the killed host holds its folder: a run started at once
    // (while the keeper still ends the encoder's job) is let in.
    const TolvaneRun next = stage.Run({"--only", "kelv"}, {{"DISPLAY", display.Name()},
                                                           {"SDL_VIDEODRIVER", "x11"},
                                                           {"FX_KELV_WINDOW", "64x48"},
                                                           {"FX_KELV_SCRIPT", "1:ret(2)"}});
    EXPECT_EQ(next.mExitCode, 0) << next.mStdout;

    for (const char* name : {"leader", "group", "session", "orphaner"}) {
        const pid_t pid = ReadPid(dir + "/" + name);
        ASSERT_GT(pid, 0) << name;
        const bool ended = WaitFor([&] { return !Running(pid); });
        if (!ended)
            kill(pid, SIGKILL);
        EXPECT_TRUE(ended) << "the encoder's " << name << " process outlived the killed host";
    }
}

// A recording that failed is said, and a run that otherwise ends as it
// should (its game exits) ends with its own status for it: a frame list cut
// by a file-size limit, or an encoder that fails.
TEST(RecordingRun, AFailedRecordingIsSaidAndGivesTheRunItsOwnExitStatus) {
    PrivateDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "cannot start Xvfb";
    const struct {
        const char* mName;
        unsigned long long mFileSizeLimit;
        const char* mScript;
        const char* mLine; // a regular expression; OUT stands for the video
    } rows[] = {
        {"the frame list meets the file-size limit", 16 * 1024, "touch \"$D/ready\"\ncat > /dev/null\n",
         "^ERROR: recording: the frame list OUT\\.frames\\.csv could not be written \\(File too large\\); it ends "
         "before video frame [0-9]+$"},
        {"the encoder fails", 0, "touch \"$D/ready\"\ncat > /dev/null\nexit 1\n",
         "^ERROR: the encoder ended with status 1; OUT may be incomplete$"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mName);
        TolvaneStage stage;
        stage.AddPlugin("full", "kelv");
        if (row.mFileSizeLimit > 0) {
            stage.LimitFileSize(row.mFileSizeLimit);
        }
        const std::string dir = stage.Outside("encoder");
        const std::string encoder = WriteEncoder(dir, row.mScript);
        const std::string output = dir + "/out.mp4";
        const std::string endFile = dir + "/end";
        const std::map<std::string, std::string> env{
            {"DISPLAY", display.Name()},
            {"SDL_VIDEODRIVER", "x11"},
            {"FX_KELV_WINDOW", "64x48"},
            {"FX_KELV_SCRIPT", "ret_if(" + endFile + ",2)"},
        };
        const pid_t child = stage.Start({"--only", "kelv", "--record", output, "--ffmpeg", encoder}, env);
        ASSERT_GT(child, 0);
        const bool ready = WaitFor([&] { return std::filesystem::exists(dir + "/ready"); });
        // The list passes the limit within a few hundred frames.
        if (row.mFileSizeLimit > 0) {
            WaitFor([&] {
                std::ifstream log(stage.Folder() + "/tolvane-host.log");
                const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
                return text.find("the frame list") != std::string::npos;
            });
        }
        std::ofstream(endFile).put('\n');
        const TolvaneRun run = stage.Finish(child, 120);
        ASSERT_TRUE(ready) << "the encoder never started\n" << run.mStdout;
        ASSERT_FALSE(run.mTimedOut);
        EXPECT_EQ(run.mSignal, 0) << run.mStdout;
        EXPECT_EQ(run.mExitCode, 9) << run.mLog;
        std::string line = row.mLine;
        line.replace(line.find("OUT"), 3, output);
        EXPECT_EQ(Matching(run, line).size(), 1u) << run.mLog;
        EXPECT_TRUE(run.HasMessage("shutting down (exit code 0)")) << run.mLog;
        EXPECT_TRUE(run.HasMessage("exit 9")) << run.mLog;
    }
}

// An encoder that takes every frame but cannot write the video's index at
// the end (the disk fills after the last frame) has failed, even where
// ffmpeg alone would end well: the run ends with the recording's own status,
// the earlier video stays as it was, and what was written is set aside. The
// encoder here is the real ffmpeg, twice over the same frames: a first
// encoding finds where the index begins, and the second, the host's, may
// write no byte past it.
TEST(RecordingRun, AnEncoderThatCannotWriteTheVideosEndFailsTheRecording) {
    PrivateDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "cannot start Xvfb";
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    const std::string dir = stage.Outside("encoder");
    std::filesystem::create_directories(dir);
    const std::string encoder = dir + "/encoder";
    std::ofstream(encoder) << "#!/bin/bash\nD='" << dir << "'\n"
                           << R"(touch "$D/ready"
cat > "$D/frames"
args=("${@:1:$#-1}")
ffmpeg "${args[@]}" "$D/whole.mp4" < "$D/frames" || exit 3
index=$(/usr/bin/python3 -c 'import struct, sys
d = open(sys.argv[1], "rb").read()
i = 0
while d[i + 4:i + 8] != b"moov":
    i += struct.unpack(">I", d[i:i + 4])[0]
print(i)' "$D/whole.mp4")
echo "$index" > "$D/index"
trap '' XFSZ
prlimit --fsize="$index" ffmpeg "$@" < "$D/frames" 2> "$D/errors"
status=$?
cat "$D/errors" >&2
exit $status
)";
    chmod(encoder.c_str(), 0755);
    const std::string output = dir + "/out.mp4";
    std::ofstream(output) << "earlier video";
    const std::string endFile = dir + "/end";
    const std::map<std::string, std::string> env{
        {"DISPLAY", display.Name()},
        {"SDL_VIDEODRIVER", "x11"},
        {"FX_KELV_WINDOW", "64x48"},
        {"FX_KELV_SCRIPT", "ret_if(" + endFile + ",2)"},
    };
    const pid_t child = stage.Start({"--only", "kelv", "--record", output, "--ffmpeg", encoder}, env);
    ASSERT_GT(child, 0);
    const bool ready = WaitFor([&] { return std::filesystem::exists(dir + "/ready"); });
    std::ofstream(endFile).put('\n');
    const TolvaneRun run = stage.Finish(child, 120);
    ASSERT_TRUE(ready) << "the encoder never started\n" << run.mStdout;
    ASSERT_FALSE(run.mTimedOut);
    const std::string errors = ReadFileBytes(dir + "/errors");
    ASSERT_NE(errors.find("Error writing trailer"), std::string::npos) << errors;
    ASSERT_EQ(errors.find("av_interleaved_write_frame"), std::string::npos) << "a frame failed, not only the end\n"
                                                                            << errors;
    EXPECT_EQ(run.mExitCode, 9) << run.mLog;
    EXPECT_TRUE(run.HasMessage("ERROR: the encoder ended with status 1; " + output + " may be incomplete")) << run.mLog;
    EXPECT_EQ(ReadFileBytes(output), "earlier video");
    EXPECT_EQ(std::to_string(ReadFileBytes(output + ".bad").size()) + "\n", ReadFileBytes(dir + "/index"));
    EXPECT_TRUE(run.HasMessage("the failed recording is kept as " + output + ".bad and " + output +
                               ".frames.csv.bad; " + output + " is as it was"))
        << run.mLog;
}

// "--record" (or any option that takes a value) given last, or followed by
// another option, is a wrong command line: said in one line, and the run ends
// with its own status before an engine loads or an encoder starts.
TEST(RecordingRun, ARecordWithoutItsFileEndsTheRunBeforeItStarts) {
    const struct {
        std::vector<std::string> mArguments;
        const char* mLine;
    } rows[] = {
        {{"--only", "kelv", "--record"}, "ERROR: --record needs a value and was given none (it is the last argument)"},
        {{"--only", "kelv", "--record", "--quit-after", "3"},
         "ERROR: --record needs a value and was given none (the next argument, --quit-after, is an option; a file so "
         "named is given as ./--quit-after)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mLine);
        TolvaneStage stage;
        stage.AddPlugin("full", "kelv");
        const TolvaneRun run = stage.Run(row.mArguments);
        EXPECT_EQ(run.mExitCode, 10) << run.mLog;
        EXPECT_TRUE(run.HasMessage(row.mLine)) << run.mLog;
        EXPECT_TRUE(run.mTrace.empty()) << run.mLog;
        EXPECT_FALSE(std::filesystem::exists(stage.Folder() + "/--quit-after"));
    }
}

// A crash on another thread while the main thread goes on feeding the
// encoder: the crash path ends the encoder's input without taking the pipe's
// descriptor from under the writer, so no frame write fails or lands in
// another file, the encoder sees the end of its input, and the recording up
// to the crash stays beside the earlier video.
TEST(RecordingRun, ACrashOnAnotherThreadWhileFramesAreWrittenEndsTheEncodersInput) {
    PrivateDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "cannot start Xvfb";
    std::string dir;
    bool ready = false;
    TolvaneStage stage;
    const TolvaneRun run = RecordUntilTriggered(
        stage, display, "touch \"$D/ready\"\nfor out; do :; done\ncat > \"${out#file:}\"\ntouch \"$D/input-ended\"\n",
        "1:crash_handler;segv_on_thread_if(TRIGGER)", {}, dir, ready);
    ASSERT_TRUE(ready) << "the encoder never started\n" << run.mStdout;
    ASSERT_FALSE(run.mTimedOut);
    ASSERT_TRUE(run.HasTrace("kelv segv_on_thread_if: crashing")) << run.mLog;
    EXPECT_EQ(run.mSignal, SIGSEGV) << run.mLog;
    EXPECT_TRUE(Matching(run, "recording stopped|no longer takes frames").empty()) << run.mLog;
    EXPECT_TRUE(std::filesystem::exists(dir + "/input-ended")) << "the encoder was not given the end of its input";
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.mp4"));
    const auto kept = Matching(run, "^the recording up to the crash stays in " + dir +
                                        "/out\\.mp4\\.~qnz~[A-Za-z0-9]{6}; " + dir + "/out\\.mp4 is as it was$");
    ASSERT_EQ(kept.size(), 1u) << run.mLog;
}
