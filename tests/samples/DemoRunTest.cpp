// What ./scripts/run shows, checked on the real tolvane with both sample
// engines: the engines' stereo tune as SDL's disk audio driver recorded it,
// the shared save record carried from one run into the next, a recorded
// video against its frame list, and the guided demo script itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "SampleRunKit.h"
#include "support/Command.h"
#include "support/Files.h"
#include "support/PrivateXvfb.h"
#include "support/TextLines.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The tune's formula (examples/engines/common/SampleSound.cpp): notes of
// amplitude 6000 that fade in over 10 ms and then decay as exp(-3 t / 0.25 s),
// so no sample is louder than 6000 exp(-0.12). The quieter side carries
// exactly half of the louder one, rounded.
const double kTunePeak = 6000 * std::exp(-3.0 * 0.01 / 0.25);
// Below this the rounding of the half side hides which side leans.
constexpr int kLeanThreshold = 400;

// One stretch of loud frames leaning the same way without a pause: the
// loud part of one note, whose pitch its zero crossings give.
struct LoudNote {
    bool leansLeft = false;
    size_t firstFrame = 0;
    double hz = 0;
};

struct StereoFrames {
    size_t frames = 0;
    size_t leftLeaning = 0;  // loud frames whose right sample is half the left
    size_t rightLeaning = 0; // and the other way round
    size_t other = 0;        // loud frames that fit neither
    std::string firstOther;  // the first of those, for the message
    int loudPeak = 0;        // the louder side's largest magnitude
    int quietPeak = 0;       // the quieter side's
    bool clipped = false;    // a sample at full scale
    std::vector<LoudNote> notes;
};

StereoFrames ReadStereo(const std::string& path, int sampleRate) {
    const std::string bytes = ReadFileBytes(path);
    StereoFrames result;
    result.frames = bytes.size() / 4;
    std::vector<int> left(result.frames);
    std::vector<int> right(result.frames);
    for (size_t i = 0; i < result.frames; i++) {
        int16_t sample = 0;
        std::memcpy(&sample, bytes.data() + i * 4, 2);
        left[i] = sample;
        std::memcpy(&sample, bytes.data() + i * 4 + 2, 2);
        right[i] = sample;
    }

    // A note's loud part: its frames between the threshold's crossings near
    // zero stay apart by a few frames only; a longer pause or the other
    // leaning ends it. Stretches too short to count their pitch are skipped.
    constexpr size_t kPause = 100;
    constexpr size_t kShortest = 2000; // 20 periods of the lowest note: its pitch within 2.5 %
    bool runLeansLeft = false;
    size_t runStart = 0;
    size_t lastLoud = 0;
    bool inRun = false;
    const auto closeRun = [&] {
        if (!inRun || lastLoud - runStart < kShortest) {
            return;
        }
        const std::vector<int>& channel = runLeansLeft ? left : right;
        size_t changes = 0;
        for (size_t i = runStart + 1; i <= lastLoud; i++) {
            changes += (channel[i] >= 0) != (channel[i - 1] >= 0) ? 1 : 0;
        }
        result.notes.push_back(
            {runLeansLeft, runStart, changes / 2.0 / (static_cast<double>(lastLoud - runStart) / sampleRate)});
    };

    for (size_t i = 0; i < result.frames; i++) {
        const int l = left[i];
        const int r = right[i];
        result.clipped |= l == INT16_MAX || l == INT16_MIN || r == INT16_MAX || r == INT16_MIN;
        const int loud = std::max(std::abs(l), std::abs(r));
        result.loudPeak = std::max(result.loudPeak, loud);
        result.quietPeak = std::max(result.quietPeak, std::min(std::abs(l), std::abs(r)));
        if (loud < kLeanThreshold) {
            continue;
        }
        // Both sides round the same exact value: the full one is within one
        // of twice the half one.
        bool leansLeft = false;
        if (std::abs(l - 2 * r) <= 1) {
            result.leftLeaning++;
            leansLeft = true;
        } else if (std::abs(r - 2 * l) <= 1) {
            result.rightLeaning++;
        } else {
            if (result.other == 0) {
                result.firstOther = "frame " + std::to_string(i) + ": " + std::to_string(l) + ", " + std::to_string(r);
            }
            result.other++;
            continue;
        }
        if (!inRun || leansLeft != runLeansLeft || i - lastLoud > kPause) {
            closeRun();
            inRun = true;
            runLeansLeft = leansLeft;
            runStart = i;
        }
        lastLoud = i;
    }
    closeRun();
    return result;
}

// A relay server of one connection on the loopback: it keeps every byte the
// client sends until the client closes, or until the deadline.
class LoopbackRelayServer {
public:
    LoopbackRelayServer() {
        mListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (mListener < 0 || bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(mListener, 1) != 0 || getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        mPort = ntohs(address.sin_port);
        mThread = std::thread([this] { Serve(); });
    }
    ~LoopbackRelayServer() {
        mStop = true;
        if (mThread.joinable()) {
            mThread.join();
        }
        if (mListener >= 0) {
            close(mListener);
        }
    }
    LoopbackRelayServer(const LoopbackRelayServer&) = delete;
    LoopbackRelayServer& operator=(const LoopbackRelayServer&) = delete;

    int Port() const { return mPort; }
    // Ends the wait for the client and gives what it sent.
    std::string Received() {
        mStop = true;
        if (mThread.joinable()) {
            mThread.join();
        }
        return mReceived;
    }

private:
    // Waits up to a few minutes in 100 ms steps, so Received ends it soon.
    bool Readable(int fd) {
        for (int step = 0; step < 3000 && !mStop; step++) {
            pollfd entry{fd, POLLIN, 0};
            if (poll(&entry, 1, 100) > 0) {
                return true;
            }
        }
        return false;
    }
    void Serve() {
        if (!Readable(mListener)) {
            return;
        }
        const int client = accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
        char buffer[4096];
        while (client >= 0 && Readable(client)) {
            const ssize_t got = recv(client, buffer, sizeof(buffer), 0);
            if (got <= 0) {
                break;
            }
            mReceived.append(buffer, static_cast<size_t>(got));
        }
        if (client >= 0) {
            close(client);
        }
    }

    int mListener = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::string mReceived;
    std::thread mThread;
};

} // namespace

// kelv's tune as the device played it: stereo at the runtime's default
// setting, the notes leaning left and right in turn, at
// the level the formula gives and nowhere near clipping.
TEST(DemoRun, TunePlaysInStereoLeaningLeftAndRightAtItsKnownLevel) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    const std::string recording = stage.Path("sound.raw");
    auto env = SoundRecording(recording);
    env["DISPLAY"] = server.DisplayName();
    const pid_t pid =
        stage.Start({"--quit-after", "600"}, env, {"DISPLAY", kRecordingVariables[0], kRecordingVariables[1]});
    ASSERT_GT(pid, 0);

    // kelv's notes, A major rising: A4 and E5 on the left, C#5 and A5 on the right.
    const std::vector<double> leftNotes = {440.0, 659.26};
    const std::vector<double> rightNotes = {554.37, 880.0};
    // The disk driver writes at the device's pace, silence included: the
    // recording is read until it holds a few notes of each side (a slow
    // machine's frames leave gaps where the queue ran dry).
    StereoFrames sound;
    const auto notesOn = [&](bool leftSide) {
        return std::count_if(sound.notes.begin(), sound.notes.end(),
                             [&](const LoudNote& note) { return note.leansLeft == leftSide; });
    };
    const bool heard = WaitFor(
        [&] {
            sound = ReadStereo(recording, 44100);
            return notesOn(true) >= 3 && notesOn(false) >= 3;
        },
        240);
    kill(pid, SIGKILL);
    const SampleRun run = stage.Finish(pid, 30);
    ASSERT_TRUE(heard) << sound.notes.size() << " notes in " << sound.frames << " frames; " << sound.other
                       << " loud frames lean neither way, the first " << sound.firstOther << "\n"
                       << run.Log();

    EXPECT_EQ(sound.other, 0u) << sound.firstOther;
    EXPECT_FALSE(sound.clipped);
    EXPECT_LE(sound.loudPeak, std::lround(kTunePeak));
    EXPECT_GE(sound.loudPeak, std::lround(kTunePeak * 0.95));
    EXPECT_NEAR(sound.quietPeak, sound.loudPeak / 2.0, 1.0);
    for (const LoudNote& note : sound.notes) {
        const std::vector<double>& expected = note.leansLeft ? leftNotes : rightNotes;
        const bool known = std::any_of(expected.begin(), expected.end(),
                                       [&](double hz) { return std::abs(note.hz - hz) < hz * 0.05; });
        EXPECT_TRUE(known) << (note.leansLeft ? "left" : "right") << " note of " << note.hz << " Hz at frame "
                           << note.firstFrame;
    }
}

// The shared save file outlives the run: a second transfer test on the same
// folder finds the first run's record, and each engine's part counts its
// arrivals over both runs.
TEST(DemoRun, SharedSaveRecordCarriesIntoTheNextRun) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    const std::map<std::string, std::string> env = {{"DISPLAY", server.DisplayName()},
                                                    {"TOLVANE_SAMPLE_TRANSFER_SECONDS", "1"},
                                                    {"TOLVANE_SAMPLE_TRANSFER_LIMIT", "2"}};
    const std::vector<std::string> args = {"--transfer-test",    "2", "--settle", "1", "--quit-after",
                                           kTransferTestDeadline};
    const SampleRun first = stage.Run(args, env, kTransferRunSeconds, {"DISPLAY"});
    ASSERT_FALSE(first.mTimedOut) << first.mOutput;
    ASSERT_EQ(first.mExitCode, 0) << first.mOutput;
    const SampleRun second = stage.Run(args, env, kTransferRunSeconds, {"DISPLAY"});
    ASSERT_FALSE(second.mTimedOut) << second.mOutput;
    ASSERT_EQ(second.mExitCode, 0) << second.mOutput;

    EXPECT_TRUE(second.Has("dorr: shared save slot 0: generation 2, last written by kelv; arrivals of kelv there: 1"))
        << second.Log();
    EXPECT_TRUE(second.Has("kelv: shared save slot 0: generation 3, last written by dorr; arrivals of dorr there: 2"))
        << second.Log();

    ExpectSharedSaveOfRoundTrips(stage.Path("Save/tolvane_shared_1.bin"), 4, 2);
}

// A transfer from kelv to dorr recorded with --record: ffprobe counts as many
// frames in the video as its frame list has lines, kelv's frames come first,
// and the first and last pictures carry each engine's background.
TEST(DemoRun, RecordedVideoHasOneFramePerFrameListLine) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    const std::string video = stage.Path("demo.mp4");
    const SampleRun run =
        stage.Run({"--transfer-test", "1", "--settle", "1", "--quit-after", kTransferTestDeadline, "--record", video},
                  {{"DISPLAY", server.DisplayName()},
                   {"TOLVANE_SAMPLE_TRANSFER_SECONDS", "1"},
                   {"TOLVANE_SAMPLE_TRANSFER_LIMIT", "1"}},
                  kTransferRunSeconds, {"DISPLAY"});
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
    EXPECT_TRUE(run.Has("recording every frame to " + video)) << run.Log();

    const std::string probe = CommandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                            "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
                                            ShellQuote(video));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(probe, m, std::regex(R"(^h264,(\d+),(\d+),(\d+))"))) << probe;
    const int width = std::stoi(m[1]);
    const int height = std::stoi(m[2]);
    const int frames = std::stoi(m[3]);

    const std::vector<std::string> lines = Lines(ReadFileBytes(video + ".frames.csv"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "video_frame,host_frame,engine,window_w,window_h");
    ASSERT_EQ(static_cast<int>(lines.size()) - 1, frames);
    ASSERT_GE(frames, 2);
    int kelvFrames = 0;
    int dorrFrames = 0;
    for (int i = 1; i <= frames; i++) {
        std::smatch fields;
        ASSERT_TRUE(std::regex_match(lines[i], fields, std::regex(R"((\d+),(\d+),(kelv|dorr),(\d+),(\d+))")))
            << lines[i];
        EXPECT_EQ(std::stoi(fields[1]), i - 1) << lines[i];
        EXPECT_EQ(std::stoi(fields[4]) & ~1, width) << lines[i];
        EXPECT_EQ(std::stoi(fields[5]) & ~1, height) << lines[i];
        if (fields[3] == "kelv") {
            EXPECT_EQ(dorrFrames, 0) << "kelv after dorr: " << lines[i];
            kelvFrames++;
        } else {
            dorrFrames++;
        }
    }
    EXPECT_GT(kelvFrames, 0);
    EXPECT_GT(dorrFrames, 0);

    // The top-left pixel of each picture, decoded by ffmpeg: the engines'
    // backgrounds, within what the encoder's compression changes.
    const std::string raw =
        CommandOutput("ffmpeg -v error -i " + ShellQuote(video) + " -vf crop=8:8:0:0 -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(raw.size(), static_cast<size_t>(frames) * 8 * 8 * 3);
    const auto corner = [&](int frame) {
        const size_t at = (static_cast<size_t>(frame) * 64 + 4 * 8 + 4) * 3;
        return std::vector<int>{static_cast<uint8_t>(raw[at]), static_cast<uint8_t>(raw[at + 1]),
                                static_cast<uint8_t>(raw[at + 2])};
    };
    const auto near = [](const std::vector<int>& got, const std::vector<int>& want) {
        for (size_t i = 0; i < 3; i++) {
            if (std::abs(got[i] - want[i]) > 24) {
                return false;
            }
        }
        return true;
    };
    const std::vector<int> kelvBackground = {0x1E, 0x3A, 0x8A};
    const std::vector<int> dorrBackground = {0x7F, 0x1D, 0x1D};
    const std::vector<int> first = corner(0);
    const std::vector<int> last = corner(frames - 1);
    EXPECT_TRUE(near(first, kelvBackground)) << first[0] << "," << first[1] << "," << first[2];
    EXPECT_TRUE(near(last, dorrBackground)) << last[0] << "," << last[1] << "," << last[2];
}

// The guided demo of ./scripts/run on a folder of its own: both steps pass,
// every path it prints at the end is an absolute path to a file that exists
// (among them a picture of each engine, the video and its frame list), and
// the settings an earlier run left are kept aside.
TEST(DemoRun, GuidedDemoPassesAndEveryPathItPrintsExists) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    // Settings an earlier run left: the demo moves them aside, whole.
    const std::string earlierSettings = R"({"CVars":{"gSample":{"Stripes":3}}})";
    WriteFileBytes(stage.Path("kelvmoor.json"), earlierSettings);
    const std::string script = fs::path(QNZ_TEST_SOURCE_DIR) / ".." / "scripts" / "demo";
    // The demo sets the sample engines' variables itself; none of the test's own may reach it.
    std::string command = EnvWithoutEngineVariables();
    command += " DISPLAY=" + ShellQuote(server.DisplayName()) +
               " SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + ShellQuote(stage.Path("sound.raw")) + " bash " +
               ShellQuote(script) + " " + ShellQuote(stage.Path(".")) + " 2>&1";
    int exitCode = -1;
    const std::string output = CommandOutput(command, &exitCode);
    ASSERT_EQ(exitCode, 0) << output;
    EXPECT_NE(output.find("demo: done: every step passed"), std::string::npos) << output;
    EXPECT_NE(output.find("switch 1 (Ctrl+F12): now Dorrmoor"), std::string::npos) << output;
    EXPECT_NE(output.find("TRANSFER TEST PASSED: 2 transfers"), std::string::npos) << output;

    std::map<std::string, std::vector<std::string>> printed;
    for (const std::string& line : Lines(output)) {
        std::smatch m;
        if (std::regex_match(line, m, std::regex(R"(^demo: ([a-z ]+): +(\S.*)$)")) && m[2].str()[0] == '/') {
            printed[m[1]].push_back(m[2]);
            EXPECT_TRUE(fs::is_regular_file(m[2].str())) << line;
        }
    }
    for (const char* kind :
         {"host log", "runtime log", "settings file", "shared save", "screenshot", "video", "its frame list"}) {
        EXPECT_FALSE(printed[kind].empty()) << "no " << kind << " named\n" << output;
    }
    const auto named = [&](const std::string& kind, const std::string& tail) {
        for (const std::string& path : printed[kind]) {
            if (path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0) {
                return true;
            }
        }
        return false;
    };
    for (const char* shot : {"/kelv.png", "/dorr.png", "/hotkey_switch_01.bmp", "/quit.bmp"}) {
        EXPECT_TRUE(named("screenshot", shot)) << shot << "\n" << output;
    }
    EXPECT_EQ(printed["host log"].size(), 2u) << output;
    EXPECT_EQ(ReadFileBytes(stage.Path("before-demo/kelvmoor.json")), earlierSettings);
    EXPECT_EQ(ReadJson(stage.Path("kelvmoor.json"))["CVars"]["gSample"]["Stripes"], 8) << "the demo's own settings";
}

// With TOLVANE_SAMPLE_RELAY the engines play through the relay server over the
// host's one connection: the hello first, then a packet for each arrival.
TEST(DemoRun, EnginesTellTheRelayServerOfEachArrival) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    LoopbackRelayServer relay;
    ASSERT_GT(relay.Port(), 0);
    SampleStage stage;
    const SampleRun run = stage.Run({"--transfer-test", "2", "--settle", "1", "--quit-after", kTransferTestDeadline},
                                    {{"DISPLAY", server.DisplayName()},
                                     {"TOLVANE_SAMPLE_TRANSFER_SECONDS", "2"},
                                     {"TOLVANE_SAMPLE_TRANSFER_LIMIT", "2"},
                                     {"TOLVANE_SAMPLE_RELAY", "127.0.0.1:" + std::to_string(relay.Port())}},
                                    kTransferRunSeconds, {"DISPLAY"});
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
    EXPECT_EQ(run.Matching("^(kelv|dorr): playing through the relay server 127\\.0\\.0\\.1:\\d+$").size(), 2u)
        << run.Log();
    // Packets end in one NUL each.
    const std::string received = relay.Received();
    EXPECT_EQ(received, std::string("HELLO tolvane-samples") + '\0' +
                            "ARRIVED dorr from kelv entrance 0xA10 transfer 1" + '\0' +
                            "ARRIVED kelv from dorr entrance 0xD20 transfer 2" + '\0')
        << received;
}

// A relay target that is not HOST:PORT leaves the engines offline, with one warning each.
TEST(DemoRun, RelayTargetWithoutAPortLeavesTheEnginesOffline) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    const SampleRun run =
        stage.Run({"--only", "kelv", "--quit-after", "1"},
                  {{"DISPLAY", server.DisplayName()}, {"TOLVANE_SAMPLE_RELAY", "localhost:99999"}}, 60, {"DISPLAY"});
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
    EXPECT_TRUE(run.Has("warning: kelv: TOLVANE_SAMPLE_RELAY \"localhost:99999\" is not HOST:PORT; playing offline"))
        << run.Log();
    EXPECT_TRUE(run.Matching("^net: Halyx connection wanted").empty()) << run.Log();
}
