#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/ScratchFolder.h"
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

    fs::create_directory("s.json.tmp");
    config.Save();
    EXPECT_TRUE(log.Contains("Could not open \"./s.json.tmp\" to save config")) << log.Text();
    EXPECT_EQ(ReadFileBytes("s.json"), original);
    fs::remove("s.json.tmp");

    fs::create_symlink("/dev/full", "s.json.tmp");
    config.Save();
    EXPECT_TRUE(log.Contains("Could not write \"./s.json.tmp\"; keeping the existing config")) << log.Text();
    EXPECT_FALSE(fs::exists(fs::symlink_status("s.json.tmp"))) << "the temporary file is removed";
    EXPECT_EQ(ReadFileBytes("s.json"), original);

    Vorn::Config folder("./dir.json");
    fs::create_directory("dir.json");
    WriteFileBytes("dir.json/inside", "x");
    folder.SetInt("a", 1);
    folder.Save();
    EXPECT_TRUE(log.Contains("Could not replace config \"./dir.json\": ")) << log.Text();
    EXPECT_FALSE(fs::exists("dir.json.tmp"));
    EXPECT_EQ(ReadFileBytes("dir.json/inside"), "x");

    config.Save();
    EXPECT_EQ(json::parse(ReadFileBytes("s.json"))["Keep"], 2) << "a later save goes through";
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

        config.SetInt("b", 1);
        config.Save();
        EXPECT_EQ(ReadFileBytes(std::string(c.name) + ".bad"), c.contents) << c.name;
        EXPECT_EQ(json::parse(ReadFileBytes(c.name)), json::parse(R"({"b": 1})")) << c.name;

        config.SetInt("b", 2);
        fs::remove(std::string(c.name) + ".bad");
        config.Save();
        EXPECT_FALSE(fs::exists(std::string(c.name) + ".bad")) << "kept once, before the first save only";
    }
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
