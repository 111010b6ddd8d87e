// FIFOs that nobody reads at the names of the files a run writes in its
// folder: the names are found by a run of the demo's engine, so a writer
// added later is covered too. Each open for writing must refuse such a name
// at once and say so, where a blocking open waited for a reader for ever.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "SampleRunKit.h"
#include "support/PrivateXvfb.h"

namespace {

const std::vector<std::string> kArgs = {"--only", "kelv", "--quit-after", "3", "--shots", "shots"};

// The regular files below the folder, by path relative to it.
std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.insert(fs::relative(entry.path(), folder).string());
        }
    }
    return files;
}

void PlantFifo(const SampleStage& stage, const std::string& name) {
    fs::create_directories(fs::path(stage.Path(name)).parent_path());
    ASSERT_EQ(mkfifo(stage.Path(name).c_str(), 0600), 0) << name;
}

// What the run said anywhere: its output, the host log and the engine logs
// that are files.
std::string EverythingSaid(const SampleStage& stage, const SampleRun& run) {
    std::string text = run.mOutput + run.Log();
    if (fs::is_directory(stage.Path("logs"))) {
        for (const auto& entry : fs::directory_iterator(stage.Path("logs"))) {
            if (entry.is_regular_file()) {
                text += ReadFileBytes(entry.path());
            }
        }
    }
    return text;
}

TEST(FifoRun, AFifoAtAnyFileTheRunWritesIsNamedAndNothingHangs) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    const std::map<std::string, std::string> env = {{"DISPLAY", server.DisplayName()}, {"SDL_VIDEODRIVER", "x11"}};

    std::set<std::string> written;
    {
        SampleStage clean;
        const std::set<std::string> before = FilesIn(clean.Path(""));
        const SampleRun run = clean.Run(kArgs, env, kStartSeconds, {"DISPLAY"});
        ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
        for (const std::string& file : FilesIn(clean.Path(""))) {
            if (!before.count(file) && file != "output.txt") {
                written.insert(file);
            }
        }
    }
    for (const char* expected : {"tolvane-host.log", "logs/Kelvmoor.log", "shots/quit.bmp"}) {
        ASSERT_TRUE(written.count(expected)) << expected << " was not written";
    }

    // The engine's log: as with a folder at its name, the engine does not
    // start, with one line naming it.
    {
        SampleStage stage;
        PlantFifo(stage, "logs/Kelvmoor.log");
        const SampleRun run = stage.Run(kArgs, env, kStartSeconds, {"DISPLAY"});
        ASSERT_FALSE(run.mTimedOut) << "the start waited on logs/Kelvmoor.log\n" << run.mOutput;
        EXPECT_EQ(run.mExitCode, 3) << run.mOutput;
        EXPECT_NE(run.mOutput.find("Log initialization failed: cannot open the log file ./logs/Kelvmoor.log: not a "
                                   "regular file\n"),
                  std::string::npos)
            << run.mOutput;
    }

    // Every other file at once: the run goes on to its end, and each name is
    // said where the run says what failed.
    SampleStage stage;
    std::vector<std::string> planted;
    for (const std::string& file : written) {
        if (file.rfind("logs/", 0) != 0) {
            PlantFifo(stage, file);
            planted.push_back(file);
        }
    }
    const SampleRun run = stage.Run(kArgs, env, kStartSeconds, {"DISPLAY"});
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    const std::string said = EverythingSaid(stage, run);
    for (const std::string& file : planted) {
        SCOPED_TRACE(file);
        EXPECT_NE(said.find(fs::path(file).filename().string()), std::string::npos) << said;
    }
}

} // namespace
