#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <functional>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/ScratchFolder.h"
#include "support/SmallFileSystem.h"
#include "vorn/config/Config.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

class ProbeConfig : public Vorn::Config {
public:
    using Vorn::Config::Config;
    using Vorn::Config::FormatNestedKey;
    using Vorn::Config::Nested;
};

// The file as Python's json module writes the same data: the layout the
// settings file must have byte for byte.
std::string PythonLayout(const std::string& file) {
    int code = 0;
    const std::string out =
        RunPython("import json,sys\n"
                  "data=json.load(open('" +
                      file +
                      "', encoding='utf-8'))\n"
                      "sys.stdout.write(json.dumps(data, indent=4, sort_keys=True, ensure_ascii=False))\n",
                  &code);
    EXPECT_EQ(code, 0) << "python could not read " << file;
    return out;
}

// Counts the times a file in the working folder is replaced: every save ends
// by renaming its temporary file over the settings file.
class ReplacementCounter {
public:
    explicit ReplacementCounter(std::string name)
        : mName(std::move(name)), mFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(mFd, 0) << "inotify_init1";
        EXPECT_GE(inotify_add_watch(mFd, ".", IN_MOVED_TO), 0) << "inotify_add_watch on the working folder";
    }
    ~ReplacementCounter() { close(mFd); }
    // Replacements since the last call; rename queues its event before it returns.
    int Take() {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t length = 0;
        while ((length = read(mFd, buffer, sizeof(buffer))) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                count += event->len > 0 && mName == event->name ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    std::string mName;
    int mFd;
};

class ConfigTest : public ::testing::Test {
protected:
    ScratchFolder mFolder;
};

} // namespace

TEST_F(ConfigTest, SavedFileMatchesPythonLayoutByteForByte) {
    {
        Vorn::Config config("./settings.json");
        EXPECT_TRUE(config.StartedEmpty());
        config.SetInt("Window.Width", 640);
        config.SetInt("Window.PositionX", -12);
        config.SetBool("Window.Fullscreen.Enabled", true);
        config.SetFloat("Audio.Volume", 0.1f);
        config.SetFloat("Audio.One", 1.0f);
        config.SetUInt("ConfigVersion", 4000000000u);
        config.SetString("Game.Main Archive", "./kelv.kva");
        config.SetString("Name", "Grüße ✓ \"quoted\" \\ \t");
        config.Save();
    }
    const std::string saved = ReadFileBytes("settings.json");
    EXPECT_EQ(saved, PythonLayout("settings.json"));
    EXPECT_NE(saved.find("0.10000000149011612"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"One\": 1.0"), std::string::npos) << saved;
    EXPECT_NE(saved.back(), '\n') << "no newline after the last brace";
    EXPECT_FALSE(fs::exists("settings.json.tmp"));

    ProbeConfig again("./settings.json");
    EXPECT_FALSE(again.StartedEmpty());
    EXPECT_EQ(again.GetInt("Window.Width", 0), 640);
    EXPECT_EQ(again.GetInt("Window.PositionX", 0), -12);
    EXPECT_TRUE(again.GetBool("Window.Fullscreen.Enabled", false));
    EXPECT_FLOAT_EQ(again.GetFloat("Audio.Volume", 0), 0.1f);
    EXPECT_EQ(again.GetUInt("ConfigVersion", 0), 4000000000u);
    EXPECT_EQ(again.GetString("Name", ""), "Grüße ✓ \"quoted\" \\ \t");
    EXPECT_EQ(again.GetNestedJson()["Window"]["Width"], 640);
}

TEST_F(ConfigTest, ReadsAFileWrittenByPython) {
    RunPython("import json\n"
              "json.dump({'Window': {'Width': 800, 'Backend': {'Id': 2}}, 'Game': {'Main Archive': 'a.kva'},"
              " 'Big': 4294967295, 'Neg': -5, 'F': 2.5, 'I': 1, 'S': '', 'B': False, 'L': [1, 2]},"
              " open('py.json', 'w'), indent=2)\n");
    ProbeConfig config("./py.json");
    EXPECT_EQ(config.GetInt("Window.Width", 0), 800);
    EXPECT_EQ(config.GetInt("Window.Backend.Id", 0), 2);
    EXPECT_EQ(config.GetString("Game.Main Archive", "."), "a.kva");
    EXPECT_EQ(config.GetInt("Big", 0), -1) << "an unsigned value keeps its low 32 bits";
    EXPECT_EQ(config.GetUInt("Big", 0), 4294967295u);
    EXPECT_EQ(config.GetUInt("Neg", 7), 7u) << "a negative number is no unsigned value";
    EXPECT_EQ(config.GetInt("Neg", 7), -5);
    EXPECT_FLOAT_EQ(config.GetFloat("F", 0), 2.5f);
    EXPECT_FLOAT_EQ(config.GetFloat("I", 9), 9.0f) << "an integer is not a float";
    EXPECT_EQ(config.GetString("S", "dflt"), "dflt") << "an empty string gives the default";
    EXPECT_FALSE(config.GetBool("B", true));
    EXPECT_EQ(config.GetInt("Missing", 3), 3);
    EXPECT_EQ(config.Nested("L"), json({1, 2}));
}

TEST_F(ConfigTest, DottedKeysWalkAsDocumented) {
    ProbeConfig config("None");
    config.SetInt("A", 5);
    config.SetInt("Window.Width", 640);
    config.SetInt("Window.Fullscreen.Width", 1920);
    config.SetInt("Star.*", 3);
    config.SetInt("P.x", 1);

    struct Case {
        const char* key;
        int expected;
    };
    const Case ints[] = {
        {"A.B", 5},                 // A has no B: the walk stays on A
        {"Window.Missing", 7},      // the walk ends on the Window block, not an integer
        {"Nope.Window.Width", 640}, // a missing first level is skipped
        {"Window.Nope.Width", 640}, // so is a missing middle level
        {"Star.*", 3},              // "*" steps into a member named "*"
        {"Window.*", 7},            // and into nothing when there is none
        {"Window.Fullscreen.Width", 1920},
    };
    for (const auto& c : ints) {
        EXPECT_EQ(config.GetInt(c.key, 7), c.expected) << c.key;
    }
    EXPECT_TRUE(config.Contains("Window.Missing")) << "any non-null value reached counts";
    EXPECT_TRUE(config.Contains("A"));
    EXPECT_FALSE(config.Contains("B"));
    EXPECT_FALSE(config.Contains("Window.*"));

    EXPECT_EQ(ProbeConfig::FormatNestedKey("Window.Width"), "/Window/Width");
    EXPECT_EQ(ProbeConfig::FormatNestedKey("ConfigVersion"), "/ConfigVersion");
    EXPECT_EQ(ProbeConfig::FormatNestedKey(""), "/");
    EXPECT_EQ(ProbeConfig::FormatNestedKey("a..b"), "/a//b");
    EXPECT_EQ(ProbeConfig::FormatNestedKey("a/b"), "/a/b");
}

TEST_F(ConfigTest, EmptySettingsSaveAsNullAndBlocksFollowTheirRules) {
    {
        Vorn::Config config("./e.json");
        config.Save();
        EXPECT_EQ(ReadFileBytes("e.json"), "null");
    }
    {
        Vorn::Config config("./e.json");
        EXPECT_FALSE(config.StartedEmpty());
        EXPECT_TRUE(config.GetNestedJson().is_null());
        EXPECT_EQ(config.GetInt("x", 4), 4);

        config.SetBlock("Empty", json::object());
        config.SetBlock("List", json::array());
        EXPECT_EQ(json::parse(ReadFileBytes("e.json")), json::parse(R"({"Empty": null, "List": null})"));

        config.SetBlock("A.B", 1);
        EXPECT_FALSE(json::parse(ReadFileBytes("e.json")).contains("A")) << "missing levels are not created";
        config.SetInt("A.B", 2);
        config.Save();
        EXPECT_EQ(json::parse(ReadFileBytes("e.json"))["A"]["B"], 2);

        config.SetBlock("A.C", json{{"x", 1}, {"y", {1, 2}}});
        EXPECT_EQ(config.GetInt("A.C.x", 0), 1);
        EXPECT_EQ(json::parse(ReadFileBytes("e.json"))["A"]["C"]["y"], json({1, 2}));

        config.EraseBlock("A.C");
        EXPECT_FALSE(json::parse(ReadFileBytes("e.json"))["A"].contains("C"));
        config.EraseBlock("Nope.B");
        config.EraseBlock("A");
        EXPECT_FALSE(json::parse(ReadFileBytes("e.json")).contains("A"));
    }
}

TEST_F(ConfigTest, EraseAndCopyTouchSingleValues) {
    Vorn::Config config("./c.json");
    config.SetInt("Block.a", 1);
    config.SetInt("Block.b", 2);
    config.Erase("Block");
    EXPECT_EQ(config.GetInt("Block.a", 0), 1) << "Erase removes only a value";
    config.Copy("Block.a", "Other.a");
    config.Copy("Block", "Other.whole");
    config.Copy("Missing", "Other.m");
    config.Erase("Block.a");
    config.Save();
    EXPECT_EQ(json::parse(ReadFileBytes("c.json")), json::parse(R"({"Block": {"b": 2}, "Other": {"a": 1}})"));
}

struct ReloadRow {
    const char* Name;
    // Runs between the first read and the reload.
    std::function<void(Vorn::Config&)> Change;
    // What "a" reads after the reload (0 when missing).
    int32_t A;
};

// The file is read once at construction; a reload after any change, in
// memory or on disk, must see the file as it then is, whatever the change.
TEST_F(ConfigTest, ReloadSeesTheFileAsItIsAfterAnyChange) {
    const std::string original = R"({"a": 1, "list": [1, 2]})";
    const ReloadRow rows[] = {
        {"nothing changed", [](Vorn::Config&) {}, 1},
        {"the file rewritten at once with as many bytes",
         [](Vorn::Config&) { WriteFileBytes("r.json", R"({"a": 2, "list": [1, 2]})"); }, 2},
        {"a value set in memory", [](Vorn::Config& c) { c.SetInt("a", 5); }, 1},
        {"a value erased in memory", [](Vorn::Config& c) { c.Erase("a"); }, 1},
        {"a value copied over it",
         [](Vorn::Config& c) {
             c.SetInt("b", 9);
             c.Copy("b", "a");
         },
         1},
        {"a block saved, then the old bytes put back",
         [&](Vorn::Config& c) {
             c.SetBlock("a", json(7));
             WriteFileBytes("r.json", original);
         },
         1},
        {"a save, then the old bytes put back",
         [&](Vorn::Config& c) {
             c.SetInt("a", 8);
             c.Save();
             WriteFileBytes("r.json", original);
         },
         1},
        {"the file removed", [](Vorn::Config&) { fs::remove("r.json"); }, 0},
        {"the file broken, then mended",
         [&](Vorn::Config& c) {
             WriteFileBytes("r.json", "{");
             c.Reload();
             EXPECT_EQ(c.GetInt("a", 0), 0);
             WriteFileBytes("r.json", original);
         },
         1},
    };
    for (const ReloadRow& row : rows) {
        SCOPED_TRACE(row.Name);
        WriteFileBytes("r.json", original);
        Vorn::Config config("r.json");
        ASSERT_EQ(config.GetInt("a", 0), 1);
        row.Change(config);
        config.Reload();
        EXPECT_EQ(config.GetInt("a", 0), row.A);
        EXPECT_FALSE(config.Contains("b"));
        if (fs::exists("r.json")) {
            const json nested = config.GetNestedJson();
            EXPECT_EQ(nested.is_object() && nested.contains("a") ? nested["a"].get<int32_t>() : 0, row.A);
        }
    }
}

namespace {

class RecordingUpdater : public Vorn::ConfigVersionUpdater {
public:
    RecordingUpdater(uint32_t version, std::vector<uint32_t>& ran) : ConfigVersionUpdater(version), mRan(ran) {}
    void Update(Vorn::Config* conf) override {
        mRan.push_back(mVersion);
        conf->SetInt("Migrated." + std::to_string(mVersion), 1);
    }

private:
    std::vector<uint32_t>& mRan;
};

} // namespace

TEST_F(ConfigTest, VersionUpdatersRunOnceAboveTheStoredVersion) {
    WriteFileBytes("v.json", R"({"ConfigVersion": 2})");
    Vorn::Config config("./v.json");
    std::vector<uint32_t> ran;
    EXPECT_TRUE(config.RegisterVersionUpdater(std::make_shared<RecordingUpdater>(3, ran)));
    EXPECT_TRUE(config.RegisterVersionUpdater(std::make_shared<RecordingUpdater>(1, ran)));
    EXPECT_TRUE(config.RegisterVersionUpdater(std::make_shared<RecordingUpdater>(2, ran)));
    EXPECT_FALSE(config.RegisterVersionUpdater(std::make_shared<RecordingUpdater>(2, ran)));
    config.RunVersionUpdates();
    EXPECT_EQ(ran, std::vector<uint32_t>{3});
    const std::string stored = RunPython("import json\nprint(json.load(open('v.json'))['ConfigVersion'])\n");
    EXPECT_EQ(stored, "3\n");
    config.RunVersionUpdates();
    EXPECT_EQ(ran, std::vector<uint32_t>{3}) << "nothing runs twice";

    Vorn::Config fresh("./fresh.json");
    std::vector<uint32_t> all;
    fresh.RegisterVersionUpdater(std::make_shared<RecordingUpdater>(2, all));
    fresh.RegisterVersionUpdater(std::make_shared<RecordingUpdater>(1, all));
    fresh.RunVersionUpdates();
    EXPECT_EQ(all, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(fresh.GetUInt("ConfigVersion", 0), 2u);
    EXPECT_TRUE(fs::exists("fresh.json")) << "the updates end with a save";
}

// Failures that the kernel itself produces, whoever runs the test.
TEST_F(ConfigTest, FailedSavesKeepTheOldFile) {
    const std::string original = R"({"Keep": 1})";
    WriteFileBytes("s.json", original);
    Vorn::Config config("./s.json");
    config.SetInt("Keep", 2);
    LogCapture log;

    // No temporary file can be made where the file's folder is a file.
    WriteFileBytes("file", "not a folder");
    Vorn::Config nowhere("./file/s.json");
    nowhere.SetInt("Keep", 2);
    nowhere.Save();
    EXPECT_TRUE(log.Contains("Could not open \"./file/s.json.~qnz~XXXXXX\" to save config")) << log.Text();
    EXPECT_EQ(ReadFileBytes("file"), "not a folder");

    Vorn::Config folder("./dir.json");
    fs::create_directory("dir.json");
    WriteFileBytes("dir.json/inside", "x");
    folder.SetInt("a", 1);
    folder.Save();
    EXPECT_TRUE(log.Contains("Could not replace config \"./dir.json\": ")) << log.Text();
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
        EXPECT_EQ(entry.path().filename().string().find(".~qnz~"), std::string::npos) << entry.path();
    }
    EXPECT_EQ(ReadFileBytes("dir.json/inside"), "x");

    config.Save();
    EXPECT_EQ(json::parse(ReadFileBytes("s.json"))["Keep"], 2) << "a later save goes through";
}

// A settings file another program replaced during the run (an editor's save
// by rename) is kept as a copy, with one line, before the program's own
// save takes its place; a file only this program wrote is replaced quietly.
TEST_F(ConfigTest, AFileChangedByAnotherProgramIsKeptBeforeTheSaveReplacesIt) {
    WriteFileBytes("h.json", R"({"CVars": {"gMine": 1}})");
    Vorn::Config config("./h.json");
    config.SetInt("CVars.gMine", 2);
    LogCapture log;
    config.Save();
    config.Save();
    EXPECT_FALSE(fs::exists("h.json.bad")) << "the program's own file was kept";

    const std::string edited = R"({"CVars": {"gMine": 2, "gUserNote": "by hand"}})";
    WriteFileBytes("h.json.new", edited);
    fs::rename("h.json.new", "h.json");
    config.SetInt("CVars.gMine", 3);
    config.Save();
    EXPECT_EQ(ReadFileBytes("h.json.bad"), edited);
    EXPECT_TRUE(log.Contains("Config \"./h.json\" was changed by another program during the run; that version is "
                             "kept as ./h.json.bad"))
        << log.Text();
    EXPECT_EQ(json::parse(ReadFileBytes("h.json"))["CVars"]["gMine"], 3);
    config.Save();
    EXPECT_FALSE(fs::exists("h.json.bad-2")) << "the save after it is the program's own again";
}

// A settings file whose restore from its backup failed: while it is missing
// the backup is read where it stands, the save writes the settings file (the
// backup untouched), and from then on the file itself is read. A stand-in
// that would not be read leaves the settings empty, said in one line.
TEST_F(ConfigTest, AMissingFileIsReadFromItsStandInUntilTheFirstSave) {
    fs::create_directory("backup");
    const std::string backup = R"({"CVars": {"gUsersOwn": 7}})";
    WriteFileBytes("backup/standin.json", backup);
    Vorn::Config::ReadInPlaceWhileMissing("standin.json", "backup/standin.json");
    LogCapture log;
    {
        Vorn::Config config("./standin.json");
        EXPECT_FALSE(config.StartedEmpty());
        EXPECT_EQ(config.GetInt("CVars.gUsersOwn"), 7) << "read from the backup in place";
        EXPECT_TRUE(log.Contains("Config file ./standin.json is missing; reading the settings from "
                                 "backup/standin.json in its place"))
            << log.Text();
        config.SetInt("CVars.gNew", 1);
        config.Save();
    }
    EXPECT_EQ(ReadFileBytes("backup/standin.json"), backup) << "the backup is only read";
    const json saved = json::parse(ReadFileBytes("standin.json"));
    EXPECT_EQ(saved["CVars"]["gUsersOwn"], 7);
    EXPECT_EQ(saved["CVars"]["gNew"], 1);

    WriteFileBytes("backup/standin.json", R"({"CVars": {"gUsersOwn": 8}})");
    Vorn::Config again("./standin.json");
    EXPECT_EQ(again.GetInt("CVars.gUsersOwn"), 7) << "a file in place is read, not the stand-in";

    Vorn::Config::ReadInPlaceWhileMissing("unread.json", "backup/unread.json");
    WriteFileBytes("backup/unread.json", "{not json");
    Vorn::Config unread("./unread.json");
    EXPECT_TRUE(unread.StartedEmpty());
    EXPECT_TRUE(log.Contains("Config file ./unread.json is missing, and backup/unread.json would not be read in its "
                             "place (it is not JSON"))
        << log.Text();
}

// An edit in place that keeps the file's size and modification time (cp -p,
// rsync --inplace -t) still moves its change time: it is kept too.
TEST_F(ConfigTest, AnEditInPlaceKeepingSizeAndTimesIsKept) {
    Vorn::Config config("./h.json");
    config.SetInt("CVars.gMine", 1);
    LogCapture log;
    config.Save();
    std::string edited = ReadFileBytes("h.json");
    const size_t at = edited.find("\"gMine\": 1");
    ASSERT_NE(at, std::string::npos) << edited;
    edited[at + 9] = '7';
    EditInPlaceKeepingTimes("h.json", edited);
    config.SetInt("CVars.gOther", 2);
    config.Save();
    EXPECT_EQ(ReadFileBytes("h.json.bad"), edited);
    EXPECT_TRUE(log.Contains("Config \"./h.json\" was changed by another program during the run")) << log.Text();
    config.Save();
    EXPECT_FALSE(fs::exists("h.json.bad-2")) << "the save after it is the program's own again";
}

TEST_F(ConfigTest, ChangingShapesAndOddTextSaveAndReadBack) {
    ProbeConfig config("./m.json");
    LogCapture log;
    // A colour block, then a number under the same name.
    config.SetUInt("CVars.gCol.R", 17);
    config.SetString("CVars.gCol.Type", "RGBA");
    config.SetInt("CVars.gCol", 5);
    // A value, then a block below it, and the other way about.
    config.SetInt("CVars.gFoo", 1);
    config.SetInt("CVars.gFoo.Bar", 2);
    config.SetInt("CVars.gBaz.Deep.Er", 3);
    config.SetInt("CVars.gBaz", 4);
    // A "~" and text that is not UTF-8.
    config.SetInt("CVars.a~b", 6);
    config.SetString("CVars.bytes", "caf\xE9 \xFF");
    config.Save();

    const std::string saved = ReadFileBytes("m.json");
    ASSERT_FALSE(saved.empty()) << log.Text();
    EXPECT_EQ(saved, PythonLayout("m.json")) << "the file is valid UTF-8 JSON";
    const json expected = json::parse(R"({"CVars": {"gCol": 5, "gFoo": {"Bar": 2}, "gBaz": 4, "a~b": 6,
                                          "bytes": "caf\ufffd \ufffd"}})");
    EXPECT_EQ(json::parse(saved), expected);

    ProbeConfig again("./m.json");
    EXPECT_EQ(again.GetInt("CVars.gCol", 0), 5);
    EXPECT_EQ(again.GetInt("CVars.gFoo.Bar", 0), 2);
    EXPECT_EQ(again.GetInt("CVars.gBaz", 0), 4);
    EXPECT_EQ(again.GetInt("CVars.a~b", 0), 6);
    EXPECT_EQ(again.GetString("CVars.bytes", ""), "caf\xEF\xBF\xBD \xEF\xBF\xBD");
    again.SetBlock("CVars.a~b", json{{"x", 1}});
    EXPECT_EQ(again.GetInt("CVars.a~b.x", 0), 1);

    // A list from the file cannot take a named member; that one value is
    // dropped with a warning and the rest is saved.
    WriteFileBytes("list.json", R"({"L": [1, 2], "K": 1})");
    Vorn::Config list("./list.json");
    list.SetInt("L.x", 3);
    list.Save();
    EXPECT_EQ(json::parse(ReadFileBytes("list.json")), json::parse(R"({"L": [1, 2], "K": 1})"));
    EXPECT_TRUE(log.Contains("Dropping config entry \"/L/x\"")) << log.Text();
}

TEST_F(ConfigTest, UnreadableFilesAreKeptBesideTheNewOne) {
    struct Case {
        const char* name;
        std::string contents;
    };
    const Case cases[] = {
        {"comment.json", "{\n  // a comment\n  \"a\": 1\n}"},
        {"number.json", "5"},
        {"text.json", "\"x\""},
        {"array.json", "[1, 2]"},
        {"cut.json", "{\"a\": "},
    };
    for (const auto& c : cases) {
        WriteFileBytes(c.name, c.contents);
        LogCapture log;
        Vorn::Config config(std::string("./") + c.name);
        EXPECT_TRUE(log.Contains(std::string("Failed to parse config file ./") + c.name + ": "))
            << c.name << log.Text();
        EXPECT_FALSE(config.StartedEmpty());
        EXPECT_EQ(config.GetInt("a", 9), 9) << c.name;
        EXPECT_FALSE(config.Contains("a"));
        EXPECT_EQ(ReadFileBytes(c.name), c.contents) << "loading leaves the file alone";

        // A copy kept at an earlier start stays: this one takes the next name.
        const std::string path = std::string("./") + c.name;
        WriteFileBytes(path + ".bad", "an earlier copy");
        config.SetInt("b", 1);
        config.Save();
        EXPECT_EQ(ReadFileBytes(path + ".bad"), "an earlier copy") << c.name;
        EXPECT_EQ(ReadFileBytes(path + ".bad-2"), c.contents) << c.name;
        EXPECT_TRUE(log.Contains("Kept the unreadable config \"" + path + "\" as " + path + ".bad-2")) << log.Text();
        EXPECT_EQ(json::parse(ReadFileBytes(c.name)), json::parse(R"({"b": 1})")) << c.name;

        config.SetInt("b", 2);
        fs::remove(path + ".bad-2");
        config.Save();
        EXPECT_FALSE(fs::exists(path + ".bad-2")) << "kept once, before the first save only";
        fs::remove(path + ".bad");
    }
}

// A folder among the copy names (a non-empty one, which nothing may replace)
// is no copy: the unreadable file takes the next name past it, the settings
// are saved, and one line names the copy, however often the settings save.
TEST_F(ConfigTest, AFolderAmongTheCopyNamesBlocksNoSave) {
    const std::string path = "./folder.json";
    WriteFileBytes(path, "{\"a\": ");
    for (int number = 1; number < 8; number++) {
        WriteFileBytes(path + (number == 1 ? ".bad" : ".bad-" + std::to_string(number)),
                       "copy " + std::to_string(number));
    }
    fs::create_directory(path + ".bad-8");
    WriteFileBytes(path + ".bad-8/mine.txt", "a person's own");
    LogCapture log;
    Vorn::Config config(path);
    for (int save = 1; save <= 3; save++) {
        config.SetInt("b", save);
        config.Save();
    }
    EXPECT_EQ(json::parse(ReadFileBytes(path)), json::parse(R"({"b": 3})"));
    EXPECT_EQ(ReadFileBytes(path + ".bad-9"), "{\"a\": ");
    EXPECT_EQ(ReadFileBytes(path + ".bad-8/mine.txt"), "a person's own");
    for (int number = 1; number < 8; number++) {
        EXPECT_EQ(ReadFileBytes(path + (number == 1 ? ".bad" : ".bad-" + std::to_string(number))),
                  "copy " + std::to_string(number));
    }
    const auto count = [&](const std::string& part) {
        const std::vector<std::string> lines = log.Lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    EXPECT_EQ(count("Kept the unreadable config \"" + path + "\" as " + path + ".bad-9"), 1) << log.Text();
    EXPECT_EQ(count("aside"), 0) << log.Text();
}

// Each file that holds no settings is named by one error line that says why.
TEST_F(ConfigTest, FilesThatHoldNoSettingsSayWhyInOneLine) {
    std::mt19937 random(48);
    std::string noise(64 * 1024, '\0');
    for (char& byte : noise) {
        byte = static_cast<char>(random() & 0xFF);
    }
    ASSERT_GT(std::count(noise.begin(), noise.end(), '[') + std::count(noise.begin(), noise.end(), '{'), 100);
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* line;
    };
    const Case cases[] = {
        {"random.json", [&] { WriteFileBytes("random.json", noise); },
         "Failed to parse config file ./random.json: it is not JSON ([json.exception.parse_error.101]"},
        {"cut.json", [] { WriteFileBytes("cut.json", "{\"a\": "); },
         "Failed to parse config file ./cut.json: it is not JSON ([json.exception.parse_error.101]"},
        {"deep.json", [] { WriteFileBytes("deep.json", std::string(40, '[') + "!"); },
         "Failed to parse config file ./deep.json: it nests deeper than 32 levels"},
        {"loop.json", [] { fs::create_symlink("loop.json", "loop.json"); },
         "Could not read config file ./loop.json: Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        LogCapture log;
        Vorn::Config config(std::string("./") + c.name);
        config.Reload(); // as start-up does: the same file is not named again
        ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
        EXPECT_NE(log.Lines()[0].find(c.line), std::string::npos) << log.Text();
        EXPECT_FALSE(config.Contains("a"));
    }

    // A loop is said once, however often the settings are read again; saving
    // into it fails with its own line and changes nothing.
    LogCapture log;
    Vorn::Config loop("./loop.json");
    loop.Reload();
    loop.SetInt("a", 1);
    loop.Save();
    EXPECT_TRUE(loop.StartedEmpty());
    ASSERT_EQ(log.Lines().size(), 2u) << log.Text();
    EXPECT_NE(log.Lines()[1].find("to save config"), std::string::npos) << log.Text();
    EXPECT_TRUE(fs::is_symlink("loop.json"));
}

TEST_F(ConfigTest, MissingOrSpecialPathsStartEmptyWithoutMessages) {
    LogCapture log(spdlog::level::debug);
    fs::create_directory("folder.json");
    for (const char* path : {"None", "./missing.json", "./folder.json"}) {
        Vorn::Config config(path);
        EXPECT_TRUE(config.StartedEmpty()) << path;
        EXPECT_FALSE(config.Contains("a"));
    }
    EXPECT_TRUE(log.Lines().empty()) << log.Text();
}

TEST_F(ConfigTest, FullDiskKeepsTheOldFile) {
    SmallFileSystem disk("full");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "a small file system needs the right to mount one";
    }
    const std::string original = R"({"Keep": 1})";
    WriteFileBytes("full/s.json", original);
    Vorn::Config config("./full/s.json");
    config.SetString("Keep", std::string(64 * 1024, 'k'));
    disk.Fill();
    LogCapture log;
    config.Save();
    EXPECT_TRUE(log.Contains("Could not write \"./full/s.json.~qnz~")) << log.Text();
    EXPECT_TRUE(log.Contains("(No space left on device); keeping the existing config")) << log.Text();
    for (const fs::directory_entry& entry : fs::directory_iterator("full")) {
        EXPECT_EQ(entry.path().filename().string().find(".~qnz~"), std::string::npos)
            << "the temporary file is removed: " << entry.path();
    }
    EXPECT_EQ(ReadFileBytes("full/s.json"), original);
}

// Keys with numeric parts name object members like any other part; lists
// come only from the file or from SetBlock and stay lists.
TEST_F(ConfigTest, NumericKeyPartsAreObjectMembersAndListsStayLists) {
    {
        Vorn::Config config("./n.json");
        config.SetInt("Slots.0", 3);
        EXPECT_EQ(config.GetInt("Slots.0", -1), 3) << "read straight after the write";
        config.SetString("Slots.name", "first");
        config.SetInt("CVars.gPort.0.Deadzone", 20);
        config.SetInt("CVars.gPort.1.Deadzone", 30);
        config.SetInt("a.0", 1);
        config.SetInt("a.2000000", 2);
        config.Save();
    }
    const std::string saved = ReadFileBytes("n.json");
    EXPECT_LT(saved.size(), 1024u) << "no list padded up to the largest index";
    EXPECT_EQ(json::parse(saved), json::parse(R"({"Slots": {"0": 3, "name": "first"}, "a": {"0": 1, "2000000": 2},
        "CVars": {"gPort": {"0": {"Deadzone": 20}, "1": {"Deadzone": 30}}}})"));
    Vorn::Config again("./n.json");
    EXPECT_EQ(again.GetInt("Slots.0", -1), 3);
    EXPECT_EQ(again.GetString("Slots.name", ""), "first");
    EXPECT_EQ(again.GetInt("CVars.gPort.1.Deadzone", -1), 30);
    EXPECT_EQ(again.GetInt("a.2000000", -1), 2);

    // A user's file with a list and an object member named "0" comes back as
    // it was after an ordinary save; a block stored as a list stays one.
    const json user = json::parse(R"({"List": [1, {"x": 2}, [3]], "Obj": {"0": "zero", "1": {"0": 5}},
        "Mixed": {"0": [7, 8], "k": "v"}})");
    WriteFileBytes("u.json", user.dump(2));
    ProbeConfig config("./u.json");
    EXPECT_EQ(config.GetString("Obj.0", ""), "zero");
    EXPECT_EQ(config.GetInt("Obj.1.0", -1), 5);
    config.SetBlock("Stored", json::array({4, json::array({5})}));
    config.SetInt("Obj.2", 9);
    config.Save();
    json expected = user;
    expected["Stored"] = json::array({4, json::array({5})});
    expected["Obj"]["2"] = 9;
    EXPECT_EQ(json::parse(ReadFileBytes("u.json")), expected);
    LogCapture log;
    config.SetInt("List.0", 1);
    config.SetBlock("List.1", json::object({{"y", 3}}));
    EXPECT_EQ(config.Nested("List"), user["List"]) << "a list takes no dotted writes";
    EXPECT_TRUE(log.Contains("Dropping config entry \"/List/1\"")) << log.Text();

    ProbeConfig reloaded("./u.json");
    EXPECT_EQ(reloaded.Nested("Stored"), json::array({4, json::array({5})}));
    reloaded.Save();
    EXPECT_EQ(json::parse(ReadFileBytes("u.json")), expected);
}

TEST_F(ConfigTest, StoredVersionPastThirtyTwoBitsStandsAboveEveryUpdater) {
    WriteFileBytes("v.json", R"({"ConfigVersion": 4294967296})");
    Vorn::Config config("./v.json");
    std::vector<uint32_t> ran;
    config.RegisterVersionUpdater(std::make_shared<RecordingUpdater>(1, ran));
    config.RegisterVersionUpdater(std::make_shared<RecordingUpdater>(4294967295u, ran));
    config.RunVersionUpdates();
    EXPECT_TRUE(ran.empty()) << "an updater ran: " << ran.front();
    EXPECT_EQ(json::parse(ReadFileBytes("v.json"))["ConfigVersion"], 4294967296u);
}

// Valid JSON nested far deeper than settings are: refused like a file that
// does not parse, without exhausting the stack, and never saved back.
TEST_F(ConfigTest, DeeplyNestedFilesAreRefusedAndKeptAsBad) {
    auto nest = [](int depth, const std::string& open, const std::string& close) {
        std::string text;
        for (int i = 0; i < depth; i++) {
            text += open;
        }
        text += "1";
        for (int i = 0; i < depth; i++) {
            text += close;
        }
        return text;
    };
    struct Case {
        const char* name;
        std::string contents;
        bool loads;
    };
    const Case cases[] = {
        {"lists.json", "{\"a\": " + nest(100000, "[", "]") + "}", false},
        {"objects.json", nest(20000, "{\"a\": ", "}"), false},
        {"limit.json", nest(31, "{\"a\": ", "}").replace(0, 0, "{\"b\": 2, \"c\": ") + "}", true},
        {"past.json", nest(32, "{\"a\": ", "}").replace(0, 0, "{\"b\": 2, \"c\": ") + "}", false},
        {"brackets in text.json", "{\"b\": 2, \"s\": \"" + std::string(100, '[') + "\\\"{{\"}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(c.name, c.contents);
        LogCapture log;
        Vorn::Config config(std::string("./") + c.name);
        EXPECT_EQ(config.GetInt("b", 0), c.loads ? 2 : 0);
        EXPECT_EQ(log.Contains(std::string("Failed to parse config file ./") + c.name + ": "), !c.loads) << log.Text();
        config.SetInt("d", 1);
        config.Save();
        EXPECT_EQ(fs::exists(std::string(c.name) + ".bad"), !c.loads);
        EXPECT_LT(fs::file_size(c.name), 16u * 1024) << "the saved file stays small";
    }

    Vorn::Config config("./set.json");
    LogCapture log;
    config.SetBlock("Deep", json::parse(nest(5000, "[", "]")));
    EXPECT_TRUE(log.Contains("Not storing config block \"Deep\"")) << log.Text();
    EXPECT_FALSE(config.Contains("Deep"));
    std::string deepKey = "k";
    for (int i = 0; i < 5000; i++) {
        deepKey += ".k";
    }
    config.SetInt(deepKey, 1);
    EXPECT_TRUE(log.Contains("Not storing config entry \"k.k.k")) << log.Text();
    EXPECT_EQ(ReadFileBytes("set.json"), "null");
    config.Save();
    EXPECT_EQ(ReadFileBytes("set.json"), "null");
}

// A settings file far larger than any real one (some tens of KiB) is not
// read at all: past 4 MiB it is refused with one line naming it and the
// limit, and set aside as ".bad" at the first save, as a damaged one is.
TEST_F(ConfigTest, FilesPastTheirSizeLimitAreRefusedAndKeptAsBad) {
    constexpr size_t kLimit = size_t{4} << 20;
    // Valid settings of exactly `bytes`: "b" and one long text, or many keys.
    const auto padded = [](size_t bytes, bool manyKeys) {
        std::string text = "{\"b\": 2";
        for (size_t i = 0; manyKeys && text.size() + 40 < bytes; i++) {
            text += ", \"k" + std::to_string(i) + "\": " + std::to_string(i);
        }
        if (!manyKeys) {
            text += ", \"s\": \"" + std::string(bytes - text.size() - 10, 'x') + "\"";
        }
        return text + std::string(bytes - text.size() - 1, ' ') + "}";
    };
    struct Case {
        const char* name;
        std::string contents;
        bool loads;
    };
    const Case cases[] = {
        {"at the limit.json", padded(kLimit, false), true},
        {"one past.json", padded(kLimit + 1, false), false},
        {"many keys.json", padded(kLimit * 3, true), false},
        {"32 MiB of spaces.json", "{\"b\": 2}" + std::string(size_t{32} << 20, ' '), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.contents.size() == kLimit, c.loads);
        WriteFileBytes(c.name, c.contents);
        LogCapture log;
        Vorn::Config config(std::string("./") + c.name);
        EXPECT_EQ(config.GetInt("b", 0), c.loads ? 2 : 0);
        const std::string refused = std::string("config file ./") + c.name + ": it holds " +
                                    std::to_string(c.contents.size()) + " bytes, more than the 4194304 a settings " +
                                    "file may hold";
        EXPECT_EQ(log.Contains(refused), !c.loads) << log.Text();
        config.SetInt("d", 1);
        config.Save();
        EXPECT_EQ(fs::exists(std::string(c.name) + ".bad"), !c.loads);
        if (!c.loads) {
            EXPECT_EQ(ReadFileBytes(std::string(c.name) + ".bad"), c.contents);
            EXPECT_EQ(json::parse(ReadFileBytes(c.name)), json::parse(R"({"d": 1})"));
        }
    }
}

// The settings file may be a symbolic link to a synced folder: the link stays
// and its target takes the new file; a link or FIFO at the temporary name is
// never written through.
TEST_F(ConfigTest, SettingsBehindALinkStayThereAndTheTemporaryNameIsNeverFollowed) {
    fs::create_directories("sync");
    WriteFileBytes("sync/real.json", R"({"a": 1})");
    fs::create_symlink("sync/real.json", "s.json");
    WriteFileBytes("victim", "untouched");
    fs::create_symlink("../victim", "sync/real.json.tmp");

    Vorn::Config config("./s.json");
    EXPECT_EQ(config.GetInt("a", 0), 1);
    config.SetInt("a", 2);
    config.Save();
    EXPECT_TRUE(fs::is_symlink("s.json"));
    EXPECT_EQ(json::parse(ReadFileBytes("sync/real.json"))["a"], 2);
    EXPECT_EQ(ReadFileBytes("victim"), "untouched");
    // The target's folder is the user's: a "real.json.tmp" there is theirs
    // and stays, and the save leaves nothing else behind.
    EXPECT_TRUE(fs::is_symlink("sync/real.json.tmp"));

    fs::remove("sync/real.json.tmp");
    ASSERT_EQ(mkfifo("sync/real.json.tmp", 0600), 0);
    config.SetInt("a", 3);
    config.Save();
    EXPECT_EQ(json::parse(ReadFileBytes("sync/real.json"))["a"], 3);
    EXPECT_TRUE(fs::is_fifo("sync/real.json.tmp"));
    EXPECT_EQ(std::distance(fs::directory_iterator("sync"), fs::directory_iterator()), 2);

    fs::remove("sync/real.json");
    ASSERT_EQ(mkfifo("sync/real.json", 0600), 0);
    Vorn::Config fifo("./s.json");
    EXPECT_TRUE(fifo.StartedEmpty()) << "a FIFO is no settings file";
    LogCapture log;
    fifo.SetInt("a", 4);
    fifo.Save();
    EXPECT_TRUE(log.Contains("Could not replace config \"./s.json\"")) << log.Text();
    EXPECT_TRUE(fs::is_fifo("sync/real.json"));
}

TEST_F(ConfigTest, DeferredSavesWriteOnceWhatEachSaveWouldHaveLeft) {
    // A burst like a first start: values with saves, blocks that save by
    // themselves, a block replaced and one erased again.
    const std::function<void(Vorn::Config&)> burst = [](Vorn::Config& config) {
        for (int i = 0; i < 20; i++) {
            const std::string block = "CVars.Mapping" + std::to_string(i);
            config.SetString(block + ".Class", "KeyboardKeyToButtonMapping");
            config.SetInt(block + ".Scancode", 30 + i);
            config.Save();
        }
        config.SetBlock("Controllers", json{{"Port1", {{"Ids", "a,b"}}}});
        config.SetBlock("Controllers.Port1", json{{"Ids", "a,b,c"}});
        config.EraseBlock("CVars.Mapping7");
        config.Erase("CVars.Mapping3.Scancode");
        config.Save();
    };
    Vorn::Config each("./direct.json");
    burst(each);

    ReplacementCounter deferredWrites("deferred.json");
    auto config = std::make_shared<Vorn::Config>("./deferred.json");
    {
        const Vorn::Config::DeferredSave outer(config);
        {
            const Vorn::Config::DeferredSave inner(config);
            burst(*config);
        }
        EXPECT_EQ(deferredWrites.Take(), 0) << "closing an inner scope writes nothing";
        EXPECT_FALSE(fs::exists("deferred.json"));
    }
    EXPECT_EQ(deferredWrites.Take(), 1) << "closing the outermost scope writes once";
    EXPECT_EQ(ReadFileBytes("deferred.json"), ReadFileBytes("direct.json"));

    {
        const Vorn::Config::DeferredSave quiet(config);
        config->SetInt("Unsaved", 1);
    }
    EXPECT_EQ(deferredWrites.Take(), 0) << "a scope without a Save writes nothing";
    config->Save();
    EXPECT_EQ(deferredWrites.Take(), 1) << "a Save outside a scope writes at once";
    EXPECT_EQ(json::parse(ReadFileBytes("deferred.json"))["Unsaved"], 1);

    const Vorn::Config::DeferredSave none(nullptr);
    config->Save();
    EXPECT_EQ(deferredWrites.Take(), 1) << "a scope on no config defers nothing";
}

// The program never writes a settings file it would refuse to read: indented
// text past the read limit is written without the indent, and settings past
// it even so leave the file on disk as it is, with one line.
TEST_F(ConfigTest, SavesNeverWriteAFileTooLargeToReadBack) {
    constexpr size_t kLimit = Vorn::Config::kMaxFileBytes;
    // One long text to set the size, and a block nested ten deep whose
    // indent alone passes the limit by some KiB.
    const auto fill = [](Vorn::Config& config, size_t textBytes) {
        config.SetString("Long", std::string(textBytes, 'x'));
        for (int i = 0; i < 400; i++) {
            config.SetInt("A.B.C.D.E.F.G.H.I.K" + std::to_string(i), i);
        }
    };
    struct Case {
        const char* name;
        size_t textBytes;
        enum { Indented, Compact, Kept } written;
    };
    const Case cases[] = {
        {"small.json", 1000, Case::Indented},
        {"indent past the limit.json", kLimit - 16 * 1024, Case::Compact},
        {"compact past the limit.json", kLimit, Case::Kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("./") + c.name;
        WriteFileBytes(c.name, R"({"Before": 1})");
        Vorn::Config config(path);
        fill(config, c.textBytes);
        LogCapture log;
        config.Save();

        std::string reason;
        EXPECT_TRUE(Vorn::Config::ReadsBack(path, reason)) << reason;
        const std::string text = ReadFileBytes(c.name);
        if (c.written == Case::Kept) {
            EXPECT_EQ(text, R"({"Before": 1})") << "the file on disk stays as it is";
            EXPECT_TRUE(log.Contains("Not saving config \"" + path + "\": the settings take ")) << log.Text();
            continue;
        }
        EXPECT_EQ(text.find("\n    \"A\""), c.written == Case::Indented ? 1 : std::string::npos);
        EXPECT_EQ(log.Contains("Saving config \"" + path + "\" without indent"), c.written == Case::Compact)
            << log.Text();
        Vorn::Config again(path);
        EXPECT_EQ(again.GetString("Long").size(), c.textBytes);
        EXPECT_EQ(again.GetInt("A.B.C.D.E.F.G.H.I.K399", 0), 399);
        EXPECT_EQ(again.GetInt("Before", 0), 1);
    }
}

// The runtime's own check, as the host's backup uses it.
// Settings hold something only when a console variable would load from them:
// a file of null, of an empty block, or of other keys alone, holds none.
TEST_F(ConfigTest, HoldsConsoleVariablesOnlyWithAValueBelowTheBlock) {
    const std::pair<const char*, bool> cases[] = {
        {"null", false},
        {"{}", false},
        {R"({"Window": {"Width": 800}})", false},
        {R"({"CVars": null})", false},
        {R"({"CVars": {}})", false},
        {R"({"CVars": {"a": {"b": {}}, "l": [1]}})", false},
        {R"({"CVars": 5})", false},
        {R"({"CVars": {"gOn": false}})", true},
        {R"({"CVars": {"gSettings": {"InternalResolution": 100}}})", true},
        {R"({"CVars": {"c": {"R": 1, "G": 2, "B": 3, "Type": "RGB"}}})", true},
        {R"({"CVars": {"gName": "x")", false}, // does not read back
    };
    for (const auto& [text, holds] : cases) {
        SCOPED_TRACE(text);
        WriteFileBytes("s.json", text);
        EXPECT_EQ(Vorn::Config::HoldsConsoleVariables("s.json"), holds);
    }
    EXPECT_FALSE(Vorn::Config::HoldsConsoleVariables("missing.json"));
}

TEST_F(ConfigTest, ReadsBackIsTheLoadersOwnCheck) {
    WriteFileBytes("sparse.json", "");
    fs::resize_file("sparse.json", uint64_t{3} << 29);
    struct Case {
        const char* name;
        std::string contents; // empty: made above, or missing
        const char* reason;   // empty: reads back
    };
    const Case cases[] = {
        {"good.json", R"({"a": {"b": [1, 2]}})", ""},
        {"null.json", "null", ""},
        {"cut.json", std::string(R"({"a": 1, "b": 2})").substr(0, 10), "it is not JSON"},
        {"list.json", "[1]", "the top level is not an object"},
        {"deep.json", std::string(33, '[') + std::string(33, ']'), "it nests deeper than 32 levels"},
        {"sparse.json", "", "it holds 1610612736 bytes, more than the 4194304 a settings file may hold"},
        {"missing.json", "", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.contents.empty()) {
            WriteFileBytes(c.name, c.contents);
        }
        std::string reason;
        EXPECT_EQ(Vorn::Config::ReadsBack(c.name, reason), *c.reason == '\0');
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // The loader agrees: it takes the values exactly when the check passes.
        LogCapture log;
        Vorn::Config config(std::string("./") + c.name);
        EXPECT_EQ(log.Lines().empty(), *c.reason == '\0' || std::string(c.name) == "missing.json") << log.Text();
    }
}

// A number of the other form gives the default, as any value of another
// type does, and one warning per key naming the key and both forms.
TEST_F(ConfigTest, NumbersOfTheOtherFormAreNamedOncePerKey) {
    WriteFileBytes("n.json", R"({"Res": 100, "F": 1.5, "Neg": -3, "U": 7, "Text": "x"})");
    Vorn::Config config("./n.json");
    LogCapture log;
    for (int read = 0; read < 3; read++) {
        EXPECT_EQ(config.GetFloat("Res", 2.0f), 2.0f);
        EXPECT_EQ(config.GetInt("F", 4), 4);
        EXPECT_EQ(config.GetUInt("Neg", 5), 5u);
        EXPECT_EQ(config.GetUInt("F", 6), 6u);
        EXPECT_EQ(config.GetInt("U", 0), 7) << "an unsigned integer is an integer";
        EXPECT_EQ(config.GetFloat("Text", 1.0f), 1.0f) << "text is not a number: no line";
        EXPECT_EQ(config.GetFloat("Missing", 1.0f), 1.0f);
    }
    const std::vector<std::string> said = {
        "Config key \"Res\" holds an unsigned integer where a floating-point number is read; its default is used",
        "Config key \"F\" holds a floating-point number where an integer is read; its default is used",
        "Config key \"Neg\" holds a signed integer where an unsigned integer is read; its default is used",
    };
    ASSERT_EQ(log.Lines().size(), said.size()) << log.Text();
    for (size_t i = 0; i < said.size(); i++) {
        EXPECT_NE(log.Lines()[i].find("[warning] " + said[i]), std::string::npos) << log.Lines()[i];
    }
}
