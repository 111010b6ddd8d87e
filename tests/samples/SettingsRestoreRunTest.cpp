// The settings file is lost and its restore from the backup fails (a
// file-size limit stands in for a full disk): the run says so, works with the
// user's settings read from the backup in place, and the backup still holds
// them after the next start, which a run on defaults would have copied over it.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include "SampleRunKit.h"
#include "support/PrivateXvfb.h"

namespace {

TEST(SettingsRestoreRun, AFailedRestoreRunsOnTheBackupAndNeverLetsDefaultsReplaceIt) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    const std::string appData = stage.Path("appdata");
    const std::string backup = appData + "/Tolvane2/config/kelvmoor.json";
    fs::create_directories(appData + "/Tolvane2/config");
    // Larger than the limit below, while a file of the sample's defaults stays under it.
    const nlohmann::json users = {{"CVars", {{"gUsersOwn", 7}, {"gUsersNote", std::string(40 * 1024, 'n')}}}};
    WriteFileBytes(backup, users.dump(4));
    const std::map<std::string, std::string> env = {{"DISPLAY", server.DisplayName()}, {"APPDATA", appData}};

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 24 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const pid_t limited = stage.Start({"--only", "kelv", "--muted", "--quit-after", "1"}, env, {"DISPLAY"});
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    const SampleRun first = stage.Finish(limited, kStepSeconds);
    ASSERT_FALSE(first.mTimedOut) << first.mOutput;
    EXPECT_EQ(first
                  .Matching("^warning: settings: cannot restore kelvmoor\\.json from " + backup +
                            " \\(File too large\\); this run reads the backup in its place$")
                  .size(),
              1u)
        << first.Log();
    EXPECT_NE(
        ReadFileBytes(stage.Path("logs/Kelvmoor.log"))
            .find("Config file ./kelvmoor.json is missing; reading the settings from " + backup + " in its place"),
        std::string::npos);

    const SampleRun second =
        stage.Run({"--only", "kelv", "--muted", "--quit-after", "1"}, env, kStepSeconds, {"DISPLAY"});
    ASSERT_FALSE(second.mTimedOut) << second.mOutput;
    EXPECT_EQ(second.mExitCode, 0) << second.mOutput;
    const nlohmann::json kept = nlohmann::json::parse(ReadFileBytes(backup), nullptr, false);
    ASSERT_TRUE(kept.is_object()) << backup;
    const nlohmann::json::json_pointer usersOwn("/CVars/gUsersOwn");
    EXPECT_EQ(kept.value(usersOwn, 0), 7) << "the backup still holds the user's settings";
    const nlohmann::json settings = nlohmann::json::parse(ReadFileBytes(stage.Path("kelvmoor.json")), nullptr, false);
    ASSERT_TRUE(settings.is_object());
    EXPECT_EQ(settings.value(usersOwn, 0), 7) << "and so does the settings file";
}

} // namespace
