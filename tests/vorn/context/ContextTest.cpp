/*
 * Takes Vorn::Context objects through creation, start-up, activation, sharing and teardown, and
 * checks the log files, settings, signal stack, retrace ticks and paths that hang on them. Many
 * tests create a context, work on it through the static raw instance, destroy it and only then
 * read its files, since a worker thread writes the log and teardown saves the settings. The active
 * instance, the context list and spdlog's default logger are shared by the whole process, so the
 * order of create, activate and destroy calls decides what a later call sees.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include <SDL2/SDL.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "support/Command.h"
#include "support/ContextFixture.h"
#include "support/LogCapture.h"
#include "support/SignalStack.h"
#include "support/WaitFor.h"
#include "vorn/audio/Audio.h"
#include "vorn/bridge/LogBridge.h"
#include "vorn/config/Config.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/n64/Os.h"
#include "vorn/utils/StringHelper.h"
#include "vorn/window/FileDropMgr.h"

using Vorn::Context;
namespace fs = std::filesystem;

namespace {

// Splits a log file at CR LF and drops the terminators. For "a\r\nb\r\n" the start moves from 0 to
// 3 to 6, which equals the size, and the result is {"a", "b"}. An empty text gives no lines.
// Callers destroy the context first, so that lines still queued for the worker have reached the
// file.
std::vector<std::string> LogLines(const std::string& name) {
    const std::string text = ReadFileBytes("logs/" + name + ".log");
    std::vector<std::string> lines;
    size_t start = 0;
    size_t end;
    while ((end = text.find("\r\n", start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    // Text after the last terminator is not returned, but it fails the test here, so a bare LF or
    // a cut-off line does not go unnoticed.
    EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
    return lines;
}

// An empty controller database and an empty patches folder keep the start-up
// from logging warnings about missing ones.
class ContextTest : public ContextFixture {
protected:
    void SetUp() override {
        WriteFileBytes("gamecontrollerdb.txt", "# no mappings\n");
        fs::create_directories("mods");
    }
};

} // namespace

TEST_F(ContextTest, CreateInstanceRunsStartUpOnceAndReturnsTheActiveContextAfterwards) {
    MakeSettingsContext("kelv", "kelv.json");
    auto window = std::make_shared<TestWindow>();
    auto deck = std::make_shared<QNZ::ControlDeck>();
    Context* context = Context::GetRawInstance();
    ASSERT_TRUE(context->Init({}, {}, 1, Vorn::AudioSettings{}, window, deck));
    EXPECT_EQ(window->mInits, 1);
    EXPECT_EQ(context->GetWindow(), window);
    EXPECT_EQ(context->GetControlDeck(), deck);
    EXPECT_TRUE(context->GetLogger());
    EXPECT_TRUE(context->GetConfig());
    EXPECT_TRUE(context->GetConsoleVariables());
    EXPECT_TRUE(context->GetAudio());
    EXPECT_TRUE(context->GetFileDropMgr());
    EXPECT_TRUE(context->GetResourceManager());
    EXPECT_TRUE(context->GetCrashHandler());
    EXPECT_TRUE(context->GetConsole());
    EXPECT_TRUE(context->GetEventSystem());
    EXPECT_EQ(context->GetName(), "kelv");

    auto otherWindow = std::make_shared<TestWindow>();
    // While a context is active, CreateInstance returns it and ignores the arguments: the name
    // stays "kelv" and the new window is not initialized.
    Context* again = Context::CreateInstance("dorr", "d", "dorr.json", {}, {}, 1, {}, otherWindow,
                                             std::make_shared<QNZ::ControlDeck>());
    EXPECT_EQ(again, context);
    EXPECT_EQ(otherWindow->mInits, 0);
    // A count of 1 means that only the local variable still holds the window.
    EXPECT_EQ(otherWindow.use_count(), 1) << "the new window is not kept";
    EXPECT_EQ(context->GetWindow(), window);
    EXPECT_EQ(Context::mContexts.size(), 1u);
}

// The null deck makes the control deck step fail. The config already exists at that point and the
// window is not set yet, which pins down the order of the steps. The context stays active after
// the null return, so it still has to be destroyed.
TEST_F(ContextTest, FailedStartUpReturnsNullAndLeavesTheContextActive) {
    Context* context =
        Context::CreateInstance("fails", "f", "fails.json", {}, {}, 1, {}, std::make_shared<TestWindow>(), nullptr);
    EXPECT_EQ(context, nullptr);
    ASSERT_NE(Context::GetRawInstance(), nullptr);
    EXPECT_EQ(Context::GetRawInstance()->GetName(), "fails");
    EXPECT_FALSE(Context::GetRawInstance()->GetWindow()) << "start-up stops at the control deck";
    EXPECT_TRUE(Context::GetRawInstance()->GetConfig());
    Context::DestroyInstance();
    const auto lines = LogLines("fails");
    // The failing step logs one line and the start-up as a whole logs the second.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[error] Failed to initialize control deck"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("[error] Failed to initialize"), std::string::npos) << lines[1];
}

TEST_F(ContextTest, UninitializedAndNullBasedSharedInstances) {
    LogCapture log;
    // With a null base there is nothing to share, so the result is a plain context that becomes
    // the active one.
    Context* first = Context::CreateSharedInstance("a", "a", "a.json", nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->IsSharedInstance());
    EXPECT_FALSE(first->GetConfig()) << "nothing is started";
    EXPECT_EQ(Context::GetRawInstance(), first);

    // Both ways of creating a context return the active one when there is one, whatever name they
    // are given.
    EXPECT_EQ(Context::CreateSharedInstance("b", "b", "b.json", nullptr), first);
    EXPECT_EQ(Context::CreateUninitializedInstance("c", "c", "c.json"), first);
    EXPECT_TRUE(log.Contains("Trying to create an uninitialized context when it already exists. Returning existing."));
    EXPECT_EQ(Context::mContexts.size(), 1u);
}

TEST_F(ContextTest, DestroyAndActivate) {
    Context* first = Context::CreateUninitializedInstance("one", "1", "one.json");
    Context* second = Context::CreateSharedInstance("two", "2", "two.json", first);
    EXPECT_EQ(Context::GetRawInstance(), second);
    Context* third = Context::CreateSharedInstance("three", "3", "three.json", first);
    // Creating a shared context makes it active, so the second one is activated again to have
    // DestroyInstance remove the middle entry. That leaves {one, three}, with three now at index
    // 1.
    Context::SetActiveInstance(second);
    Context::DestroyInstance();
    EXPECT_EQ(Context::GetRawInstance(), first) << "the first context left becomes active";
    ASSERT_EQ(Context::mContexts.size(), 2u);
    EXPECT_EQ(Context::mContexts[1].get(), third);

    const auto defaultLogger = spdlog::default_logger();
    // Activating null leaves spdlog's default logger in place, so log calls still have a logger
    // while no context is active.
    Context::SetActiveInstance(nullptr);
    EXPECT_EQ(Context::GetRawInstance(), nullptr);
    EXPECT_EQ(spdlog::default_logger(), defaultLogger);
    Context::DestroyInstance(); // nothing active: nothing happens
    EXPECT_EQ(Context::mContexts.size(), 2u);

    Context::SetActiveInstance(third);
    // The first call removes "three" and makes "one" active again; the second removes "one" and
    // empties the list.
    Context::DestroyInstance();
    Context::DestroyInstance();
    EXPECT_EQ(Context::GetRawInstance(), nullptr);
    EXPECT_TRUE(Context::mContexts.empty());
}

TEST_F(ContextTest, SharedInstanceTakesOverTheFirstContextsParts) {
    MakeSettingsContext("kelv", "kelv.json");
    Context* first = Context::GetRawInstance();
    auto window = std::make_shared<TestWindow>();
    ASSERT_TRUE(first->Init({}, {}, 1, {}, window, std::make_shared<QNZ::ControlDeck>()));
    SPDLOG_WARN("from kelv");

    // The shared context takes logger, audio, deck and window from the first at creation and makes
    // that window current once. Its config stays null until its own Init.
    Context* shared = Context::CreateSharedInstance("dorr", "d", "dorr.json", first);
    EXPECT_TRUE(shared->IsSharedInstance());
    EXPECT_EQ(window->mMakeCurrents, 1);
    EXPECT_EQ(shared->GetLogger(), first->GetLogger());
    EXPECT_EQ(spdlog::default_logger(), first->GetLogger());
    EXPECT_EQ(shared->GetAudio(), first->GetAudio());
    EXPECT_EQ(shared->GetControlDeck(), first->GetControlDeck());
    EXPECT_EQ(shared->GetWindow(), window);
    EXPECT_FALSE(shared->GetConfig());

    auto ownWindow = std::make_shared<TestWindow>();
    Vorn::AudioSettings ignored;
    // A value that differs from the default, so the check below can tell that these settings are
    // not applied to the audio taken over.
    ignored.SampleRate = 1;
    // Init gives the shared context its own config, console variables and file drop manager, but
    // keeps the audio and the window it took over. The window passed in is held without being
    // initialized, and the shared window is made current a second time.
    ASSERT_TRUE(shared->Init({}, {}, 1, ignored, ownWindow, std::make_shared<QNZ::ControlDeck>()));
    EXPECT_NE(shared->GetConfig(), first->GetConfig());
    EXPECT_NE(shared->GetConsoleVariables(), first->GetConsoleVariables());
    EXPECT_NE(shared->GetFileDropMgr(), first->GetFileDropMgr());
    EXPECT_EQ(shared->GetAudio(), first->GetAudio());
    EXPECT_EQ(shared->GetAudio()->GetAudioSettings().SampleRate, Vorn::AudioSettings{}.SampleRate);
    EXPECT_EQ(shared->GetWindow(), window) << "the first window stays the one in use";
    EXPECT_EQ(ownWindow->mInits, 0);
    EXPECT_EQ(window->mMakeCurrents, 2);
    EXPECT_GT(ownWindow.use_count(), 1) << "the engine's own window is kept alive";
    EXPECT_TRUE(shared->InitWindow(window));
    EXPECT_TRUE(shared->InitWindow(nullptr));
    EXPECT_EQ(window->mMakeCurrents, 2) << "the same window, or none, changes nothing";

    SPDLOG_WARN("from dorr");
    // Switching back to the first context makes its window current again, which is the third call.
    Context::SetActiveInstance(first);
    EXPECT_EQ(window->mMakeCurrents, 3);
    DestroyAllContexts();
    // Both contexts log through the same logger, so the line written under "dorr" ends up in
    // kelv.log and no second file appears.
    EXPECT_FALSE(fs::exists("logs/dorr.log"));
    const auto lines = LogLines("kelv");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("from kelv"), std::string::npos);
    EXPECT_NE(lines[1].find("from dorr"), std::string::npos);
}

TEST_F(ContextTest, LogFileHasThePatternCrLfAndOnlyWarningsAtTheDefaultLevel) {
    ASSERT_NE(Context::CreateInstance("patterned", "p", "p.json", {}, {}, 1, {}, std::make_shared<TestWindow>(),
                                      std::make_shared<QNZ::ControlDeck>()),
              nullptr);
    SPDLOG_TRACE("trace line");
    SPDLOG_DEBUG("debug line");
    SPDLOG_INFO("info line");
    // This must stay directly above the warning call, with nothing in between, because the log
    // line is expected to carry exactly this line number plus one.
    const int warningLine = __LINE__ + 1;
    SPDLOG_WARN("warning {} line", 1);
    SPDLOG_ERROR("error line");
    // Lowering the level at run time brings out trace messages only if the macros were not removed
    // at compile time. The three calls at the start of the test came before this and stay out of
    // the file.
    Context::GetRawInstance()->GetLogger()->set_level(spdlog::level::trace);
    SPDLOG_TRACE("trace line after lowering");
    Context::DestroyInstance();

    const auto lines = LogLines("patterned");
    // At least three, not exactly three, because the lowered level also lets teardown messages
    // through.
    ASSERT_GE(lines.size(), 3u);
    // The groups are source file, line number, level and message. The first one is greedy, so a
    // colon inside the path stays part of the path.
    const std::regex pattern(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[(.+):(\d+)\] \[(\w+)\] (.*)$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, pattern)) << lines[0];
    EXPECT_TRUE(StringHelper::EndsWith(m[1].str(), "ContextTest.cpp")) << m[1];
    EXPECT_EQ(m[2].str(), std::to_string(warningLine));
    EXPECT_EQ(m[3].str(), "warning");
    EXPECT_EQ(m[4].str(), "warning 1 line");
    ASSERT_TRUE(std::regex_match(lines[1], m, pattern)) << lines[1];
    EXPECT_EQ(m[3].str(), "error");
    ASSERT_TRUE(std::regex_match(lines[2], m, pattern)) << lines[2];
    EXPECT_EQ(m[3].str(), "trace") << "trace messages are compiled in";
    EXPECT_EQ(m[4].str(), "trace line after lowering");
    // Teardown messages of the parts follow at trace level, the resource
    // manager's at info level.
    for (size_t i = 3; i < lines.size(); i++) {
        ASSERT_TRUE(std::regex_match(lines[i], m, pattern)) << lines[i];
        EXPECT_EQ(m[3].str(), m[4].str() == "destruct ResourceManager" ? "info" : "trace") << lines[i];
        // rfind with position 0 matches only at the start of the string, so this is a prefix test.
        EXPECT_EQ(m[4].str().rfind("destruct", 0), 0u) << lines[i];
    }
    EXPECT_NE(spdlog::default_logger_raw(), nullptr) << "a default logger remains";
}

TEST_F(ContextTest, EngineLogExportsWriteIntoTheContextsFile) {
    Context* context = Context::CreateUninitializedInstance("engine", "e", "engine.json");
    ASSERT_TRUE(context->InitLogging());
    // The number after the source line is the level in spdlog's numbering: 3 is warning and 4 is
    // error, while 2 is info and is dropped at the default level. File and line come from the
    // arguments, not from this test. qnzlog writes its text as it stands, so the braces survive,
    // whereas qnzprintf fills in the %d and gives "scene 81".
    qnzlog("src/code/z_actor.c", 120, 3, "actor {} spawned");
    qnzlog("src/code/z_actor.c", 121, 2, "below the level");
    qnzprintf("src/code/z_play.c", 9, 4, "scene %d", 81);
    Context::DestroyInstance();
    const auto lines = LogLines("engine");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("] [src/code/z_actor.c:120] [warning] actor {} spawned"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("] [src/code/z_play.c:9] [error] scene 81"), std::string::npos) << lines[1];
}

// Records the size of the signal stack of the thread that writes the lines.
class SignalStackSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Written on the log worker and read on the test thread, hence atomic. Zero means that no line
    // has arrived yet.
    std::atomic<size_t> mSize{0};

protected:
    void sink_it_(const spdlog::details::log_msg&) override { mSize = CurrentSignalStackSize(); }
    void flush_() override {}
};

TEST_F(ContextTest, TheLogWorkerHasTheRuntimesSignalStack) {
    const size_t expected = RuntimeSignalStackSize();
    Vorn::Context* context = Vorn::Context::CreateUninitializedInstance("stacks", "s", "stacks.json");
    ASSERT_TRUE(context->InitLogging());
    auto sink = std::make_shared<SignalStackSink>();
    // spdlog does not lock its list of sinks, so the sink is added before the line it has to
    // record is logged.
    context->GetLogger()->sinks().push_back(sink);
    SPDLOG_WARN("from the worker");
    // The worker writes the line after the call returns.
    WaitFor([&] { return sink->mSize.load() != 0; });
    EXPECT_EQ(sink->mSize.load(), expected) << "a stack overflow in a sink is reported";
}

// The retrace ticks post into a queue that belongs to the game. A program
// that returns from main after the last context is gone frees that queue
// while SDL's timer thread lives on, so the ticks end with the last context;
// while another context lives they go on, and a new manager starts them again.
TEST_F(ContextTest, RetraceTicksEndWithTheLastContext) {
    OSMesg storage[4];
    OSMesgQueue queue;
    osCreateMesgQueue(&queue, storage, 4);
    // Takes messages until the queue is empty and returns how many there were. The flag 0 makes
    // the receive call return at once with a non-zero result instead of blocking on an empty
    // queue.
    const auto drain = [&queue] {
        int received = 0;
        OSMesg message{};
        while (osRecvMesg(&queue, &message, 0) == 0) {
            received++;
        }
        return received;
    };
    // Empties the queue first, so that only a tick posted after this call counts and not one left
    // from earlier.
    const auto ticks = [&] {
        drain();
        return WaitFor([&] { return drain() != 0; });
    };

    Context* first = MakeSettingsContext("first", "first.json");
    // Without this the next create call would return the first context instead of making a second
    // one, as the assertion below checks.
    Context::SetActiveInstance(nullptr);
    Context* second = MakeSettingsContext("second", "second.json");
    ASSERT_NE(first, second);
    osCreateViManager(254);
    osViSetEvent(&queue, reinterpret_cast<OSMesg>(0x1), 1);
    ASSERT_TRUE(ticks());

    // Destroys the second context, which is the active one.
    Context::DestroyInstance();
    EXPECT_TRUE(ticks()) << "the first context still lives";
    Context::SetActiveInstance(first);
    Context::DestroyInstance();
    // Throws away ticks posted before the teardown, so that whatever arrives during the sleep must
    // have been sent afterwards. At 50 or 60 retraces a second the 100 ms would hold about five or
    // six of them.
    drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(drain(), 0) << "a tick came after the last context";

    MakeSettingsContext("third", "third.json");
    // The event is set again as well, since the earlier manager and its event belonged to the time
    // before the last context ended.
    osCreateViManager(254);
    osViSetEvent(&queue, reinterpret_cast<OSMesg>(0x1), 1);
    EXPECT_TRUE(ticks()) << "a new manager ticks again";
    Context::DestroyInstance();
}

TEST_F(ContextTest, AContextOfTheSameNameCanBeMadeAgain) {
    // spdlog refuses to register a second logger under a name in use, so each round relies on the
    // teardown before it having released the name.
    for (int round = 0; round < 3; round++) {
        Context* context =
            Context::CreateInstance("again", "a", "again.json", {}, {}, 1, {}, std::make_shared<TestWindow>(),
                                    std::make_shared<QNZ::ControlDeck>());
        ASSERT_NE(context, nullptr) << "round " << round;
        SPDLOG_WARN("round {}", round);
        Context::DestroyInstance();
    }
    const auto lines = LogLines("again");
    // One line from each round, so reopening the log appends to the file and does not empty it.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find("round 2"), std::string::npos);
    EXPECT_EQ(spdlog::get("again"), nullptr) << "the registry lets go of the logger";
}

TEST_F(ContextTest, LogRotatesAtTenMebibytes) {
    Context* context = Context::CreateUninitializedInstance("big", "b", "big.json");
    ASSERT_TRUE(context->InitLogging());
    const std::string chunk(1000, 'x');
    // 12100 messages of 1000 characters are 12.1 million bytes before the prefixes. That exceeds
    // the limit of 10485760 once but stays well below twice the limit, so exactly one rotated file
    // is expected.
    for (int i = 0; i < 11 * 1100; i++) {
        SPDLOG_WARN("{}", chunk);
    }
    Context::DestroyInstance();
    ASSERT_TRUE(fs::exists("logs/big.1.log"));
    EXPECT_FALSE(fs::exists("logs/big.2.log"));
    for (const auto& entry : fs::directory_iterator("logs")) {
        EXPECT_LE(fs::file_size(entry.path()), 10485760u) << entry.path();
    }
    // A file is rotated when the next line no longer fits, so the older one has to be almost full.
    EXPECT_GT(fs::file_size("logs/big.1.log"), 10000000u);
}

TEST_F(ContextTest, TeardownSavesTheWindowGeometryAndTheSettings) {
    MakeSettingsContext("geo", "geo.json");
    auto window = std::make_shared<TestWindow>();
    ASSERT_TRUE(Context::GetRawInstance()->Init({}, {}, 1, {}, window, std::make_shared<QNZ::ControlDeck>()));
    // The dot separates levels in the saved JSON and the space is kept: the value ends up under
    // "Game", then "Main Archive". Nothing here saves explicitly, so the file is written by the
    // teardown.
    Context::GetRawInstance()->GetConfig()->SetString("Game.Main Archive", "kelv.kva");
    Context::DestroyInstance();
    const auto saved = nlohmann::json::parse(ReadFileBytes("geo.json"));
    EXPECT_EQ(saved["Window"]["Width"], 640);
    EXPECT_EQ(saved["Window"]["Height"], 480);
    EXPECT_EQ(saved["Window"]["PositionX"], 12);
    EXPECT_EQ(saved["Window"]["PositionY"], -3);
    EXPECT_EQ(saved["Window"]["Fullscreen"]["Enabled"], false);
    EXPECT_EQ(saved["Game"]["Main Archive"], "kelv.kva");
}

TEST_F(ContextTest, ControlDeckStepLoadsTheMappingDatabase) {
    LogCapture log(spdlog::level::info);
    // Removes the file that SetUp wrote, to bring out the message about missing mappings. The step
    // still returns true, so the database is optional, while a null deck on a context without one
    // makes it fail.
    fs::remove("gamecontrollerdb.txt");
    Context* context = Context::CreateUninitializedInstance("deck", "d", "deck.json");
    EXPECT_FALSE(context->InitControlDeck(nullptr));
    auto deck = std::make_shared<QNZ::ControlDeck>();
    EXPECT_TRUE(context->InitControlDeck(deck));
    EXPECT_TRUE(log.Contains("Failed to add SDL game controller mappings from \"./gamecontrollerdb.txt\""))
        << log.Text();
    EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_THREAD"), "1");
    // Returns true although the new deck is dropped in favour of the one already set.
    EXPECT_TRUE(context->InitControlDeck(std::make_shared<QNZ::ControlDeck>()));
    EXPECT_EQ(context->GetControlDeck(), deck) << "a context keeps its deck";
}

TEST(ContextPaths, Helpers) {
    EXPECT_EQ(Context::GetPathRelativeToAppDirectory("a/b.txt"), "./a/b.txt");
    // The separator is put in front without touching the path, so a backslash stays, and the
    // second argument does not change the result here.
    EXPECT_EQ(Context::GetPathRelativeToAppDirectory("a\\b.txt", "ignored"), "./a\\b.txt");
    EXPECT_EQ(Context::GetAppDirectoryPath("x"), ".");
    EXPECT_EQ(Context::GetAppBundlePath(), fs::read_symlink("/proc/self/exe").parent_path().string());
    EXPECT_EQ(Context::GetPathRelativeToAppBundle("f"), Context::GetAppBundlePath() + "/f");

    ScratchFolder folder;
    // The program folder is shared by every run of this binary, so the process id keeps runs at
    // the same time from meeting the same file.
    const std::string name = "qnz_locate_" + std::to_string(getpid()) + ".txt";
    EXPECT_EQ(Context::LocateFileAcrossAppDirs(name), "./" + name) << "in neither place";
    const std::string inProgramFolder = Context::GetAppBundlePath() + "/" + name;
    WriteFileBytes(inProgramFolder, "p");
    // The file now exists only next to the program, so the search goes on from the working folder
    // to there.
    EXPECT_EQ(Context::LocateFileAcrossAppDirs(name), inProgramFolder);
    WriteFileBytes(name, "w");
    EXPECT_EQ(Context::LocateFileAcrossAppDirs(name), "./" + name) << "the working folder comes first";
    // This copy lies outside the scratch folder and has to be removed by hand.
    fs::remove(inProgramFolder);
}

// Run by the next test from a copy of this program whose path is too long.
TEST(ContextPaths, PrintBundlePath) {
    if (getenv("QNZ_PRINT_BUNDLE_PATH") == nullptr) {
        GTEST_SKIP() << "helper of LongProgramPathGivesDot";
    }
    // The brackets mark where the path begins and ends, so the parent test can tell "." from a
    // longer path that starts with a dot.
    printf("bundle=[%s]\n", Context::GetAppBundlePath().c_str());
}

TEST(ContextPaths, LongProgramPathGivesDot) {
    ScratchFolder folder;
    fs::path deep = folder.Path();
    // Each pass adds 41 characters, a slash and 40 letters, so a start of 20 ends at 307 after
    // seven passes. The length comes from many short names because a single name may not exceed
    // 255 bytes on common Linux file systems.
    while (deep.string().size() < 270) {
        deep /= std::string(40, 'd');
    }
    fs::create_directories(deep);
    const fs::path program = deep / "t";
    const fs::path self = fs::read_symlink("/proc/self/exe");
    std::error_code ec;
    // A hard link saves copying the binary but cannot cross file systems, so the overload with an
    // error code is used and a copy is the fallback. A symbolic link would not do, because
    // /proc/self/exe would resolve to the short original path.
    fs::create_hard_link(self, program, ec);
    if (ec) {
        fs::copy_file(self, program);
    }
    // The variable switches the helper test on and the filter runs it alone. Its standard output
    // also holds the test framework's own lines, so the result is searched for and not compared
    // whole.
    const std::string command =
        "QNZ_PRINT_BUNDLE_PATH=1 " + program.string() + " --gtest_filter=ContextPaths.PrintBundlePath 2>/dev/null";
    const std::string out = CommandOutput(command);
    EXPECT_NE(out.find("bundle=[.]"), std::string::npos) << out;
}
