// An old plain-text settings file (cvars.cfg) in the program folder, as a
// user meets its import through tolvane.
#include <gtest/gtest.h>

#include "SampleRunKit.h"
#include "support/PrivateXvfb.h"

namespace {

// The first engine imports the file at its start, before its window: every
// line the import says (here the line it left out, named, and the copy that
// keeps it) reaches the engine's log file, and the value it took reaches the
// settings.
TEST(LegacySettingsRun, TheImportsLinesReachTheEnginesLog) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    WriteFileBytes(stage.Path("cvars.cfg"), "gImported.Value = 5\nno separator here\n");
    const SampleRun run = stage.Run({"--only", "kelv", "--quit-after", "2"}, {{"DISPLAY", server.DisplayName()}},
                                    kStartSeconds, {"DISPLAY"});
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    EXPECT_EQ(run.mExitCode, 0) << run.Log();
    const std::string log = ReadFileBytes(stage.Path("logs/Kelvmoor.log"));
    EXPECT_NE(log.find("Imported the old settings \"./cvars.cfg\" without 1 part: line 2 (no separator here); the "
                       "file stays as \"./cvars.cfg.imported\""),
              std::string::npos)
        << log;
    EXPECT_EQ(ReadFileBytes(stage.Path("cvars.cfg.imported")), "gImported.Value = 5\nno separator here\n");
    const nlohmann::json kelv = nlohmann::json::parse(ReadFileBytes(stage.Path("kelvmoor.json")), nullptr, false);
    ASSERT_TRUE(kelv.is_object()) << ReadFileBytes(stage.Path("kelvmoor.json"));
    EXPECT_EQ(kelv["CVars"]["gImported"]["Value"], 5) << kelv.dump();
}

} // namespace
