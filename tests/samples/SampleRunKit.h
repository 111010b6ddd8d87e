#pragma once

// What the tests of the sample engines share: a folder holding copies of
// tolvane, libquenzel.so, kelv.so, dorr.so and the archives, from which the
// real host runs on an Xvfb of the test's own; its host log, screenshots,
// screen file and recorded sound read back; keys and clicks sent to its
// window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/Files.h"
#include "support/TempFolder.h"
#include "support/TextLines.h"
#include "support/WaitFor.h"
#include "support/XwdScreen.h"

// Last: Xlib defines macros with common names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/WindowCloseRequest.h"

extern char** environ;

namespace fs = std::filesystem;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    char text[16];
    std::snprintf(text, sizeof(text), "#%02X%02X%02X", c.r, c.g, c.b);
    return out << text;
}

// The engines' colours: background (the top-left pixel) and pattern.
inline const Rgb kKelvBackground{0x1E, 0x3A, 0x8A};
inline const Rgb kKelvForeground{0x22, 0xD3, 0xEE};
inline const Rgb kDorrBackground{0x7F, 0x1D, 0x1D};
inline const Rgb kDorrForeground{0xF5, 0x9E, 0x0B};
// The same colours in the backdrop under the banner (everything below its
// first 40 rows that the 3D part leaves free), a 16-bit RGBA picture: five
// bits a channel, widened by v x 255 / 31.
inline const Rgb kKelvBackdrop{0x18, 0x39, 0x8B};
inline const Rgb kKelvBackdropLine{0x20, 0xD5, 0xEE};
inline const Rgb kDorrBackdrop{0x7B, 0x18, 0x18};
inline const Rgb kDorrBackdropLine{0xF6, 0x9C, 0x08};

// A 24-bit BMP as the host writes it (bottom-up rows padded to 4 bytes).
class Bitmap {
public:
    explicit Bitmap(const std::string& path) : mData(ReadFileBytes(path)) {
        if (mData.size() < 54 || mData.compare(0, 2, "BM") != 0) {
            return;
        }
        mOffset = U32(10);
        mWidth = static_cast<int32_t>(U32(18));
        mHeight = static_cast<int32_t>(U32(22));
        mBits = static_cast<uint16_t>(U32(28) & 0xFFFF);
    }

    bool Valid() const {
        return mBits == 24 && mWidth > 0 && mHeight > 0 &&
               mData.size() >= mOffset + static_cast<size_t>(Stride()) * static_cast<size_t>(mHeight);
    }
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }

    // x, y from the top-left corner.
    Rgb At(int x, int y) const {
        const size_t at = mOffset + static_cast<size_t>(mHeight - 1 - y) * Stride() + static_cast<size_t>(x) * 3;
        const auto byte = [&](size_t i) { return static_cast<int>(static_cast<uint8_t>(mData[at + i])); };
        return {byte(2), byte(1), byte(0)};
    }

private:
    uint32_t U32(size_t at) const {
        uint32_t value = 0;
        std::memcpy(&value, mData.data() + at, 4);
        return value;
    }
    int Stride() const { return (mWidth * 3 + 3) & ~3; }

    std::string mData;
    size_t mOffset = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    uint16_t mBits = 0;
};

struct SampleRun {
    int mExitCode = -1;
    bool mTimedOut = false;
    std::string mOutput;                // standard output and error
    std::vector<std::string> mMessages; // tolvane-host.log without time and "[host] "

    bool Has(const std::string& message) const {
        return std::find(mMessages.begin(), mMessages.end(), message) != mMessages.end();
    }
    std::vector<std::string> Matching(const std::string& pattern) const { return MatchingLines(mMessages, pattern); }
    std::string Log() const {
        std::string text;
        for (const std::string& m : mMessages) {
            text += m + "\n";
        }
        return text;
    }
};

// A program folder with the demo's files, copied (the host finds its folder
// through its own path, so links would lead back to the build): the programs
// (the runtime's shader trial beside its library), the engines' scene
// archives and the runtime's shader archive.
class SampleStage {
public:
    SampleStage() {
        for (const char* name : {"tolvane", "libquenzel.so", "quenzel-shader-trial", "kelv.so", "dorr.so", "kelv.k2a",
                                 "dorr.k2a", "f3d.k2a"}) {
            fs::copy_file(fs::path(QNZ_TEST_BIN_DIR) / name, fs::path(mTemp.Path()) / name);
        }
        fs::create_directory(fs::path(mTemp.Path()) / "shots");
    }

    std::string Path(const std::string& name) const { return mTemp / name; }

    // The next runs write their standard output and error to `fd` (a pipe,
    // say) instead of output.txt; -1 goes back to the file.
    void SetOutput(int fd) { mOutputFd = fd; }

    // Starts tolvane from another working folder, with the test's environment
    // less anything that would change what the host or the engines do, less
    // `unset`, plus `env`. -1 when it cannot start.
    pid_t Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                const std::vector<std::string>& unset = {}) const {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; entry++) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            if (name == "APPDATA" || name.rfind("TOLVANE_", 0) == 0 ||
                std::find(unset.begin(), unset.end(), name) != unset.end()) {
                continue;
            }
            environment.push_back(text);
        }
        for (const auto& [name, value] : env) {
            environment.push_back(name + "=" + value);
        }
        const std::string program = Path("tolvane");
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argvPointers;
        for (std::string& a : argv) {
            argvPointers.push_back(a.data());
        }
        argvPointers.push_back(nullptr);
        std::vector<char*> envPointers;
        for (std::string& e : environment) {
            envPointers.push_back(e.data());
        }
        envPointers.push_back(nullptr);
        const std::string outputPath = Path("output.txt");
        mLogStart = ReadFileBytes(Path("tolvane-host.log")).size();

        const pid_t pid = fork();
        if (pid == 0) {
            const int out = mOutputFd >= 0 ? mOutputFd : open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir("/") != 0) {
                _exit(127);
            }
            execve(program.c_str(), argvPointers.data(), envPointers.data());
            _exit(127);
        }
        return pid;
    }

    // Waits for the run that Start began (killing it after the timeout) and
    // reads what it left.
    SampleRun Finish(pid_t pid, double timeoutSeconds) const {
        SampleRun run;
        if (pid < 0) {
            return run;
        }
        // The timeout only catches a hang: a loaded two-core machine runs the
        // sanitized programs several times slower than the figures given.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds * 3);
        int status = 0;
        for (;;) {
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                run.mTimedOut = true;
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!run.mTimedOut && WIFEXITED(status)) {
            run.mExitCode = WEXITSTATUS(status);
        }
        run.mOutput = ReadFileBytes(Path("output.txt"));
        run.mMessages = HostLogMessages();
        return run;
    }

    SampleRun Run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                  double timeoutSeconds, const std::vector<std::string>& unset = {}) const {
        return Finish(Start(args, env, unset), timeoutSeconds);
    }

    // The lines the last run added to tolvane-host.log as it stands, without
    // times and "[host] ".
    std::vector<std::string> HostLogMessages() const {
        std::vector<std::string> messages;
        static const std::regex kLine(R"(^\[\d\d:\d\d:\d\d\.\d{3}\] \[host\] (.*)$)");
        const std::string log = ReadFileBytes(Path("tolvane-host.log"));
        for (const std::string& line : Lines(log.size() >= mLogStart ? log.substr(mLogStart) : log)) {
            std::smatch m;
            if (std::regex_match(line, m, kLine)) {
                messages.push_back(m[1]);
            }
        }
        return messages;
    }

    // Waits until the host log has a message starting with `prefix`.
    bool WaitForMessage(const std::string& prefix, double timeoutSeconds) const {
        const auto logged = [&] {
            const std::vector<std::string> messages = HostLogMessages();
            return std::any_of(messages.begin(), messages.end(),
                               [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
        };
        return WaitFor(logged, std::chrono::duration<double>(timeoutSeconds), std::chrono::milliseconds(50));
    }

private:
    TempFolder mTemp;
    // The log's size when the last run started: runs append to it.
    mutable size_t mLogStart = 0;
    int mOutputFd = -1;
};

// Deadlines of the waits on a run. Each wait ends as soon as its condition
// holds, so they cost nothing on a quiet machine; a sanitized tolvane on a
// machine several times oversubscribed takes minutes to start its engines
// and seconds for each frame.
inline constexpr double kStartSeconds = 300; // until an engine is initialized
inline constexpr double kStepSeconds = 120;  // a window, a picture or a message after an input
// A transfer test's own deadline (--quit-after), which a passing run ends
// long before, and its run's guard against hangs (Finish triples it).
inline const char* const kTransferTestDeadline = "300";
inline constexpr double kTransferRunSeconds = 150;

// Checks a screenshot: the engine's background at the top-left corner and
// its pattern's colour where kelv has its second stripe and dorr its second
// cell (both sample engines cut the banner's width into 8).
inline void ExpectEngineShown(const std::string& path, const Rgb& background, const Rgb& foreground) {
    const Bitmap shot(path);
    ASSERT_TRUE(shot.Valid()) << path;
    EXPECT_EQ(shot.At(1, 1), background) << path;
    EXPECT_EQ(shot.At(shot.Width() * 3 / 16, 2), foreground) << path;
}

// The Xvfb's screen file, in the colours the screenshots are checked in.
class ScreenFile : public XwdScreen {
public:
    bool Load(const std::string& path) { return XwdScreen::Load(path); }
    ::Rgb At(int x, int y) const {
        const XwdScreen::Rgb c = XwdScreen::At(x, y);
        return {c[0], c[1], c[2]};
    }
};

// Runs xdotool on the display and waits for it; true when it succeeded.
inline bool Xdotool(const std::string& display, std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment = {"DISPLAY=" + display};
    if (const char* path = getenv("PATH")) {
        environment.push_back(std::string("PATH=") + path);
    }
    std::vector<char*> envp;
    for (std::string& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A click as a hand makes it: the button held across a frame or two, so a
// frame that reads input once sees it down, then up.
inline void Click(const std::string& display, ::Window window, int x, int y) {
    Xdotool(display, {"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y)});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Xdotool(display, {"mousedown", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Xdotool(display, {"mouseup", "1"});
}

// Waits until `condition` holds, checking every 50 ms (a check may read the
// screen or the log); the run's deadlines are in seconds.
template <typename Condition> bool WaitFor(Condition condition, double timeoutSeconds) {
    return WaitFor(condition, std::chrono::duration<double>(timeoutSeconds), std::chrono::milliseconds(50));
}

inline uint32_t U32At(const std::string& data, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, data.data() + at, 4);
    return value;
}

// Checks the shared save file after kelv -> dorr -> kelv round trips: its
// header (generation, kelv the last writer), then each engine's part of the
// payload: its tag, `arrivals`, the entrance it came in by and the transfer
// number of its last arrival.
inline void ExpectSharedSaveOfRoundTrips(const std::string& path, uint32_t generation, uint32_t arrivals) {
    const std::string save = ReadFileBytes(path);
    ASSERT_EQ(save.size(), 66252u) << path;
    EXPECT_EQ(save.substr(0, 4), "TVSV");
    EXPECT_EQ(U32At(save, 12), generation) << "generation";
    EXPECT_EQ(U32At(save, 16), 1u) << "last writer kelv";
    constexpr size_t kPayload = 24;
    struct Part {
        const char* mTag;
        size_t mAt;
        uint32_t mEntrance;
        uint32_t mHop;
    };
    for (const Part& part : {Part{"KELV", kPayload, 0xD20, 2}, Part{"DORR", kPayload + 32, 0xA10, 1}}) {
        EXPECT_EQ(save.substr(part.mAt, 4), part.mTag);
        EXPECT_EQ(U32At(save, part.mAt + 4), arrivals) << part.mTag << " arrivals";
        EXPECT_EQ(U32At(save, part.mAt + 8), part.mEntrance) << part.mTag << " entrance";
        EXPECT_EQ(U32At(save, part.mAt + 12), part.mHop) << part.mTag << " transfer number";
    }
}

inline nlohmann::json ReadJson(const std::string& path) {
    return nlohmann::json::parse(ReadFileBytes(path), nullptr, false);
}

// What SDL's disk audio driver recorded of a run: the device's 16-bit
// samples, silence included. Pass SoundRecording's variables to the run, and
// unset kRecordingVariables from the test's own environment.
inline std::map<std::string, std::string> SoundRecording(const std::string& path) {
    return {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", path}};
}
inline const std::vector<std::string> kRecordingVariables = {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE"};

struct Recorded {
    size_t samples = 0;
    size_t sounding = 0; // samples that are not zero
    int peak = 0;        // largest magnitude
};

inline Recorded ReadRecording(const std::string& path) {
    const std::string bytes = ReadFileBytes(path);
    Recorded recorded;
    recorded.samples = bytes.size() / 2;
    for (size_t i = 0; i < recorded.samples; i++) {
        int16_t sample = 0;
        std::memcpy(&sample, bytes.data() + i * 2, 2);
        recorded.sounding += sample != 0 ? 1 : 0;
        recorded.peak = std::max(recorded.peak, std::abs(int(sample)));
    }
    return recorded;
}

// The test's own X connection, to find the game window and type into it.
class XClient {
public:
    explicit XClient(const std::string& display) : mDisplay(XOpenDisplay(display.c_str())) {
        // Windows come and go while the program starts; a request about one
        // that is gone fails, which Xlib's own handler would make fatal.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XClient() {
        if (mDisplay != nullptr) {
            XCloseDisplay(mDisplay);
        }
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool Connected() const { return mDisplay != nullptr; }

    // A top-level window whose title holds `text`; 0 when there is none.
    ::Window FindWindow(const std::string& text) const {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        ::Window found = 0;
        if (XQueryTree(mDisplay, DefaultRootWindow(mDisplay), &root, &parent, &children, &count) == 0) {
            return 0;
        }
        for (unsigned int i = 0; i < count && found == 0; i++) {
            // The host writes the title as UTF-8, which XFetchName does not
            // return: compare the property's bytes whatever their encoding.
            XTextProperty name{};
            if (XGetWMName(mDisplay, children[i], &name) != 0 && name.value != nullptr) {
                const std::string title(reinterpret_cast<const char*>(name.value), name.nitems);
                if (title.find(text) != std::string::npos) {
                    found = children[i];
                }
                XFree(name.value);
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
        return found;
    }

    // Gives the window the input focus and presses and releases the key.
    void PressKey(::Window window, KeySym key) const {
        XSetInputFocus(mDisplay, window, RevertToParent, CurrentTime);
        const KeyCode code = XKeysymToKeycode(mDisplay, key);
        XTestFakeKeyEvent(mDisplay, code, True, 0);
        XTestFakeKeyEvent(mDisplay, code, False, 0);
        XSync(mDisplay, False);
    }

    // Gives the window the input focus and holds the key down long enough
    // for a game frame to read it.
    void HoldKey(::Window window, KeySym key) const {
        XSetInputFocus(mDisplay, window, RevertToParent, CurrentTime);
        const KeyCode code = XKeysymToKeycode(mDisplay, key);
        XTestFakeKeyEvent(mDisplay, code, True, 0);
        XSync(mDisplay, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        XTestFakeKeyEvent(mDisplay, code, False, 0);
        XSync(mDisplay, False);
    }

    // Gives the window the input focus and holds the key down while `wait`
    // runs: a frame that reads the pad once every few seconds still sees
    // the key down.
    template <typename Wait> void HoldKeyWhile(::Window window, KeySym key, Wait wait) const {
        XSetInputFocus(mDisplay, window, RevertToParent, CurrentTime);
        const KeyCode code = XKeysymToKeycode(mDisplay, key);
        XTestFakeKeyEvent(mDisplay, code, True, 0);
        XSync(mDisplay, False);
        wait();
        XTestFakeKeyEvent(mDisplay, code, False, 0);
        XSync(mDisplay, False);
    }

    // Asks the window to close, as a window manager's close button does.
    void Close(::Window window) const { RequestWindowClose(mDisplay, window); }

    // Has the server end the connection of the client that made the window
    // (as xkill does).
    void KillClient(::Window window) const {
        XKillClient(mDisplay, window);
        XSync(mDisplay, False);
    }

    // Destroys another client's window, as a window manager may.
    void DestroyWindow(::Window window) const {
        XDestroyWindow(mDisplay, window);
        XSync(mDisplay, False);
    }

private:
    Display* mDisplay;
};

// Runs a line on the console's command line, which sits at (300, 638) in an
// 800x720 game window at the screen's corner, and waits until `ran` says it
// ran. The GUI reads keys as they are at each frame, so on a loaded machine
// a short press can fall between two frames, and characters typed while the
// line is being given the keyboard again can be lost: then the line is
// selected and typed afresh over what is left.
template <typename Ran>
bool RunConsoleLine(const std::string& display, const XClient& x, ::Window window, const std::string& line, Ran ran) {
    for (int attempt = 0; attempt < 4; attempt++) {
        Click(display, window, 300, 638);
        Xdotool(display, {"key", "--delay", "200", "ctrl+a", "BackSpace"});
        Xdotool(display, {"type", "--delay", "80", line});
        x.HoldKey(window, XK_Return);
        if (WaitFor(ran, kStepSeconds / 4)) {
            return true;
        }
    }
    return false;
}
