/*
 * Registers commands on a Vorn::Console, runs lines through it and checks results, log text,
 * exceptions, listing order and usage strings. The fixture builds a new console for each test and
 * adds an "echo" handler that reports through the fixture's own members, so a test calls Run and
 * then reads what the handler stored. Tests that look at log text create their LogCapture before
 * the call that should log.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/ScratchFolder.h"
#include "vorn/Context.h"
#include "vorn/debug/Console.h"

namespace {

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        mConsole = std::make_shared<Vorn::Console>();
        mConsole->Init();
        // The handler captures the fixture, so it reads mResult at call time. A test can change
        // the return value between two runs without registering the command again.
        mConsole->AddCommand("echo", Vorn::CommandEntry{[this](std::shared_ptr<Vorn::Console> console,
                                                               std::vector<std::string> args, std::string* output) {
                                                            mSeenConsole = console.get();
                                                            mArgs = args;
                                                            // Run is also called with a null output here, so the
                                                            // handler writes only when it has a target.
                                                            if (output != nullptr) {
                                                                *output = "echoed";
                                                            }
                                                            return mResult;
                                                        },
                                                        "repeats its words",
                                                        {}});
    }

    std::shared_ptr<Vorn::Console> mConsole;
    std::vector<std::string> mArgs;
    // Used only to compare identity with mConsole.get(); it owns nothing.
    Vorn::Console* mSeenConsole = nullptr;
    int mResult = 0;
};

TEST_F(ConsoleTest, RunSplitsAtEverySingleSpace) {
    struct Case {
        std::string line;
        std::vector<std::string> words;
    };
    for (const Case& c : {Case{"echo", {"echo"}}, Case{"echo a b", {"echo", "a", "b"}},
                          Case{"echo  x", {"echo", "", "x"}}, Case{"echo x ", {"echo", "x", ""}}}) {
        // Clearing first keeps a line that never reaches the handler from passing on the words of
        // the previous case.
        mArgs.clear();
        EXPECT_EQ(mConsole->Run(c.line, nullptr), 0) << c.line;
        EXPECT_EQ(mArgs, c.words) << "words of \"" << c.line << "\"";
    }
    EXPECT_EQ(mSeenConsole, mConsole.get()) << "the handler gets the console it runs in";
}

TEST_F(ConsoleTest, ContextWithoutConsoleHandsOverThisConsole) {
    ScratchFolder folder;
    Vorn::Context::CreateUninitializedInstance("console-test", "con", "con.json");
    // The active context exists but has no console, so the pointer the handler receives has to
    // come from the console that runs the command.
    ASSERT_FALSE(Vorn::Context::GetRawInstance()->GetConsole());
    EXPECT_EQ(mConsole->Run("echo", nullptr), 0);
    EXPECT_EQ(mSeenConsole, mConsole.get());
    Vorn::Context::DestroyInstance();
}

TEST_F(ConsoleTest, ResultAndOutputPassThroughAndAreLogged) {
    LogCapture log;
    // Unknown commands return 0, so a non-zero value shows that the result really comes from the
    // handler.
    mResult = 7;
    std::string output;
    EXPECT_EQ(mConsole->Run("echo hi", &output), 7);
    EXPECT_EQ(output, "echoed");
    EXPECT_TRUE(log.Contains("[info] Command \"echo hi\" returned 7 with output: echoed")) << log.Text();

    mResult = -3;
    EXPECT_EQ(mConsole->Run("echo", nullptr), -3);
    EXPECT_TRUE(log.Contains("[info] Command \"echo\" returned -3")) << log.Text();
}

TEST_F(ConsoleTest, UnknownCommandsReturnZeroAndLeaveOutputAlone) {
    LogCapture log;
    // The name is the first word after splitting, so " echo" looks up an empty name, just as ""
    // does, and "ECHO x" looks up "ECHO".
    for (const std::string line : {"", "ECHO x", " echo", "nothing here"}) {
        std::string output = "untouched";
        EXPECT_EQ(mConsole->Run(line, &output), 0) << line;
        EXPECT_EQ(output, "untouched") << line;
    }
    EXPECT_TRUE(mArgs.empty()) << "names are case-sensitive and not trimmed";
    const auto lines = log.Lines();
    // One message for each of the four lines.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("[info] Command handler not found: "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Command handler not found: ECHO"), std::string::npos) << lines[1];
}

TEST_F(ConsoleTest, HandlerExceptionsReachTheCaller) {
    // The explicit int is needed because a body that only throws would deduce void as its return
    // type.
    mConsole->AddCommand("fail",
                         Vorn::CommandEntry{[](std::shared_ptr<Vorn::Console>, std::vector<std::string>,
                                               std::string*) -> int { throw std::logic_error("handler failed"); },
                                            "",
                                            {}});
    EXPECT_THROW(mConsole->Run("fail", nullptr), std::logic_error);
}

TEST_F(ConsoleTest, DuplicateKeepsTheFirstEntryAndWarnsOnce) {
    LogCapture log;
    // The second handler would return 99, so the 0 below shows that the first one is still in
    // place.
    mConsole->AddCommand("echo", Vorn::CommandEntry{[](auto, auto, auto) { return 99; }, "second", {}});
    EXPECT_EQ(mConsole->Run("echo", nullptr), 0);
    EXPECT_EQ(mConsole->GetCommand("echo").description, "repeats its words");
    size_t warnings = 0;
    for (const auto& line : log.Lines()) {
        warnings += line.find("[warning] Attempting to add command echo that already exists") != std::string::npos;
    }
    EXPECT_EQ(warnings, 1u) << log.Text();
}

TEST_F(ConsoleTest, LookupAndListing) {
    mConsole->AddCommand("Zed", Vorn::CommandEntry{});
    mConsole->AddCommand("alpha", Vorn::CommandEntry{});
    EXPECT_TRUE(mConsole->HasCommand("alpha"));
    EXPECT_FALSE(mConsole->HasCommand("Alpha"));

    std::vector<std::string> names;
    for (const auto& [name, entry] : mConsole->GetCommands()) {
        names.push_back(name);
    }
    // Upper case sorts before lower case because 'Z' is 0x5A and 'a' is 0x61; "echo" comes from
    // SetUp.
    EXPECT_EQ(names, (std::vector<std::string>{"Zed", "alpha", "echo"})) << "byte-wise ascending";

    // A try block instead of EXPECT_THROW, because the message is checked as well as the type.
    try {
        mConsole->GetCommand("missing");
        FAIL() << "GetCommand of an unknown name must throw";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Command not found: missing");
    }
    EXPECT_THROW(mConsole->BuildUsage(std::string("missing")), std::out_of_range);
}

TEST_F(ConsoleTest, UsageListsRequiredAndOptionalArguments) {
    // The last field of an argument marks it optional: false gives "<name>", true gives "[value]".
    // Each argument is followed by a space, the last one too. A null handler is enough because
    // building the usage text does not call it.
    Vorn::CommandEntry entry{
        nullptr,
        "sets a value",
        {{"name", CommandArgumentType::Text, false}, {"value", CommandArgumentType::Number, true}}};
    EXPECT_EQ(mConsole->BuildUsage(entry), "<name> [value] ");
    mConsole->AddCommand("set", entry);
    EXPECT_EQ(mConsole->BuildUsage(std::string("set")), "<name> [value] ");
    EXPECT_EQ(mConsole->BuildUsage(std::string("echo")), "");
}

} // namespace
