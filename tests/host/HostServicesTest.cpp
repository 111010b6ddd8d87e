// The host object in-process, with engines made of plain functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CapturedLog.h"
#include "FakeEngineSlot.h"
#include "Host.h"

namespace {

// Runs a Host inside the test process, with engines whose exports are static functions that append
// to one shared call list. Those functions have no object to hold state, so the call list, context
// values and Init results are file-wide, and the fixture resets them before each test. A test adds
// engines, calls Init, then uses the services table and compares the recorded calls, returned
// pointers or log text. Termination is replaced by an exception, so Exit can be tested without
// ending the process.
std::vector<std::string> gCalls;
// An element's address is the engine's context pointer, and its value of 100 + N lets a recorded
// call show whose context was passed.
int gContexts[3];
int gInitResult[3];

// Fake engine number N (0 to 2): its exports record their calls.
template <int N> struct FakeEngine {
    static std::string Name() { return "e" + std::to_string(N); }
    static int Init(const TvHostServices* services, int argc, char** argv) {
        // The cast holds only because every context here is an element of gContexts; null is
        // spelled out, not dereferenced.
        gCalls.push_back(Name() + " Init first_context=" +
                         (services->first_context ? std::to_string(*static_cast<int*>(services->first_context))
                                                  : std::string("null")) +
                         " argc=" + std::to_string(argc) + " argv0=" + argv[0]);
        return gInitResult[N];
    }
    static int RunFrame() { return 0; }
    static void Suspend() { gCalls.push_back(Name() + " Suspend"); }
    static void Resume(const TvTransferRequest* request) {
        gCalls.push_back(Name() + " Resume " + (request ? "request" : "null"));
    }
    static void Shutdown() { gCalls.push_back(Name() + " Shutdown"); }
    static void* GetContext() { return &gContexts[N]; }
    // Returns the caller's value, so a test picks the extraction result: 4 comes back as 4.
    static int ExtractRom(const char*, const char*, uint64_t value, void*) {
        gCalls.push_back(Name() + " ExtractRom");
        return static_cast<int>(value);
    }
};

// Use each N once per host, since two slots with the same N would share a context, an Init result
// and a name in the call list.
template <int N> std::unique_ptr<EngineSlot> MakeEngine(TvEngineKind kind, bool extractor = true) {
    auto slot = MakeFakeEngineSlot<FakeEngine<N>>(kind);
    slot->mModule.mExtractRom = extractor ? FakeEngine<N>::ExtractRom : nullptr;
    return slot;
}

struct Terminated {
    int mExitCode;
};

// Throwing leaves Exit without returning to it, and the test catches the exit code.
void ThrowInsteadOfTerminating(int exitCode) {
    throw Terminated{exitCode};
}

class HostServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls.clear();
        for (int i = 0; i < 3; i++) {
            gContexts[i] = 100 + i;
            gInitResult[i] = 0;
        }
        mHost.SetTerminate(ThrowInsteadOfTerminating);
    }

    bool Init() { return mHost.InitEngines(1, mArguments); }
    const TvHostServices& Services() const { return mHost.Services(); }

    char mProgram[8] = "prog";
    // The argument count passed is 1, and the null after it ends the list, as main's argv does.
    char* mArguments[2] = {mProgram, nullptr};
    Host mHost{HostOptions{}};
};

} // namespace

// Each engine is suspended right after its Init. The first is resumed between later Inits,
// suspended again before e2 starts, and resumed last, so it ends up active.
TEST_F(HostServicesTest, ThreeEnginesInitialiseWithTheFirstSuspended) {
    mHost.AddEngine(MakeEngine<0>(1));
    mHost.AddEngine(MakeEngine<1>(2));
    mHost.AddEngine(MakeEngine<2>(2));
    CapturedLog log;
    ASSERT_TRUE(Init());
    const std::vector<std::string> expected = {
        "e0 Init first_context=null argc=1 argv0=prog",
        "e0 Suspend",
        "e1 Init first_context=100 argc=1 argv0=prog",
        "e1 Suspend",
        "e0 Resume null",
        "e0 Suspend",
        "e2 Init first_context=100 argc=1 argv0=prog",
        "e2 Suspend",
        "e0 Resume null",
    };
    EXPECT_EQ(gCalls, expected);
    EXPECT_EQ(mHost.ActiveIndex(), 0u);
    EXPECT_EQ(Services().first_context, &gContexts[0]) << "first_context keeps its value";
}

// e0 fails, so e1 is never initialised, yet Exit still shuts down both.
TEST_F(HostServicesTest, ExitShutsEveryEngineDownInLoadOrder) {
    mHost.AddEngine(MakeEngine<0>(1));
    mHost.AddEngine(MakeEngine<1>(2));
    gInitResult[0] = 1;
    CapturedLog log;
    EXPECT_FALSE(Init());
    try {
        mHost.Exit(3);
        FAIL() << "Exit returned";
    } catch (const Terminated& terminated) {
        EXPECT_EQ(terminated.mExitCode, 3);
    }
    log.Restore();
    EXPECT_EQ(gCalls,
              (std::vector<std::string>{"e0 Init first_context=null argc=1 argv0=prog", "e0 Shutdown", "e1 Shutdown"}));
    const std::string text = log.Log();
    const size_t failed = text.find("ERROR: e0 display failed to initialize\n");
    const size_t shutting = text.find("shutting down (exit code 3)\n");
    const size_t exit = text.find("] [host] exit 3\n");
    // Only the first position needs a check against npos. npos is the largest size_t, so a missing
    // "shutting down" line fails the second comparison, and a missing exit line fails the size
    // check.
    EXPECT_NE(failed, std::string::npos) << text;
    EXPECT_LT(failed, shutting);
    EXPECT_LT(shutting, exit);
    // The searched text is 16 characters long, newline included, so nothing may follow it.
    EXPECT_EQ(text.size(), exit + 16) << "exit is the last line";
}

TEST_F(HostServicesTest, TableHeaderAndCallbacks) {
    mHost.AddEngine(MakeEngine<0>(1));
    CapturedLog log;
    ASSERT_TRUE(Init());
    const TvHostServices& s = Services();
    EXPECT_EQ(s.size, 104u);
    EXPECT_EQ(s.version, 2u);
    EXPECT_EQ(s.muted, 0u);
    EXPECT_EQ(s.reserved0, 0u);
    EXPECT_EQ(s.host, &mHost);
    // With a single engine the pointer stays null after Init; with three it ends as the first
    // engine's context.
    EXPECT_EQ(s.first_context, nullptr);
    ASSERT_NE(s.relay, nullptr);
    EXPECT_EQ(s.relay->size, 80u);
    // A null request or host is ignored.
    s.request_transfer(s.host, nullptr);
    s.request_transfer(nullptr, nullptr);
    // Kind 1 is loaded, so the null result comes from the null host alone.
    EXPECT_EQ(s.get_engine_context(nullptr, 1), nullptr);
    EXPECT_EQ(s.extract_rom(nullptr, 1, "a", "b", 0, nullptr), -1);
}

TEST_F(HostServicesTest, SharedPointerSlots) {
    mHost.AddEngine(MakeEngine<0>(1));
    CapturedLog log;
    ASSERT_TRUE(Init());
    const TvHostServices& s = Services();
    int values[4];
    for (int i = 0; i < 4; i++) {
        // Setting works even with a null host: the values are read back below through the real
        // one.
        s.set_shared_pointer(nullptr, i, &values[i]);
    }
    // 4 is the first index past the end. The loop after this also shows that these rejected writes
    // left slots 0 to 3 untouched.
    for (int index : {4, -1, 1000, INT_MIN}) {
        s.set_shared_pointer(s.host, index, &gContexts[0]);
        EXPECT_EQ(s.get_shared_pointer(s.host, index), nullptr) << index;
    }
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(s.get_shared_pointer(s.host, i), &values[i]) << i;
        // The slots hold addresses of a local array, so they are cleared before it goes out of
        // scope.
        s.set_shared_pointer(s.host, i, nullptr);
    }
}

// Engines 1 and 2 are both kind 1, and lookups must find engine 1, the one added first.
TEST_F(HostServicesTest, ContextAndExtractorOfTheFirstEngineOfAKind) {
    mHost.AddEngine(MakeEngine<0>(2, false));
    mHost.AddEngine(MakeEngine<1>(1));
    mHost.AddEngine(MakeEngine<2>(1));
    CapturedLog log;
    ASSERT_TRUE(Init());
    const TvHostServices& s = Services();
    gCalls.clear();
    EXPECT_EQ(s.get_engine_context(s.host, 1), &gContexts[1]);
    EXPECT_EQ(s.get_engine_context(s.host, 2), &gContexts[0]);
    EXPECT_EQ(s.get_engine_context(s.host, 0), nullptr);
    // A null source makes the call a probe. Had the extractor run, it would have returned 9, not
    // 0.
    EXPECT_EQ(s.extract_rom(s.host, 1, nullptr, nullptr, 9, nullptr), 0) << "a probe";
    EXPECT_EQ(s.extract_rom(s.host, 2, nullptr, nullptr, 9, nullptr), -1) << "a probe of an engine without extractor";
    EXPECT_TRUE(gCalls.empty()) << "a probe calls nothing";
    // Any nonzero result counts as a failure, so this 4 is returned unchanged and also logged as
    // FAILED (4).
    EXPECT_EQ(s.extract_rom(s.host, 1, "rom", nullptr, 4, nullptr), 4);
    EXPECT_EQ(gCalls, std::vector<std::string>{"e1 ExtractRom"});
    EXPECT_EQ(s.extract_rom(s.host, 2, "rom", "out", 0, nullptr), -1);
    log.Restore();
    const std::string text = log.Log();
    EXPECT_NE(text.find("extracting rom with kelv's extractor into (null)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("kelv extraction FAILED (4)\n"), std::string::npos);
    EXPECT_NE(text.find("extracting rom with dorr's extractor into out\n"), std::string::npos);
    EXPECT_NE(text.find("dorr extraction FAILED (-1)\n"), std::string::npos);
}

// Covers the values on either side of the two named kinds, which must give a printable name and
// not null.
TEST(EngineKindName, NamesEveryKind) {
    EXPECT_STREQ(EngineKindName(1), "kelv");
    EXPECT_STREQ(EngineKindName(2), "dorr");
    EXPECT_STREQ(EngineKindName(0), "none");
    EXPECT_STREQ(EngineKindName(3), "none");
    EXPECT_STREQ(EngineKindName(-1), "none");
}
