// What a new user meets through the scripts, on the real tolvane with both
// sample engines: the guided demo run again and again keeps every set of the
// user's files it moved aside, ./scripts/run names only the screenshots its
// run wrote, and a run without a display says that no window could be shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "samples/SampleRunKit.h"
#include "support/Command.h"
#include "support/Files.h"
#include "support/PrivateXvfb.h"

namespace {

const fs::path kScripts = fs::path(QNZ_TEST_SOURCE_DIR) / ".." / "scripts";

// A shell command that runs `script` with the test's environment less what
// would change the engines or the host, plus `env`.
std::string ScriptCommand(const std::string& script, const std::map<std::string, std::string>& env,
                          const std::string& args) {
    std::string command = EnvWithoutEngineVariables();
    for (const auto& [name, value] : env) {
        command += " " + name + "=" + ShellQuote(value);
    }
    return command + " bash " + ShellQuote(kScripts / script) + " " + args + " 2>&1";
}

} // namespace

// Three demos on one folder: the user's own settings, save and log, there
// before the first, are still there, whole, after the third, beside the
// sets the first two demos left. Every file the first demo wrote is in
// before-demo/, whole, after the second.
TEST(DemoScript, KeepsTheUsersFilesAcrossThreeRuns) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    const std::string settings = R"({"CVars":{"gSample":{"Stripes":3}}})";
    const std::string save = "the user's own save";
    const std::string log = "the user's own log";
    WriteFileBytes(stage.Path("kelvmoor.json"), settings);
    fs::create_directories(stage.Path("Save"));
    WriteFileBytes(stage.Path("Save/tolvane_shared_1.bin"), save);
    fs::create_directories(stage.Path("logs"));
    WriteFileBytes(stage.Path("logs/Kelvmoor.log"), log);

    const std::string command = ScriptCommand("demo",
                                              {{"DISPLAY", server.DisplayName()},
                                               {"SDL_AUDIODRIVER", "disk"},
                                               {"SDL_DISKAUDIOFILE", stage.Path("sound.raw")}},
                                              ShellQuote(stage.Path(".")));
    const fs::path aside = stage.Path("before-demo");
    // The program's own files and the engines' data folders (which an
    // extractor fills) stay; so does the sound this test records.
    const std::set<std::string> stay = {
        "tolvane",   "libquenzel.so", "quenzel-shader-trial", "kelv.so",  "dorr.so", "kelv.k2a", "dorr.k2a", "f3d.k2a",
        "kelv-data", "dorr-data",     "before-demo",          "sound.raw"};
    // The last run has no sound device: the demo says so instead of
    // claiming the tunes played.
    const std::string silentCommand =
        ScriptCommand("demo", {{"DISPLAY", server.DisplayName()}, {"SDL_AUDIODRIVER", "no-such-driver"}},
                      ShellQuote(stage.Path(".")));
    std::map<std::string, std::string> firstDemoWrote; // path in the folder: bytes
    for (int run = 1; run <= 3; run++) {
        int exitCode = -1;
        const std::string output = CommandOutput(run == 3 ? silentCommand : command, &exitCode);
        const bool saidSilent =
            output.find("demo: no tune was heard from: Dorrmoor (sound off), Kelvmoor (sound off)\n") !=
                std::string::npos &&
            output.find("demo: done: every step passed\n") == std::string::npos;
        EXPECT_EQ(saidSilent, run == 3) << "demo " << run << "\n" << output;
        // Whether its steps passed is the guided demo's own test; here every
        // run only has to get through to its list of files.
        ASSERT_NE(output.find("demo: === where everything went ==="), std::string::npos)
            << "demo " << run << " exited with " << exitCode << "\n"
            << output;
        if (run > 1) {
            EXPECT_NE(output.find("the ones an earlier demo moved there are kept in "), std::string::npos) << output;
        }
        if (run == 1) {
            for (const auto& entry : fs::recursive_directory_iterator(stage.Path("."))) {
                const std::string path = fs::relative(entry.path(), stage.Path(".")).string();
                if (entry.is_regular_file() && stay.count(path.substr(0, path.find('/'))) == 0) {
                    firstDemoWrote[path] = ReadFileBytes(entry.path());
                }
            }
            const auto shot = firstDemoWrote.lower_bound("shots/");
            ASSERT_TRUE(firstDemoWrote.count("demo.mp4") == 1 &&
                        firstDemoWrote.count("tolvane-host.transfer.log") == 1 && shot != firstDemoWrote.end() &&
                        shot->first.rfind("shots/", 0) == 0)
                << firstDemoWrote.size() << " files";
        }
        if (run == 2) {
            for (const auto& [path, bytes] : firstDemoWrote) {
                EXPECT_TRUE(fs::is_regular_file(aside / path)) << path << " is not in before-demo/";
                EXPECT_TRUE(ReadFileBytes(aside / path) == bytes) << path << " changed in before-demo/";
            }
        }
    }

    // Every set: before-demo/ itself (what the second demo left) and one
    // folder, named by its time, for each earlier set.
    std::vector<fs::path> sets = {aside};
    for (const auto& entry : fs::directory_iterator(aside)) {
        if (entry.is_directory() && std::regex_match(entry.path().filename().string(),
                                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d(\.\d+)?)"))) {
            sets.push_back(entry.path());
        }
    }
    ASSERT_EQ(sets.size(), 3u) << "sets kept: " << sets.size();
    int usersSets = 0;
    for (const fs::path& set : sets) {
        ASSERT_TRUE(fs::is_regular_file(set / "kelvmoor.json")) << set;
        if (ReadFileBytes(set / "kelvmoor.json") == settings) {
            usersSets++;
            EXPECT_EQ(ReadFileBytes(set / "Save/tolvane_shared_1.bin"), save) << set;
            EXPECT_EQ(ReadFileBytes(set / "logs/Kelvmoor.log"), log) << set;
        } else {
            EXPECT_EQ(ReadJson((set / "kelvmoor.json").string())["CVars"]["gSample"]["Stripes"], 8)
                << set << ": a demo's own settings";
        }
    }
    EXPECT_EQ(usersSets, 1);
}

// ./scripts/run on a folder already built: the screenshots folder holds an
// earlier run's picture, and the folder dorr's log and settings from an
// earlier run; the run names only the files it wrote.
TEST(RunScript, NamesOnlyTheFilesItsRunWrote) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    fs::create_directories(stage.Path("logs"));
    for (const char* earlier : {"shots/earlier.bmp", "logs/Dorrmoor.log", "dorrmoor.json"}) {
        WriteFileBytes(stage.Path(earlier), "an earlier run's");
        fs::last_write_time(stage.Path(earlier), fs::file_time_type::clock::now() - std::chrono::hours(1));
    }

    int exitCode = -1;
    const std::string output =
        CommandOutput(ScriptCommand("run", {{"DISPLAY", server.DisplayName()}, {"QNZ_PROGRAM_FOLDER", stage.Path(".")}},
                                    "--only kelv --quit-after 2 --shots shots"),
                      &exitCode);
    ASSERT_EQ(exitCode, 0) << output;
    const std::vector<std::string> named = MatchingLines(Lines(output), "^run:   ");
    EXPECT_EQ(named, std::vector<std::string>{"run:   quit.bmp"}) << output;
    EXPECT_NE(output.find("run: screenshots of this run: "), std::string::npos) << output;
    EXPECT_EQ(MatchingLines(Lines(output), "^run: runtime logs of this run: ").size(), 1u) << output;
    EXPECT_EQ(MatchingLines(Lines(output), "^run: runtime logs of this run: \\S+/logs/Kelvmoor.log $").size(), 1u)
        << output;
    EXPECT_EQ(MatchingLines(Lines(output), "^run: settings files of this run: \\S+/kelvmoor.json $").size(), 1u)
        << output;
    EXPECT_EQ(output.find("Dorrmoor.log"), std::string::npos) << output;
    EXPECT_EQ(output.find("dorrmoor.json"), std::string::npos) << output;
}

// With no display SDL would quietly draw into windows nobody sees: the first
// engine says so and fails its start.
TEST(SampleEngines, NoDisplaySaysNoWindowCouldBeShown) {
    SampleStage stage;
    const SampleRun run =
        stage.Run({"--only", "kelv", "--quit-after", "3"}, {}, 120, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    EXPECT_EQ(run.mExitCode, 3) << run.mOutput;
    EXPECT_EQ(run.Matching("^ERROR: kelv: no game window: no window could be shown, there is no display \\(DISPLAY "
                           "is not set; SDL's video driver is \"offscreen\"\\)$")
                  .size(),
              1u)
        << run.Log();
    EXPECT_EQ(run.mMessages.back(), "exit 3") << run.Log();
}
