#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "CaptureFixture.h"
#include "Recorder.h"
#include "platform/win32/ChildProcess.h"
#include "support/WaitFor.h"

using namespace capture_test;

namespace {

using Clock = std::chrono::steady_clock;

// Colour of pixel (x, y) of frame `frame` in packed RGB frames of w × h.
Rgb PixelOf(const std::vector<uint8_t>& rgb, int w, int h, int frame, int x, int y) {
    const uint8_t* p = rgb.data() + (size_t(frame) * w * h + size_t(y) * w + x) * 3;
    return {p[0], p[1], p[2]};
}

// Lossy coding moves colours a little; the quadrants stay far apart.
void ExpectNear(Rgb got, Rgb want, const std::string& where) {
    EXPECT_NEAR(got.r, want.r, 24) << where;
    EXPECT_NEAR(got.g, want.g, 24) << where;
    EXPECT_NEAR(got.b, want.b, 24) << where;
}

constexpr Rgb kBlack{0, 0, 0};

std::string Probe(const std::string& video) {
    return CommandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                         "stream=codec_name,width,height,pix_fmt,nb_read_frames -of default=nw=1 '" +
                         video + "'");
}

// A shell function for encoder scripts: writes the id of the process that
// runs it, as this side sees it (the encoder's job has a process namespace
// of its own, whose ids $$ and $! are), to the file. The shell itself opens
// its /proc entry; in a ( ) subshell that is the subshell's.
const char* kOuterPid = "outer_pid() { read -r pid rest < /proc/self/stat; echo \"$pid\" > \"$1.part\"; "
                        "mv \"$1.part\" \"$1\"; }\n";

// Stands in for ffmpeg: notes its arguments, whether a descriptor of the test
// leaked into it and whether its input is a pipe, then counts the input bytes
// and writes the count as its video.
const char* kFakeEncoder = R"(#!/bin/sh
printf '%s\n' "$@" > "$FAKE_DIR/args"
if [ -e /proc/self/fd/200 ]; then echo leaked > "$FAKE_DIR/fds"; else echo clean > "$FAKE_DIR/fds"; fi
if [ -p /dev/stdin ]; then echo pipe > "$FAKE_DIR/stdin"; fi
for out; do :; done
wc -c > "$FAKE_DIR/bytes"
cat "$FAKE_DIR/bytes" > "${out#file:}"
)";

} // namespace

TEST(Recorder, RecordsEvenSizedVideoWithTheFrameList) {
    TempDir dir;
    const std::string video = dir.File("out.mp4");
    TestWindow window(0, 0, 641, 481);
    ASSERT_TRUE(WaitUntilPainted(window));

    Recorder recorder;
    recorder.Configure(video, "");
    recorder.Frame(100, "kelv");
    // Both files take their names only when the recording ended well.
    EXPECT_FALSE(FileExists(video));
    EXPECT_FALSE(FileExists(video + ".frames.csv"));
    for (int i = 1; i < 10; ++i) {
        window.Paint();
        recorder.Frame(100 + i, i < 5 ? "kelv" : "dorr");
    }
    recorder.Stop();

    const std::vector<std::string> csv = ReadLines(video + ".frames.csv");
    ASSERT_EQ(csv.size(), 11u);
    EXPECT_EQ(csv[0], "video_frame,host_frame,engine,window_w,window_h");
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(csv[1 + i],
                  std::to_string(i) + "," + std::to_string(100 + i) + (i < 5 ? ",kelv" : ",dorr") + ",641,481");
    }
    const std::string probe = Probe(video);
    EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=640"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=480"), std::string::npos) << probe;
    EXPECT_NE(probe.find("pix_fmt=yuv420p"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=10"), std::string::npos) << probe << " (one video frame per CSV line)";

    // Upright: the encoder flips the bottom-up rows back.
    const std::vector<uint8_t> rgb = DecodeRgb(video);
    ASSERT_EQ(rgb.size(), 10u * 640 * 480 * 3);
    ExpectNear(PixelOf(rgb, 640, 480, 0, 100, 100), kTopLeft, "top left");
    ExpectNear(PixelOf(rgb, 640, 480, 0, 540, 100), kTopRight, "top right");
    ExpectNear(PixelOf(rgb, 640, 480, 0, 100, 380), kBottomLeft, "bottom left");
    ExpectNear(PixelOf(rgb, 640, 480, 0, 540, 380), kBottomRight, "bottom right");
    EXPECT_TRUE(LogLines().empty());
}

TEST(Recorder, KeepsTheFirstSizeAndAlignsLaterWindowsBottomLeft) {
    TempDir dir;
    const std::string video = dir.File("resize.mp4");
    Recorder recorder;
    recorder.Configure(video, "ffmpeg");
    uint64_t hostFrame = 0;
    for (auto [w, h] : {std::pair{200, 100}, {300, 160}, {100, 60}}) {
        TestWindow window(0, 0, w, h);
        ASSERT_TRUE(WaitUntilPainted(window));
        recorder.Frame(++hostFrame, "kelv");
        recorder.Frame(++hostFrame, "kelv");
    }
    recorder.Stop();

    const std::vector<std::string> csv = ReadLines(video + ".frames.csv");
    ASSERT_EQ(csv.size(), 7u);
    EXPECT_EQ(csv[3], "2,3,kelv,300,160");
    EXPECT_EQ(csv[6], "5,6,kelv,100,60");

    const std::vector<uint8_t> rgb = DecodeRgb(video);
    ASSERT_EQ(rgb.size(), 6u * 200 * 100 * 3);
    // 300 × 160 seen through 200 × 100: its bottom 100 rows and left 200 columns;
    // its quadrants meet at x 150 and, 60 rows down the frame, at y 20.
    ExpectNear(PixelOf(rgb, 200, 100, 2, 60, 8), kTopLeft, "grown: top left");
    ExpectNear(PixelOf(rgb, 200, 100, 2, 180, 8), kTopRight, "grown: top right");
    ExpectNear(PixelOf(rgb, 200, 100, 2, 60, 70), kBottomLeft, "grown: bottom left");
    ExpectNear(PixelOf(rgb, 200, 100, 2, 180, 70), kBottomRight, "grown: bottom right");
    // 100 × 60 sits in the bottom-left corner; the rest is black.
    ExpectNear(PixelOf(rgb, 200, 100, 4, 20, 50), kTopLeft, "shrunk: top left");
    ExpectNear(PixelOf(rgb, 200, 100, 4, 80, 90), kBottomRight, "shrunk: bottom right");
    ExpectNear(PixelOf(rgb, 200, 100, 4, 150, 50), kBlack, "shrunk: uncovered right");
    ExpectNear(PixelOf(rgb, 200, 100, 4, 20, 15), kBlack, "shrunk: uncovered top");
}

TEST(Recorder, StartsTheEncoderAtTheFirstCapturedFrameWithOnlyThePipe) {
    TempDir dir;
    const std::string encoder = dir.File("fake encoder");
    WriteExecutable(encoder, kFakeEncoder);
    setenv("FAKE_DIR", dir.Path().c_str(), 1);
    // A descriptor left inheritable by mistake must still not reach the encoder.
    const int stray = fcntl(open("/dev/null", O_RDONLY), F_DUPFD, 200);
    ASSERT_EQ(stray, 200);

    Recorder recorder;
    recorder.Configure(dir.File("v.mp4"), encoder);
    for (uint64_t frame = 1; frame <= 3; ++frame)
        recorder.Frame(frame, "dorr");
    EXPECT_FALSE(FileExists(dir.File("args"))) << "no window yet: no encoder";
    EXPECT_FALSE(FileExists(dir.File("v.mp4.frames.csv")));

    TestWindow window(0, 0, 65, 49);
    ASSERT_TRUE(WaitUntilPainted(window));
    for (uint64_t frame = 4; frame <= 7; ++frame)
        recorder.Frame(frame, "dorr");
    recorder.Stop();
    close(stray);

    // The encoder writes a staged name beside the video, in the video's container.
    const std::string args = ReadFile(dir.File("args"));
    const std::string expected =
        "-hide_banner\n-loglevel\nerror\n-xerror\n-y\n-f\nrawvideo\n-pixel_format\nbgr24\n-video_size\n64x48\n"
        "-framerate\n60\n-i\n-\n-vf\nvflip\n-c:v\nlibx264\n-preset\nultrafast\n-crf\n16\n-pix_fmt\n"
        "yuv420p\n-f\nmp4\nfile:" +
        dir.File("v.mp4.~qnz~");
    EXPECT_EQ(args.substr(0, expected.size()), expected);
    EXPECT_EQ(args.size(), expected.size() + 7) << args;
    EXPECT_EQ(ReadFile(dir.File("fds")), "clean\n");
    EXPECT_EQ(ReadFile(dir.File("stdin")), "pipe\n");
    EXPECT_EQ(std::atoi(ReadFile(dir.File("bytes")).c_str()), 4 * 64 * 48 * 3);
    const std::vector<std::string> csv = ReadLines(dir.File("v.mp4.frames.csv"));
    ASSERT_EQ(csv.size(), 5u);
    EXPECT_EQ(csv[1], "0,4,dorr,65,49");
    EXPECT_EQ(csv[4], "3,7,dorr,65,49");
}

// A video name the encoder would read as a protocol ("file:", "pipe:") or as
// an option is still the file written, by the real ffmpeg: the video takes
// that very name, whole, and nothing is left under its staged name.
TEST(Recorder, OutputNamedLikeAProtocolOrAnOptionStaysAFileName) {
    TestWindow window(0, 0, 32, 32);
    ASSERT_TRUE(WaitUntilPainted(window));
    const std::string previous = std::filesystem::current_path();
    for (const std::string name : {"file:v.mp4", "pipe:1.mp4", "-y.mp4", "-video.mp4"}) {
        SCOPED_TRACE(name);
        ClearLog();
        TempDir dir;
        ASSERT_EQ(chdir(dir.Path().c_str()), 0);
        Recorder recorder;
        recorder.Configure(name, "ffmpeg");
        for (uint64_t frame = 1; frame <= 3; ++frame)
            recorder.Frame(frame, "kelv");
        recorder.Stop();
        ASSERT_EQ(chdir(previous.c_str()), 0);
        EXPECT_FALSE(recorder.Failed()) << (LogLines().empty() ? "" : LogLines()[0]);
        EXPECT_NE(Probe(dir.File(name)).find("nb_read_frames=3"), std::string::npos) << Probe(dir.File(name));
        EXPECT_EQ(ReadLines(dir.File(name + ".frames.csv")).size(), 4u);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{name, name + ".frames.csv"}));
    }
}

TEST(Recorder, AnEncoderThatCannotStartStopsRecordingWithOneLine) {
    for (const std::string encoder : {"/nonexistent/ffmpeg", "tolvane-no-such-encoder"}) {
        SCOPED_TRACE(encoder);
        ClearLog();
        TempDir dir;
        TestWindow window(0, 0, 64, 48);
        ASSERT_TRUE(WaitUntilPainted(window));
        Recorder recorder;
        recorder.Configure(dir.File("x.mp4"), encoder);
        for (uint64_t frame = 1; frame <= 5; ++frame)
            recorder.Frame(frame, "kelv");
        const auto start = Clock::now();
        recorder.Stop();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "Stop waited for an encoder that never started";
        const std::vector<std::string> log = LogLines();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].rfind("ERROR: recording failed: cannot start the encoder " + encoder, 0), 0u) << log[0];
        EXPECT_FALSE(FileExists(dir.File("x.mp4.frames.csv")));
        EXPECT_FALSE(FileExists(dir.File("x.mp4")));
    }
}

TEST(Recorder, AnEncoderThatEndsEarlyStopsRecordingAndTheHostRunsOn) {
    ClearLog();
    TempDir dir;
    const std::string encoder = dir.File("quits");
    WriteExecutable(encoder, "#!/bin/sh\nfor out; do :; done\nhead -c 1000 > \"${out#file:}\"\nexit 0\n");
    TestWindow window(0, 0, 256, 256);
    ASSERT_TRUE(WaitUntilPainted(window));
    Recorder recorder;
    recorder.Configure(dir.File("q.mp4"), encoder);
    // SIGPIPE keeps its default action here: a raised one would end the test.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    uint64_t frame = 0;
    while (LogLines().empty() && Clock::now() < deadline) {
        recorder.Frame(++frame, "kelv");
        SDL_Delay(5);
    }
    ASSERT_EQ(LogLines().size(), 1u) << "the broken pipe was never noticed";
    unsigned long long taken = 0;
    ASSERT_EQ(std::sscanf(LogLines()[0].c_str(), "ERROR: recording stopped after %llu frames", &taken), 1)
        << LogLines()[0];

    for (int i = 0; i < 5; ++i)
        recorder.Frame(++frame, "kelv");
    const auto start = Clock::now();
    recorder.Stop();
    // Stop's own wait for a live encoder is 30 s; one that already ended is reaped at once.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "Stop waited for an encoder that had already ended";
    // The failed recording is set aside with its list.
    EXPECT_FALSE(FileExists(dir.File("q.mp4")));
    EXPECT_EQ(ReadFile(dir.File("q.mp4.bad")).size(), 1000u);
    EXPECT_FALSE(FileExists(dir.File("q.mp4.frames.csv")));
    const std::vector<std::string> csv = ReadLines(dir.File("q.mp4.frames.csv.bad"));
    ASSERT_EQ(csv.size(), taken + 1) << "the header and one line per frame the encoder took, none after the failure";
    if (taken > 0) {
        EXPECT_EQ(csv.back().rfind(std::to_string(taken - 1) + ",", 0), 0u) << csv.back();
    }
    ASSERT_EQ(LogLines().size(), 2u);
    EXPECT_EQ(LogLines()[1], "the failed recording is kept as " + dir.File("q.mp4.bad") + " and " +
                                 dir.File("q.mp4.frames.csv.bad") + "; " + dir.File("q.mp4") + " is as it was");
}

TEST(Recorder, AnEncoderThatFailsAfterItsInputEndsIsReportedAtStop) {
    struct Case {
        const char* ending; // the encoder's last line, after it took all its input
        const char* line;   // the start of the line Stop writes, or "" for none
        const char* after;  // the end of that line
    };
    const Case cases[] = {
        {"exit 0", "", ""},
        {"exit 1", "ERROR: the encoder ended with status 1; ", " may be incomplete"},
        {"kill -SEGV $$", "ERROR: the encoder was killed by SIGSEGV; ", " may be incomplete"},
        // Still busy when Stop's wait for it is over: it is ended, its video cut.
        {"exec sleep 600", "warning: the encoder did not finish within 30 s; ", " may be incomplete; ending it"},
    };
    TestWindow window(0, 0, 64, 48);
    ASSERT_TRUE(WaitUntilPainted(window));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        ClearLog();
        TempDir dir;
        const std::string encoder = dir.File("encoder");
        WriteExecutable(encoder,
                        std::string("#!/bin/sh\nfor out; do :; done\ncat > \"${out#file:}\"\n") + c.ending + "\n");
        const std::string video = dir.File("e.mp4");
        Recorder recorder;
        recorder.Configure(video, encoder);
        for (uint64_t frame = 1; frame <= 3; ++frame)
            recorder.Frame(frame, "kelv");
        recorder.Stop();
        const std::vector<std::string> log = LogLines();
        EXPECT_EQ(recorder.Failed(), *c.line != 0);
        if (*c.line == 0) {
            EXPECT_TRUE(log.empty()) << log[0];
            continue;
        }
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0], c.line + video + c.after);
        EXPECT_EQ(log[1], "the failed recording is kept as " + video + ".bad and " + video + ".frames.csv.bad; " +
                              video + " is as it was");
    }
}

TEST(Recorder, AnEncoderThatClosesItsInputAndLivesOnIsEndedAtStop) {
    ClearLog();
    TempDir dir;
    const std::string encoder = dir.File("closes");
    const std::string pidFile = dir.File("pid");
    WriteExecutable(encoder, std::string("#!/bin/sh\n") + kOuterPid + "outer_pid '" + pidFile +
                                 "'\nexec 0<&-\nexec sleep 600\n");
    TestWindow window(0, 0, 256, 256);
    ASSERT_TRUE(WaitUntilPainted(window));
    Recorder recorder;
    recorder.Configure(dir.File("c.mp4"), encoder);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    uint64_t frame = 0;
    while (LogLines().empty() && Clock::now() < deadline) {
        recorder.Frame(++frame, "kelv");
        SDL_Delay(5);
    }
    ASSERT_EQ(LogLines().size(), 1u) << "the closed input was never noticed";
    EXPECT_NE(LogLines()[0].find("the encoder no longer takes frames (Broken pipe)"), std::string::npos)
        << LogLines()[0];
    const std::vector<std::string> pid = ReadLines(pidFile);
    ASSERT_EQ(pid.size(), 1u);
    const pid_t encoderPid = std::stoi(pid[0]);

    recorder.Stop();
    const bool gone = kill(encoderPid, 0) != 0 && errno == ESRCH;
    if (!gone)
        kill(encoderPid, SIGKILL);
    EXPECT_TRUE(gone) << "the encoder was left running";
    ASSERT_EQ(LogLines().size(), 3u);
    EXPECT_NE(LogLines()[1].find("may be incomplete; ending it"), std::string::npos) << LogLines()[1];
    EXPECT_EQ(LogLines()[2].rfind("the encoder wrote no video; ", 0), 0u) << LogLines()[2];
}

namespace {

// Whether the process runs: a zombie has ended, only its parent has not
// looked yet.
bool Running(pid_t pid) {
    const std::vector<std::string> stat = ReadLines("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty())
        return false;
    const size_t fields = stat[0].rfind(')');
    return fields != std::string::npos && stat[0].compare(fields, 3, ") Z") != 0;
}

// Running processes whose process group is `group`.
std::vector<pid_t> RunningInGroup(pid_t group) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::vector<std::string> stat = ReadLines(entry.path() / "stat");
        if (stat.empty())
            continue;
        char state = 0;
        long parent = 0, processGroup = 0;
        const size_t fields = stat[0].rfind(')');
        if (fields != std::string::npos &&
            std::sscanf(stat[0].c_str() + fields + 1, " %c %ld %ld", &state, &parent, &processGroup) == 3 &&
            processGroup == group && state != 'Z')
            found.push_back(std::stoi(name));
    }
    return found;
}

struct WrapperRow {
    const char* Name;
    // Runs with LEADER and WORKER naming the files for its own and its
    // worker's process ids.
    const char* Script;
    // The encoder closes its input: recording stops before Stop.
    bool ClosesInput;
    const char* StopLine;
};

} // namespace

// An encoder that is a wrapper: a script that starts a worker and waits. At
// Stop the recorder ends the wrapper's whole process group, whether the
// wrapper is stuck, its worker shrugs SIGTERM off, or it finished and left
// the worker behind, and a worker that left the group (setsid) as well.
TEST(Recorder, StopEndsEveryProcessOfTheEncodersGroup) {
    const WrapperRow rows[] = {
        {"stuck with its worker", "exec 0<&-\n(outer_pid \"$WORKER\"; exec sleep 600) &\nwait\n", true,
         "may be incomplete; ending it"},
        {"a worker that ignores SIGTERM", "exec 0<&-\n(trap '' TERM; outer_pid \"$WORKER\"; exec sleep 600) &\nwait\n",
         true, "may be incomplete; ending it"},
        {"finished, its worker left behind", "(outer_pid \"$WORKER\"; exec sleep 600 < /dev/null) &\ncat > /dev/null\n",
         false, "warning: the encoder ended but left 1 of its processes running; ending them"},
        // Out of the group and the session, still in the job.
        {"a worker in a session of its own",
         "(outer_pid \"$WORKER\"; exec setsid sleep 600 < /dev/null) &\ncat > /dev/null\n", false,
         "warning: the encoder ended but left 1 of its processes running; ending them"},
        {"gone at once, its own-session worker left behind",
         "exec 0<&-\n(outer_pid \"$WORKER\"; exec setsid sleep 600 < /dev/null) &\n", true,
         "warning: the encoder ended but left 1 of its processes running; ending them"},
    };
    TestWindow window(0, 0, 64, 48);
    ASSERT_TRUE(WaitUntilPainted(window));
    for (const WrapperRow& row : rows) {
        SCOPED_TRACE(row.Name);
        ClearLog();
        TempDir dir;
        const std::string leaderFile = dir.File("leader");
        const std::string workerFile = dir.File("worker");
        const std::string encoder = dir.File("wrapper");
        WriteExecutable(encoder, std::string("#!/bin/sh\n") + kOuterPid + "LEADER='" + leaderFile + "'\nWORKER='" +
                                     workerFile + "'\nouter_pid \"$LEADER\"\n" + row.Script);
        Recorder recorder;
        recorder.Configure(dir.File("w.mp4"), encoder);
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        uint64_t frame = 0;
        // Started once the worker runs its sleep: the mv that named it has
        // ended then, so it is not counted among what the wrapper left.
        const auto started = [&] {
            const std::vector<std::string> worker = ReadLines(workerFile);
            return worker.size() == 1 && ReadLines(leaderFile).size() == 1 &&
                   ReadLines("/proc/" + worker[0] + "/comm") == std::vector<std::string>{"sleep"};
        };
        while ((!started() || (row.ClosesInput && LogLines().empty())) && Clock::now() < deadline) {
            recorder.Frame(++frame, "kelv");
            SDL_Delay(5);
        }
        ASSERT_TRUE(started()) << "the wrapper never started its worker";
        const pid_t leader = std::stoi(ReadLines(leaderFile)[0]);
        const pid_t worker = std::stoi(ReadLines(workerFile)[0]);
        ASSERT_TRUE(Running(worker));

        recorder.Stop();
        const bool workerRunning = Running(worker);
        if (workerRunning)
            kill(worker, SIGKILL);
        EXPECT_FALSE(workerRunning) << "the wrapper's worker was left running";
        EXPECT_EQ(waitpid(worker, nullptr, WNOHANG), -1) << "the worker was left a zombie of this process";
        EXPECT_FALSE(Running(leader));
        EXPECT_EQ(RunningInGroup(leader), std::vector<pid_t>{}) << "processes of the encoder's group were left";
        // The wrappers write no video: that is said last.
        const std::vector<std::string> log = LogLines();
        ASSERT_GE(log.size(), 2u);
        EXPECT_NE(log[log.size() - 2].find(row.StopLine), std::string::npos) << log[log.size() - 2];
        EXPECT_NE(log.back().find("the encoder wrote no video; "), std::string::npos) << log.back();
    }
}

// An encoder cannot end or stop its keeper: it can name no process outside
// its job, neither by the id it sees as its parent's nor through /proc,
// which shows this side's ids. The recording stops as any other, with no
// line, and the keeper is gone after it.
TEST(Recorder, AnEncoderCannotKillOrStopItsKeeper) {
    std::string refused;
    {
        Platform::ChildProcess probe;
        ASSERT_TRUE(probe.Start({"/bin/true"}, 0, refused)) << refused;
        probe.EndGroup(1000);
        if (probe.UncontainedError() != 0)
            GTEST_SKIP() << "the system refuses a job a process namespace: " << std::strerror(probe.UncontainedError());
    }
    TestWindow window(0, 0, 64, 48);
    ASSERT_TRUE(WaitUntilPainted(window));
    for (const char* signal : {"KILL", "STOP"}) {
        SCOPED_TRACE(signal);
        ClearLog();
        TempDir dir;
        const std::string keeperFile = dir.File("keeper");
        const std::string encoder = dir.File("wrapper");
        // Every process above the wrapper up to this one: its parent as it
        // sees it, and the chain of parents /proc shows.
        WriteExecutable(encoder, "#!/bin/sh\nfor out; do :; done\nabove=$PPID\nread -r pid rest < /proc/self/stat\n"
                                 "while :; do\n"
                                 "  read -r x name state pid rest < /proc/$pid/stat\n"
                                 "  [ \"$pid\" -le 1 ] || [ \"$pid\" -eq " +
                                     std::to_string(getpid()) +
                                     " ] && break\n"
                                     "  above=\"$above $pid\"; keeper=$pid\ndone\nkill -" +
                                     signal + " $above\necho $keeper > '" + keeperFile + ".part'\nmv '" + keeperFile +
                                     ".part' '" + keeperFile + "'\nexec cat > \"${out#file:}\"\n");
        auto recorder = std::make_unique<Recorder>();
        recorder->Configure(dir.File("k.mp4"), encoder);
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        uint64_t frame = 0;
        while (ReadLines(keeperFile).size() != 1 && Clock::now() < deadline) {
            recorder->Frame(++frame, "kelv");
            SDL_Delay(5);
        }
        ASSERT_EQ(ReadLines(keeperFile).size(), 1u) << "the wrapper never signalled its keeper";
        const pid_t keeper = std::stoi(ReadLines(keeperFile)[0]);
        ASSERT_GT(keeper, 1);
        for (int more = 0; more < 10; more++) {
            recorder->Frame(++frame, "kelv");
            SDL_Delay(5);
        }

        std::atomic<bool> stopped{false};
        std::thread stopping([&] {
            recorder->Stop();
            stopped = true;
        });
        const bool returned = WaitFor([&] { return stopped.load(); });
        if (!returned)
            kill(keeper, SIGKILL);
        stopping.join();
        EXPECT_TRUE(returned) << "Stop waited for a stuck keeper";
        EXPECT_EQ(kill(keeper, 0), -1) << "the keeper was left";
        EXPECT_EQ(LogLines(), std::vector<std::string>{});
    }
}

TEST(Recorder, AStalledEncoderStopsRecordingAndTheFrameLoopGoesOn) {
    ClearLog();
    TempDir dir;
    const std::string encoder = dir.File("stalls");
    const std::string go = dir.File("go");
    // Reads nothing until told to, then drains its input and ends.
    WriteExecutable(encoder, "#!/bin/sh\nwhile [ ! -e '" + go + "' ]; do sleep 0.1; done\ncat > /dev/null\n");
    TestWindow window(0, 0, 256, 256);
    ASSERT_TRUE(WaitUntilPainted(window));
    Recorder recorder;
    recorder.Configure(dir.File("s.mp4"), encoder);
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    uint64_t frame = 0;
    while (LogLines().empty() && Clock::now() < deadline) {
        recorder.Frame(++frame, "kelv");
    }
    ASSERT_EQ(LogLines().size(), 1u) << "the frame loop was held " << frame << " frames in";
    EXPECT_EQ(LogLines()[0].rfind("ERROR: recording stopped after ", 0), 0u) << LogLines()[0];
    EXPECT_NE(LogLines()[0].find("the encoder no longer takes frames (it took nothing for 5000 ms)"), std::string::npos)
        << LogLines()[0];
    recorder.Frame(++frame, "kelv");
    EXPECT_EQ(LogLines().size(), 1u) << "recording stays off";

    std::ofstream(go).put('\n');
    recorder.Stop();
}

// An encoder the recorder gave up on is ended at Stop, not waited for: this
// one would read and finish once asked to end, and only then.
TEST(Recorder, AnEncoderGivenUpOnIsEndedAtStopWithoutAWait) {
    ClearLog();
    TempDir dir;
    const std::string encoder = dir.File("stalls");
    const std::string ended = dir.File("ended");
    WriteExecutable(encoder, "#!/bin/sh\ntrap 'echo terminated > \"" + ended +
                                 "\"; exit 0' TERM\nwhile :; do sleep 0.05; done\n");
    TestWindow window(0, 0, 256, 256);
    ASSERT_TRUE(WaitUntilPainted(window));
    Recorder recorder;
    recorder.Configure(dir.File("g.mp4"), encoder);
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    uint64_t frame = 0;
    while (LogLines().empty() && Clock::now() < deadline) {
        recorder.Frame(++frame, "kelv");
    }
    ASSERT_EQ(LogLines().size(), 1u);
    ASSERT_NE(LogLines()[0].find("(it took nothing for 5000 ms)"), std::string::npos) << LogLines()[0];

    recorder.Stop();
    ASSERT_EQ(LogLines().size(), 3u);
    EXPECT_EQ(LogLines()[1],
              "warning: ending the encoder, which stopped taking frames; " + dir.File("g.mp4") + " may be incomplete");
    EXPECT_EQ(LogLines()[2], "the encoder wrote no video; " + dir.File("g.mp4") +
                                 " is as it was; its frame list is kept as " + dir.File("g.mp4.frames.csv.bad"));
    EXPECT_EQ(ReadFile(ended), "terminated\n") << "the encoder was not asked to end";
}

TEST(Recorder, AFifoAtTheFrameListRecordsWithoutTheList) {
    ClearLog();
    TempDir dir;
    const std::string encoder = dir.File("fake");
    WriteExecutable(encoder, kFakeEncoder);
    setenv("FAKE_DIR", dir.Path().c_str(), 1);
    ASSERT_EQ(mkfifo(dir.File("f.mp4.frames.csv").c_str(), 0600), 0);
    TestWindow window(0, 0, 64, 48);
    ASSERT_TRUE(WaitUntilPainted(window));
    Recorder recorder;
    recorder.Configure(dir.File("f.mp4"), encoder);
    for (uint64_t frame = 1; frame <= 3; ++frame)
        recorder.Frame(frame, "kelv");
    recorder.Stop();
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_EQ(LogLines()[0].rfind("warning: recording without the frame list: cannot write ", 0), 0u) << LogLines()[0];
    EXPECT_EQ(std::atoi(ReadFile(dir.File("bytes")).c_str()), 3 * 64 * 48 * 3);
    EXPECT_TRUE(recorder.Failed()) << "a recording without its frame list passed as whole";
}

TEST(Recorder, DoesNothingUntilConfiguredWithAnOutput) {
    TempDir dir;
    const std::string encoder = dir.File("fake");
    WriteExecutable(encoder, kFakeEncoder);
    setenv("FAKE_DIR", dir.Path().c_str(), 1);
    TestWindow window(0, 0, 32, 32);
    ASSERT_TRUE(WaitUntilPainted(window));
    Recorder recorder;
    recorder.Frame(1, "kelv");
    recorder.Configure("", encoder);
    recorder.Frame(2, "kelv");
    recorder.Stop();
    EXPECT_FALSE(FileExists(dir.File("args")));
}

TEST(Recorder, FeedsTheEncoderWhenTheHostHasNoStandardInput) {
    TempDir dir;
    const std::string encoder = dir.File("fake");
    WriteExecutable(encoder, kFakeEncoder);
    setenv("FAKE_DIR", dir.Path().c_str(), 1);
    TestWindow window(0, 0, 32, 32);
    ASSERT_TRUE(WaitUntilPainted(window));
    // The pipe then gets descriptor 0 in the host.
    const int savedInput = dup(STDIN_FILENO);
    close(STDIN_FILENO);
    Recorder recorder;
    recorder.Configure(dir.File("n.mp4"), encoder);
    recorder.Frame(1, "kelv");
    recorder.Frame(2, "kelv");
    recorder.Stop();
    dup2(savedInput, STDIN_FILENO);
    close(savedInput);
    EXPECT_EQ(ReadFile(dir.File("stdin")), "pipe\n");
    EXPECT_EQ(std::atoi(ReadFile(dir.File("bytes")).c_str()), 2 * 32 * 32 * 3);
}

namespace {

// Stands in for ffmpeg: copies its input to the file it is told to write
// (its last argument, named through the file protocol) and ends with the
// status in $FAKE_STATUS.
const char* kWritingEncoder = R"(#!/bin/sh
for out; do :; done
cat > "${out#file:}"
exit "${FAKE_STATUS:-0}"
)";

// Records three frames of a 64 × 48 window to `video` through `encoder`
// (kWritingEncoder, which ends with `status`); `failed`, when given, receives
// whether the recording failed; a folder is made at `beforeStop`, when given,
// before the recording ends.
void RecordThreeFrames(const std::string& video, const std::string& encoder, int status, bool* failed = nullptr,
                       const std::string& beforeStop = "") {
    setenv("FAKE_STATUS", std::to_string(status).c_str(), 1);
    TestWindow window(0, 0, 64, 48);
    ASSERT_TRUE(WaitUntilPainted(window));
    Recorder recorder;
    recorder.Configure(video, encoder);
    for (uint64_t frame = 1; frame <= 3; ++frame)
        recorder.Frame(frame, "kelv");
    if (!beforeStop.empty()) {
        std::filesystem::create_directory(beforeStop);
    }
    recorder.Stop();
    unsetenv("FAKE_STATUS");
    if (failed != nullptr) {
        *failed = recorder.Failed();
    }
}

// Makes `path` with `text`, last written two minutes ago: past the time a
// writer may still be taking its lock.
void WriteOldFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    const timeval old[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
    ASSERT_EQ(utimes(path.c_str(), old), 0);
}

size_t EntriesIn(const std::string& folder) {
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++entries;
    return entries;
}

} // namespace

// A new recording to the name of an earlier one replaces it only when it
// ended well: a failed one leaves the earlier video and frame list whole and
// keeps what it wrote under numbered copy names that replace nothing but,
// past the last, the newest copy. What a killed recording left staged is
// kept the same way by the next one, unless it is empty.
TEST(Recorder, AnEarlierVideoStaysUntilTheNewOneEndedWell) {
    TempDir dir;
    const std::string encoder = dir.File("writes");
    WriteExecutable(encoder, kWritingEncoder);
    const std::string video = dir.File("same.mp4");
    const size_t bytes = 3 * 64 * 48 * 3;
    std::ofstream(video) << "earlier video";
    std::ofstream(video + ".frames.csv") << "earlier list\n";
    std::ofstream(video + ".bad") << "an older copy";

    ClearLog();
    RecordThreeFrames(video, encoder, 1);
    EXPECT_EQ(ReadFile(video), "earlier video");
    EXPECT_EQ(ReadFile(video + ".frames.csv"), "earlier list\n");
    EXPECT_EQ(ReadFile(video + ".bad"), "an older copy");
    EXPECT_EQ(ReadFile(video + ".bad-2").size(), bytes);
    EXPECT_EQ(ReadLines(video + ".frames.csv.bad").size(), 4u);
    ASSERT_EQ(LogLines().size(), 2u);
    EXPECT_EQ(LogLines()[1], "the failed recording is kept as " + video + ".bad-2 and " + video + ".frames.csv.bad; " +
                                 video + " is as it was");

    // Killed outright, a recording leaves its staged files: the next
    // recording to that name keeps those that hold data once they are a
    // minute old, removes an empty one, and says so.
    const std::string leftover = video + ".~qnz~abc123";
    const std::string leftoverList = video + ".frames.csv.~qnz~def456";
    const std::string emptyLeftover = video + ".~qnz~ghi789";
    WriteOldFile(leftover, "killed");
    WriteOldFile(leftoverList, "0,1,kelv,64,48\n");
    WriteOldFile(emptyLeftover, "");

    ClearLog();
    RecordThreeFrames(video, encoder, 0);
    EXPECT_EQ(ReadFile(video).size(), bytes);
    EXPECT_EQ(ReadLines(video + ".frames.csv").size(), 4u);
    EXPECT_EQ(ReadFile(video + ".bad-3"), "killed");
    EXPECT_EQ(ReadFile(video + ".frames.csv.bad-2"), "0,1,kelv,64,48\n");
    EXPECT_FALSE(FileExists(leftover));
    EXPECT_FALSE(FileExists(leftoverList));
    EXPECT_FALSE(FileExists(emptyLeftover));
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{
                  "removed " + emptyLeftover + ", left empty by an interrupted recording",
                  leftover + ", left by an interrupted recording, is kept as " + video + ".bad-3",
                  leftoverList + ", left by an interrupted recording, is kept as " + video + ".frames.csv.bad-2",
              }));
    EXPECT_EQ(EntriesIn(dir.Path()), 8u)
        << "the encoder, the video, its list and the five copies; nothing staged is left";

    // With every copy name taken, a failed recording replaces the newest copy
    // and the earlier ones stay.
    for (int number = 4; number <= 8; ++number) {
        std::ofstream(video + ".bad-" + std::to_string(number)) << "copy " << number;
    }
    for (int number = 3; number <= 8; ++number) {
        std::ofstream(video + ".frames.csv.bad-" + std::to_string(number)) << "copy " << number;
    }
    ClearLog();
    RecordThreeFrames(video, encoder, 1);
    EXPECT_EQ(ReadFile(video).size(), bytes);
    EXPECT_EQ(ReadFile(video + ".bad-7"), "copy 7");
    EXPECT_EQ(ReadFile(video + ".bad-8").size(), bytes);
    EXPECT_EQ(ReadFile(video + ".frames.csv.bad-7"), "copy 7");
    EXPECT_EQ(ReadLines(video + ".frames.csv.bad-8").size(), 4u);
    ASSERT_EQ(LogLines().size(), 2u);
    const std::string replacing = " (replacing the newest of the 8 copies kept; the earlier ones stay)";
    EXPECT_EQ(LogLines()[1], "the failed recording is kept as " + video + ".bad-8" + replacing + " and " + video +
                                 ".frames.csv.bad-8" + replacing + "; " + video + " is as it was");
    EXPECT_EQ(EntriesIn(dir.Path()), 19u) << "the encoder, the video, its list and eight copies of each";
}

// An encoder that ends well without writing a byte, or that removes the file
// it was given, made no video: the recording failed, in one line, the earlier
// video stays, and the frame list is kept beside it. So does the list of an
// encoder that fails having written nothing.
TEST(Recorder, AnEncoderThatWritesNoVideoFailsAndTheFrameListIsKept) {
    const struct {
        const char* mName;
        const char* mScript;
        const char* mFirstLine; // said before the line on the missing video, or "" for none
    } rows[] = {
        {"ends well, writing nothing", "cat > /dev/null\n", ""},
        {"removes the file it was given", "for out; do :; done\ncat > /dev/null\nrm -f \"${out#file:}\"\n", ""},
        {"fails, writing nothing", "cat > /dev/null\nexit 1\n", "ERROR: the encoder ended with status 1; "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mName);
        TempDir dir;
        const std::string encoder = dir.File("encoder");
        WriteExecutable(encoder, std::string("#!/bin/sh\n") + row.mScript);
        const std::string video = dir.File("n.mp4");
        std::ofstream(video) << "earlier video";
        std::ofstream(video + ".frames.csv") << "earlier list\n";
        ClearLog();
        bool failed = false;
        RecordThreeFrames(video, encoder, 0, &failed);
        EXPECT_TRUE(failed);
        EXPECT_EQ(ReadFile(video), "earlier video");
        EXPECT_EQ(ReadFile(video + ".frames.csv"), "earlier list\n");
        EXPECT_EQ(ReadLines(video + ".frames.csv.bad").size(), 4u);
        EXPECT_FALSE(FileExists(video + ".bad"));
        std::vector<std::string> want;
        if (*row.mFirstLine != 0) {
            want.push_back(row.mFirstLine + video + " may be incomplete");
        }
        want.push_back(std::string(*row.mFirstLine != 0 ? "" : "ERROR: recording failed: ") +
                       "the encoder wrote no video; " + video + " is as it was; its frame list is kept as " + video +
                       ".frames.csv.bad");
        EXPECT_EQ(LogLines(), want);
        EXPECT_EQ(EntriesIn(dir.Path()), 4u) << "the encoder, the earlier video and list, the list's copy";
    }
}

// A failed recording whose copy cannot be made (every copy name is a
// folder) is left where it was written, said in one line, never removed.
TEST(Recorder, AFailedRecordingThatCannotBeSetAsideStaysWhereItWasWritten) {
    TempDir dir;
    const std::string encoder = dir.File("writes");
    WriteExecutable(encoder, kWritingEncoder);
    const std::string video = dir.File("f.mp4");
    std::filesystem::create_directory(video + ".bad");
    for (int number = 2; number <= 64; ++number) {
        std::filesystem::create_directory(video + ".bad-" + std::to_string(number));
    }
    ClearLog();
    RecordThreeFrames(video, encoder, 1);
    std::vector<std::string> staged;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        if (entry.path().filename().string().rfind("f.mp4.~qnz~", 0) == 0) {
            staged.push_back(entry.path().string());
        }
    }
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(ReadFile(staged[0]).size(), 3u * 64 * 48 * 3);
    ASSERT_EQ(LogLines().size(), 3u);
    EXPECT_EQ(LogLines()[1].rfind("warning: what the failed recording wrote could not be set aside (every name for a "
                                  "copy, ",
                                  0),
              0u)
        << LogLines()[1];
    const std::string stays = "; it stays in " + staged[0];
    EXPECT_EQ(LogLines()[1].substr(LogLines()[1].size() - std::min(stays.size(), LogLines()[1].size())), stays)
        << LogLines()[1];
    EXPECT_EQ(LogLines()[2],
              "the failed recording is kept as " + video + ".frames.csv.bad; " + video + " is as it was");
}

// A frame list that cannot take its name at the end (a folder put there
// meanwhile) is kept as a copy; the video takes its own name.
TEST(Recorder, AFrameListThatCannotTakeItsNameIsKept) {
    TempDir dir;
    const std::string encoder = dir.File("writes");
    WriteExecutable(encoder, kWritingEncoder);
    const std::string video = dir.File("d.mp4");
    ClearLog();
    bool failed = false;
    RecordThreeFrames(video, encoder, 0, &failed, video + ".frames.csv");
    EXPECT_TRUE(failed);
    EXPECT_EQ(ReadFile(video).size(), 3u * 64 * 48 * 3);
    EXPECT_EQ(ReadLines(video + ".frames.csv.bad").size(), 4u);
    ASSERT_EQ(LogLines().size(), 2u);
    EXPECT_EQ(LogLines()[0].rfind("ERROR: recording: the frame list " + video + ".frames.csv could not be written", 0),
              0u)
        << LogLines()[0];
    EXPECT_EQ(LogLines()[1], "the frame list is kept as " + video + ".frames.csv.bad");
}

// A symbolic link at the frame list's name is replaced by the list; what it
// led to stays untouched.
TEST(Recorder, AFrameListNameHeldByALinkIsNeverWrittenThrough) {
    TempDir dir;
    const std::string encoder = dir.File("writes");
    WriteExecutable(encoder, kWritingEncoder);
    TempDir elsewhere;
    const std::string target = elsewhere.File("precious.txt");
    std::ofstream(target) << "keep me";
    const std::string video = dir.File("l.mp4");
    ASSERT_EQ(symlink(target.c_str(), (video + ".frames.csv").c_str()), 0);
    ClearLog();
    RecordThreeFrames(video, encoder, 0);
    EXPECT_EQ(ReadFile(target), "keep me");
    struct stat status;
    ASSERT_EQ(lstat((video + ".frames.csv").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(ReadLines(video + ".frames.csv").size(), 4u);
    EXPECT_TRUE(LogLines().empty());
}

// A window that never gave a frame (here off the screen, where X has none of
// its pixels) leaves no video: the recording fails, in one line, and nothing
// takes the video's or the frame list's name.
TEST(Recorder, ARecordingThatCapturedNoFrameFailsAndSaysSo) {
    ClearLog();
    TempDir dir;
    const std::string encoder = dir.File("writes");
    WriteExecutable(encoder, kWritingEncoder);
    const std::string video = dir.File("o.mp4");
    TestWindow window(5000, 100, 64, 48);
    Recorder recorder;
    recorder.Configure(video, encoder);
    for (uint64_t frame = 1; frame <= 5; ++frame) {
        window.Paint();
        SDL_PumpEvents();
        recorder.Frame(frame, "kelv");
    }
    recorder.Stop();
    EXPECT_TRUE(recorder.Failed());
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_EQ(LogLines()[0], "ERROR: recording failed: no frame of the game window could be captured (hidden, "
                             "minimised or off the screen); no video was written to " +
                                 video);
    EXPECT_FALSE(std::filesystem::exists(video));
    EXPECT_FALSE(std::filesystem::exists(video + ".frames.csv"));
}

// Frames the window could not give (hidden, minimised) are said once when
// they start missing and once when they resume, with their count; the frame
// list shows the gap in its host frames.
TEST(Recorder, FramesMissingWhileTheWindowIsHiddenAreSaidOnce) {
    ClearLog();
    TempDir dir;
    const std::string encoder = dir.File("writes");
    WriteExecutable(encoder, kWritingEncoder);
    const std::string video = dir.File("h.mp4");
    TestWindow window(0, 0, 64, 48);
    ASSERT_TRUE(WaitUntilPainted(window));
    Recorder recorder;
    recorder.Configure(video, encoder);
    uint64_t frame = 0;
    recorder.Frame(++frame, "kelv");
    SDL_HideWindow(window.Sdl());
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (LogLines().empty() && Clock::now() < deadline) {
        recorder.Frame(++frame, "kelv");
        SDL_PumpEvents();
        SDL_Delay(5);
    }
    ASSERT_EQ(LogLines().size(), 1u) << "the hidden window was never noticed";
    const uint64_t firstMissing = frame;
    EXPECT_EQ(LogLines()[0], "warning: recording: the game window cannot be captured (hidden, minimised or off the "
                             "screen); frames are missing from the video from host frame " +
                                 std::to_string(firstMissing));
    for (int i = 0; i < 5; ++i)
        recorder.Frame(++frame, "kelv");
    SDL_ShowWindow(window.Sdl());
    while (LogLines().size() < 2 && Clock::now() < deadline) {
        window.Paint();
        recorder.Frame(++frame, "kelv");
        SDL_PumpEvents();
        SDL_Delay(5);
    }
    ASSERT_EQ(LogLines().size(), 2u) << "the shown window was never captured again";
    const uint64_t missed = frame - firstMissing;
    EXPECT_EQ(LogLines()[1], "recording: the game window is captured again; " + std::to_string(missed) +
                                 " frames are missing before video frame 1");
    recorder.Stop();
    EXPECT_EQ(LogLines().size(), 2u);
    const std::vector<std::string> csv = ReadLines(video + ".frames.csv");
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_EQ(csv[1].rfind("0,1,", 0), 0u) << csv[1];
    EXPECT_EQ(csv[2].rfind("1," + std::to_string(frame) + ",", 0), 0u) << csv[2];
}
