// Loading, checking and initialising the engine plug-ins, seen from the
// plug-ins' side: the fixtures read every record by its byte offsets.
#include <gtest/gtest.h>

#include <filesystem>

#include <cctype>
#include <string>
#include <tuple>
#include <vector>

#include "TolvaneRun.h"
#include "support/TextLines.h"

namespace {

// The context pointer an engine's TvEngine_GetContext returned, as traced.
std::string ContextOf(const TolvaneRun& run, const std::string& key) {
    const int line = run.FindTrace(key + " GetContext -> ");
    return line < 0 ? "<no GetContext of " + key + ">" : run.mTrace[line].substr(key.size() + 15);
}

} // namespace

TEST(Loader, ServicesTableAndInitOrderForTwoEngines) {
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    stage.AddPlugin("full", "dorr");
    const TolvaneRun run = stage.Run({}, {{"FX_KELV_SCRIPT", "1:ret(2)"}});
    ASSERT_EQ(run.mExitCode, 0) << run.mStdout;

    for (const char* engine : {"kelv Init", "dorr Init"}) {
        SCOPED_TRACE(engine);
        EXPECT_EQ(run.TraceField(engine, "size"), "104");
        EXPECT_EQ(run.TraceField(engine, "version"), "2");
        EXPECT_EQ(run.TraceField(engine, "muted"), "0");
        EXPECT_EQ(run.TraceField(engine, "pad"), "0");
        EXPECT_EQ(run.TraceField(engine, "callbacks"), "8");
        EXPECT_EQ(run.TraceField(engine, "relay_size"), "80");
        EXPECT_EQ(run.TraceField(engine, "relay_pad"), "0");
        EXPECT_EQ(run.TraceField(engine, "relay_functions"), "9");
        EXPECT_EQ(run.TraceField(engine, "argc"), "1");
        EXPECT_EQ(run.TraceField(engine, "argv0"), stage.TolvanePath());
        EXPECT_EQ(run.TraceField(engine, "argv1"), "null");
    }
    // One table, one host, one relay, one runtime for both engines.
    for (const char* field : {"svc", "host", "relay", "runtime"}) {
        EXPECT_EQ(run.TraceField("kelv Init", field), run.TraceField("dorr Init", field)) << field;
    }
    EXPECT_NE(run.TraceField("kelv Init", "host"), "(nil)");
    // Each module calls its own code although both export the same names.
    EXPECT_EQ(run.TraceField("kelv Init", "whoami"), "kelv");
    EXPECT_EQ(run.TraceField("dorr Init", "whoami"), "dorr");
    // The first engine starts alone; the second gets the first one's context.
    EXPECT_EQ(run.TraceField("kelv Init", "first_context"), "(nil)");
    EXPECT_EQ(run.TraceField("dorr Init", "first_context"), ContextOf(run, "kelv"));
}

TEST(Loader, KeysAndLoadOrderFollowTheOptions) {
    struct Case {
        std::vector<std::string> mArgs;
        std::vector<std::string> mStaged;
        std::vector<std::string> mInits;
    };
    const Case cases[] = {
        {{}, {"kelv", "dorr"}, {"kelv Init", "dorr Init"}},
        {{"--engine", "dorr"}, {"kelv", "dorr"}, {"dorr Init", "kelv Init"}},
        {{"--engine", "kelv"}, {"kelv", "dorr"}, {"kelv Init", "dorr Init"}},
        {{"--engine", "zed"}, {"zed", "kelv"}, {"zed Init", "kelv Init"}},
        // A path to an engine is that engine: the other one comes second.
        {{"--engine", "./kelv"}, {"kelv", "dorr"}, {"kelv Init", "dorr Init"}},
        {{"--engine", "./dorr"}, {"kelv", "dorr"}, {"dorr Init", "kelv Init"}},
        {{"--only", "dorr"}, {"kelv", "dorr"}, {"dorr Init"}},
        // The start line then names dorr, but only the --only engine loads.
        {{"--only", "kelv", "--engine", "dorr"}, {"kelv", "dorr"}, {"kelv Init"}},
    };
    for (const Case& c : cases) {
        TolvaneStage stage;
        for (const std::string& key : c.mStaged) {
            stage.AddPlugin("full", key);
        }
        std::string args;
        for (const std::string& a : c.mArgs) {
            args += a + " ";
        }
        SCOPED_TRACE(args);
        const TolvaneRun run = stage.Run(
            c.mArgs, {{"FX_KELV_SCRIPT", "1:ret(2)"}, {"FX_DORR_SCRIPT", "1:ret(2)"}, {"FX_ZED_SCRIPT", "1:ret(2)"}});
        EXPECT_EQ(run.mExitCode, 0) << run.mStdout;
        std::vector<std::string> inits;
        for (const std::string& call : run.TraceCalls()) {
            if (call.size() > 5 && call.substr(call.size() - 5) == " Init") {
                inits.push_back(call);
            }
        }
        EXPECT_EQ(inits, c.mInits) << Joined(run.mTrace);
    }
}

// Two slots that still hold one module (dorr.so a link to kelv.so) would
// initialise one engine twice: the start is refused before any Init.
TEST(Loader, OneModuleInTwoSlotsIsRefused) {
    for (const char* first : {"kelv", "./kelv", "dorr"}) {
        SCOPED_TRACE(first);
        TolvaneStage stage;
        stage.AddPlugin("full", "kelv");
        std::filesystem::create_symlink("kelv.so", stage.Folder() + "/dorr.so");
        const TolvaneRun run = stage.Run({"--engine", first});
        EXPECT_EQ(run.mExitCode, 2) << run.mStdout;
        EXPECT_EQ(Matching(run, "^ERROR: .* are one module \\(.*\\.so\\); an engine can run in one slot only$").size(),
                  1u)
            << run.mLog;
        EXPECT_EQ(run.FindTrace("kelv Init"), -1) << Joined(run.mTrace);
        EXPECT_EQ(run.mMessages.back(), "exit 2");
    }
}

TEST(Loader, OneEngineNeitherSuspendsNorResumesDuringInit) {
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    const TolvaneRun run = stage.Run({"--only", "kelv"}, {{"FX_KELV_SCRIPT", "1:ret(2)"}});
    EXPECT_EQ(run.mExitCode, 0) << run.mStdout;
    EXPECT_EQ(run.TraceCalls(),
              (std::vector<std::string>{"kelv GetAbi", "kelv Init", "kelv RunFrame", "kelv Shutdown"}))
        << Joined(run.mTrace);
    EXPECT_EQ(run.TraceField("kelv Init", "first_context"), "(nil)");
}

namespace {

struct LoadFailure {
    const char* mWhat;
    const char* mVariant;   // null: no file at all
    const char* mAbiMode;   // FX_<KEY>_ABI
    bool mText;             // a text file in place of the module
    bool mDependency;       // stage libfxdep.so beside it
    std::string mLogSuffix; // after "ERROR: cannot load <key>: " or "ERROR: <key> does not match this host: <file>: "
    bool mMatchError;       // a mismatch rather than a load failure
    bool mPrefixOnly;
    uintmax_t mCutTo = 0; // the module cut short to this many bytes
};

// Every way a plug-in can fail to load.
std::vector<LoadFailure> LoadFailures() {
    const std::string id = RuntimeAbiId();
    const std::string loadFailed = "LoadLibrary failed with error ";
    return {
        {"absent", nullptr, "", false, false, loadFailed + "2 (", false, true},
        {"not a module", nullptr, "", true, false, loadFailed, false, true},
        // A cut-short module: the loader would map its segments past the end
        // of the file and die of SIGBUS at their first touch.
        {"cut to 1000 bytes", "full", "", false, false, loadFailed + "8 (", false, true, 1000},
        {"cut to 120000 bytes", "full", "", false, false, loadFailed + "8 (", false, true, 120000},
        {"unresolved import", "undefined_symbol", "", false, false, loadFailed, true, true},
        {"missing dependency", "init_in_dependency", "", false, false, loadFailed + "2 (", false, true},
        {"GetAbi missing", "missing_GetAbi", "", false, false, "missing export TvEngine_GetAbi", false, false},
        {"Init missing", "missing_Init", "", false, false, "missing export TvEngine_Init", false, false},
        {"RunFrame missing", "missing_RunFrame", "", false, false, "missing export TvEngine_RunFrame", false, false},
        {"Suspend missing", "missing_Suspend", "", false, false, "missing export TvEngine_Suspend", false, false},
        {"Resume missing", "missing_Resume", "", false, false, "missing export TvEngine_Resume", false, false},
        {"Shutdown missing", "missing_Shutdown", "", false, false, "missing export TvEngine_Shutdown", false, false},
        {"GetContext missing", "missing_GetContext", "", false, false, "missing export TvEngine_GetContext", false,
         false},
        {"two missing: the first in order", "missing_two", "", false, false, "missing export TvEngine_Init", false,
         false},
        {"export only in a dependency", "init_in_dependency", "", false, true, "missing export TvEngine_Init", false,
         false},
        {"null description", "full", "null", false, false, "TvEngine_GetAbi returned no usable description", false,
         false},
        {"description of 31 bytes", "full", "size31", false, false, "TvEngine_GetAbi returned no usable description",
         true, false},
        {"API version 3", "full", "api3", false, false, "engine API version 3, host expects 2", true, false},
        {"no runtime identifier", "full", "abinull", false, false,
         "built against libquenzel ?, but the loaded libquenzel.dll is " + id, true, false},
        {"another runtime", "full", "abiother", false, false,
         "built against libquenzel 0123456789abcdef0123456789abcdef01234567-0123456789ab, but the loaded "
         "libquenzel.dll is " +
             id,
         true, false},
    };
}

std::string TestName(const ::testing::TestParamInfo<std::tuple<size_t, std::string>>& info) {
    std::string name;
    for (const char c : std::string(LoadFailures()[std::get<0>(info.param)].mWhat)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name + "_as_" + std::get<1>(info.param);
}

} // namespace

// Each failure as the first engine (kelv) or as the second (dorr, after kelv
// loaded); one run a test, so the table's runs spread over the test jobs.
class LoaderFailure : public ::testing::TestWithParam<std::tuple<size_t, std::string>> {};

TEST_P(LoaderFailure, NamesTheFaultAndDropsTheEngine) {
    const LoadFailure c = LoadFailures()[std::get<0>(GetParam())];
    const std::string key = std::get<1>(GetParam());
    TolvaneStage stage;
    const std::string other = key == "kelv" ? "dorr" : "kelv";
    stage.AddPlugin("full", other);
    if (c.mVariant) {
        stage.AddPlugin(c.mVariant, key);
    }
    if (c.mText) {
        stage.WriteFile(key + ".so", "not a module\n");
    }
    if (c.mCutTo != 0) {
        std::filesystem::resize_file(stage.Folder() + "/" + key + ".so", c.mCutTo);
    }
    if (c.mDependency) {
        stage.AddFixtureFile("libfxdep.so");
    }
    std::string abiVar = "FX_" + std::string(key == "kelv" ? "KELV" : "DORR") + "_ABI";
    // kelv loads first unless dorr is the one under test, then kelv is
    // already in the list and must be shut down at exit.
    const TolvaneRun run = stage.Run({}, {{abiVar, c.mAbiMode}});
    EXPECT_EQ(run.mExitCode, 2) << run.mStdout;
    // A mismatch names the file to rebuild and says so.
    const std::string file = std::filesystem::canonical(stage.Folder()).string() + "/" + key + ".so";
    const std::string prefix = c.mMatchError ? "ERROR: " + key + " does not match this host: " + file + ": "
                                             : "ERROR: cannot load " + key + ": ";
    const std::string suffix = c.mMatchError ? "; rebuild it against this runtime" : "";
    const int line = run.FindMessage(prefix + c.mLogSuffix);
    EXPECT_GE(line, 0) << run.mLog;
    if (line >= 0 && !c.mPrefixOnly) {
        EXPECT_EQ(run.mMessages[line], prefix + c.mLogSuffix + suffix);
    } else if (line >= 0) {
        EXPECT_TRUE(run.mMessages[line].ends_with(suffix)) << run.mMessages[line];
    }
    // The failing engine is dropped; one loaded before it stays and is shut down.
    EXPECT_EQ(run.FindTrace(key + " Shutdown"), -1) << Joined(run.mTrace);
    EXPECT_EQ(run.FindTrace(other + " Shutdown") >= 0, key == "dorr") << Joined(run.mTrace);
    EXPECT_EQ(run.FindTrace(other + " Init"), -1);
    EXPECT_EQ(run.mMessages.back(), "exit 2");
    if (c.mCutTo != 0 && line >= 0) {
        EXPECT_NE(run.mMessages[line].find(" past the end of the file (the file holds " + std::to_string(c.mCutTo) +
                                           " bytes)"),
                  std::string::npos)
            << run.mMessages[line];
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LoaderFailure,
                         ::testing::Combine(::testing::Range(size_t{0}, LoadFailures().size()),
                                            ::testing::Values(std::string("kelv"), std::string("dorr"))),
                         TestName);

TEST(Loader, AcceptedDescriptions) {
    struct Case {
        const char* mMode;
        const char* mLoaded;
        const char* mInitializing;
    };
    const std::string id = RuntimeAbiId();
    const Case cases[] = {
        {"size32", "loaded kelv (kelv fixture), built against libquenzel ", "initializing kelv fixture"},
        {"size48", "loaded kelv (kelv fixture), built against libquenzel ", "initializing kelv fixture"},
        {"namenull", "loaded kelv (kelv.so), built against libquenzel ", "initializing kelv.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mMode);
        TolvaneStage stage;
        stage.AddPlugin("noextract", "kelv");
        const TolvaneRun run =
            stage.Run({"--only", "kelv"}, {{"FX_KELV_ABI", c.mMode}, {"FX_KELV_SCRIPT", "1:ret(2)"}});
        EXPECT_EQ(run.mExitCode, 0) << run.mStdout;
        EXPECT_TRUE(run.HasMessage(c.mLoaded + id)) << run.mLog;
        EXPECT_TRUE(run.HasMessage(c.mInitializing)) << run.mLog;
    }
}

TEST(Loader, FailedInitialisationExitsWithThreeAfterShuttingEveryEngineDown) {
    {
        SCOPED_TRACE("the second engine fails");
        TolvaneStage stage;
        stage.AddPlugin("full", "kelv");
        stage.AddPlugin("full", "dorr");
        const TolvaneRun run = stage.Run({}, {{"FX_DORR_INIT", "1"}});
        EXPECT_EQ(run.mExitCode, 3) << run.mStdout;
        EXPECT_TRUE(run.HasMessage("ERROR: dorr fixture failed to initialize")) << run.mLog;
        EXPECT_EQ(run.FindMessage("dorr fixture initialized"), -1);
        // kelv stays suspended: it is never resumed.
        EXPECT_EQ(run.TraceCalls(),
                  (std::vector<std::string>{"kelv GetAbi", "dorr GetAbi", "kelv Init", "kelv Suspend",
                                            "kelv GetContext", "dorr Init", "kelv Shutdown", "dorr Shutdown"}))
            << Joined(run.mTrace);
        EXPECT_EQ(run.mMessages.back(), "exit 3");
    }
    {
        SCOPED_TRACE("the first engine fails");
        TolvaneStage stage;
        stage.AddPlugin("full", "kelv");
        stage.AddPlugin("full", "dorr");
        const TolvaneRun run = stage.Run({}, {{"FX_KELV_INIT", "-1"}});
        EXPECT_EQ(run.mExitCode, 3) << run.mStdout;
        EXPECT_TRUE(run.HasMessage("ERROR: kelv fixture failed to initialize")) << run.mLog;
        EXPECT_EQ(run.TraceCalls(), (std::vector<std::string>{"kelv GetAbi", "dorr GetAbi", "kelv Init",
                                                              "kelv Shutdown", "dorr Shutdown"}))
            << Joined(run.mTrace);
    }
}

TEST(Loader, CallbacksThroughTheServicesTable) {
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    stage.AddPlugin("noextract", "dorr");
    const std::map<std::string, std::string> env = {
        {"FX_KELV_ON_INIT",
         "log(-1,minus one);log(0,zero);log(1,one);log(2,two);log(9,nine);log(1,null);"
         "ptr_set(0,0x1234);ptr_set(3,0x5678);ptr_set(4,0x99);ptr_set(-1,0x98);"
         "ctx(1);ctx(3);req_null;"
         "extract(1,null,x,0);extract(2,null,x,0);extract(3,null,x,0);"
         "extract(1,/src/rom.z64,/dst/out,0xFEDCBA9876543210);extract(2,/a,/b,1);extract(3,/a,/b,1)"},
        {"FX_DORR_ON_INIT", "ptr_get(0);ptr_get(1);ptr_get(3);ptr_get(4);ptr_get(-1);ctx(1);ctx(2)"},
        {"FX_KELV_SCRIPT", "1:ret(2)"},
    };
    const TolvaneRun run = stage.Run({}, env);
    ASSERT_EQ(run.mExitCode, 0) << run.mStdout;

    // log: the level picks the prefix; a null text logs the prefix alone.
    const std::vector<std::string> logged = {"minus one",  "zero",        "warning: one",
                                             "ERROR: two", "ERROR: nine", "warning: "};
    int at = run.FindMessage("minus one");
    ASSERT_GE(at, 0) << run.mLog;
    for (size_t i = 0; i < logged.size(); i++) {
        EXPECT_EQ(run.mMessages[at + i], logged[i]);
    }

    // Shared pointers: slots 0 to 3 are shared between the engines, others are ignored.
    EXPECT_TRUE(run.HasTrace("dorr ptr_get(0) -> 0x1234"));
    EXPECT_TRUE(run.HasTrace("dorr ptr_get(1) -> (nil)"));
    EXPECT_TRUE(run.HasTrace("dorr ptr_get(3) -> 0x5678"));
    EXPECT_TRUE(run.HasTrace("dorr ptr_get(4) -> (nil)"));
    EXPECT_TRUE(run.HasTrace("dorr ptr_get(-1) -> (nil)"));

    // Contexts by kind; kind 3 is not loaded.
    EXPECT_TRUE(run.HasTrace("kelv ctx(1) -> " + ContextOf(run, "kelv"))) << Joined(run.mTrace);
    EXPECT_TRUE(run.HasTrace("kelv ctx(3) -> (nil)"));
    EXPECT_TRUE(run.HasTrace("dorr ctx(1) -> " + ContextOf(run, "kelv")));
    EXPECT_TRUE(run.HasTrace("dorr ctx(2) -> " + ContextOf(run, "dorr")));
    EXPECT_NE(ContextOf(run, "kelv"), ContextOf(run, "dorr"));

    // A null transfer request does nothing.
    EXPECT_TRUE(run.HasTrace("kelv req_null returned"));

    // Extractor probes: kelv has one, dorr (noextract) has none, kind 3 is not loaded.
    EXPECT_TRUE(run.HasTrace("kelv extract(1,null) -> 0"));
    EXPECT_TRUE(run.HasTrace("kelv extract(2,null) -> -1"));
    EXPECT_TRUE(run.HasTrace("kelv extract(3,null) -> -1"));
    // A real extraction passes the value and the pointer through unchanged.
    EXPECT_TRUE(run.HasTrace(
        "kelv ExtractRom source=/src/rom.z64 destination=/dst/out value=0xFEDCBA9876543210 pointer_ok=1 -> 0"))
        << Joined(run.mTrace);
    EXPECT_TRUE(run.HasTrace("kelv extract(1,/src/rom.z64) -> 0"));
    EXPECT_TRUE(run.HasMessage("extracting /src/rom.z64 with kelv's extractor into /dst/out"));
    EXPECT_TRUE(run.HasMessage("kelv extraction done (0)"));
    EXPECT_TRUE(run.HasTrace("kelv extract(2,/a) -> -1"));
    EXPECT_TRUE(run.HasMessage("extracting /a with dorr's extractor into /b"));
    EXPECT_TRUE(run.HasMessage("dorr extraction FAILED (-1)"));
    EXPECT_TRUE(run.HasTrace("kelv extract(3,/a) -> -1"));
    EXPECT_EQ(run.FindMessage("extracting /a with none"), -1) << "nothing is logged for a kind that is not loaded";
}

// A copy of one plug-in under the other's name declares the same kind: the
// two would run one game twice, on one settings file. The start is refused
// before any Init, whichever is loaded first, as for one module in two slots.
TEST(Loader, TwoEnginesOfOneKindAreRefused) {
    for (const char* first : {"kelv", "dorr"}) {
        SCOPED_TRACE(first);
        TolvaneStage stage;
        stage.AddPlugin("full", "kelv");
        stage.AddPlugin("full", "dorr");
        const TolvaneRun run = stage.Run({"--engine", first}, {{"FX_DORR_KIND", "1"}});
        EXPECT_EQ(run.mExitCode, 2) << run.mStdout;
        const std::string second = std::string(first) == "kelv" ? "dorr" : "kelv";
        EXPECT_EQ(Matching(run, "^ERROR: ").size(), 1u) << run.mLog;
        EXPECT_TRUE(run.HasMessage("ERROR: " + std::string(first) + " and " + second + " are both the kelv engine (" +
                                   first + ".so, " + second + ".so); each kind can run in one slot only"))
            << run.mLog;
        EXPECT_EQ(run.FindTrace("kelv Init"), -1) << Joined(run.mTrace);
        EXPECT_EQ(run.FindTrace("dorr Init"), -1) << Joined(run.mTrace);
        EXPECT_GE(run.FindTrace(std::string(first) + " Shutdown"), 0) << "the engine loaded first is shut down";
        EXPECT_EQ(run.mMessages.back(), "exit 2");
    }
}

TEST(Loader, FrameResultsEndTheRun) {
    struct Case {
        const char* mScript;
        int mExitCode;
        std::vector<std::string> mMessages;
    };
    const Case cases[] = {
        {"2:ret(2)", 0, {"kelv fixture exited after 2 frames"}},
        {"1:ret(7);2:ret(3)", 4, {"ERROR: kelv fixture reported an unrecoverable error"}},
        {"1:ret(1);2:ret(2)",
         0,
         {"warning: kelv fixture returned TRANSFER without requesting one", "kelv fixture exited after 2 frames"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mScript);
        TolvaneStage stage;
        stage.AddPlugin("full", "kelv");
        stage.AddPlugin("full", "dorr");
        const TolvaneRun run = stage.Run({}, {{"FX_KELV_SCRIPT", c.mScript}});
        EXPECT_EQ(run.mExitCode, c.mExitCode) << run.mStdout;
        for (const std::string& message : c.mMessages) {
            EXPECT_TRUE(run.HasMessage(message)) << run.mLog;
        }
        EXPECT_GE(run.FindTrace("kelv Shutdown"), 0);
        EXPECT_GE(run.FindTrace("dorr Shutdown"), 0);
        EXPECT_EQ(run.mMessages.back(), "exit " + std::to_string(c.mExitCode));
    }
}

TEST(Loader, QuitAfterEndsTheRun) {
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    stage.AddPlugin("full", "dorr");
    const TolvaneRun run = stage.Run({"--quit-after", "0.3"}, {}, 20);
    ASSERT_FALSE(run.mTimedOut);
    EXPECT_EQ(run.mExitCode, 0) << run.mStdout;
    EXPECT_EQ(run.mMessages.back(), "exit 0");
}
