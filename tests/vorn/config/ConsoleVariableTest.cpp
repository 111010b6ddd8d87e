/*
 * Checks the console variable store of a context from the outside: typed reads and writes, the
 * settings file it loads and saves, and the import of an older text file. The tests use real files
 * at relative paths, go through the store's methods or the CVar exports, and then compare what
 * reads back, what was logged and what lies on disk. Order matters: settings files are written
 * before MakeSettingsContext, because creating the context loads and imports them, and a
 * LogCapture that should see those messages is made before it too. Tests that start a fresh engine
 * over the same names destroy the old context and remove leftover files first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ContextFixture.h"
#include "support/LogCapture.h"
#include "vorn/bridge/ConsoleVariableBridge.h"
#include "vorn/config/Config.h"
#include "vorn/config/ConsoleVariable.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Compares every channel, so a wrong alpha fails as well. Callers wrap it in EXPECT_TRUE, so a
// failure says that the colours differ but not which channel did.
bool SameColor(Color_RGBA8 a, Color_RGBA8 b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

bool SameColor(Color_RGB8 a, Color_RGB8 b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// Gives each test a clean import record and a short way to the store of the active context.
class ConsoleVariableTest : public ContextFixture {
protected:
    // Each test is a run of its own: no old settings imported yet.
    void SetUp() override {
        // The base fixture is set up first. The import record is cleared through a static call
        // because it outlives any one context: without this, an import made by an earlier test in
        // the same process would count as this run's own.
        ContextFixture::SetUp();
        Vorn::ConsoleVariable::ForgetImportsOfThisRun();
    }
    // Asks the active context on each call, so after DestroyAllContexts and a new
    // MakeSettingsContext it yields the new store. A shared pointer kept from before still refers
    // to the old one.
    std::shared_ptr<Vorn::ConsoleVariable> Store() { return Vorn::Context::GetRawInstance()->GetConsoleVariables(); }
};

} // namespace

// A getter converts nothing between numbers and text: a stored value of another type yields the
// caller's default. The two colour types are the exception and read as each other.
TEST_F(ConsoleVariableTest, GettersWantTheirOwnType) {
    MakeSettingsContext();
    auto cvars = Store();
    cvars->SetFloat("f", 1.5f);
    cvars->SetColor24("c24", {10, 20, 30});
    cvars->SetColor("c", {10, 20, 30, 40});
    cvars->SetString("s", "text");

    // "f" holds 1.5, yet the integer read gives the default 7 and not a truncated 1.
    EXPECT_EQ(cvars->GetInteger("f", 7), 7);
    EXPECT_FLOAT_EQ(cvars->GetFloat("f", 0), 1.5f);
    EXPECT_FLOAT_EQ(cvars->GetFloat("missing", 2.5f), 2.5f);
    // Widening {10, 20, 30} to four channels fills alpha with 255; narrowing {10, 20, 30, 40} in
    // the next check drops the 40.
    EXPECT_TRUE(SameColor(cvars->GetColor("c24", {}), Color_RGBA8{10, 20, 30, 255}));
    EXPECT_TRUE(SameColor(cvars->GetColor24("c", {}), Color_RGB8{10, 20, 30}));
    EXPECT_TRUE(SameColor(cvars->GetColor("f", {1, 2, 3, 4}), Color_RGBA8{1, 2, 3, 4}));
    const char* fallback = "fallback";
    // EXPECT_EQ on two char pointers compares addresses, so this demands the very pointer passed
    // in, not just equal text.
    EXPECT_EQ(cvars->GetString("f", fallback), fallback) << "the default itself comes back";
    EXPECT_STREQ(cvars->GetString("s", nullptr), "text");
    EXPECT_EQ(cvars->Get("missing"), nullptr);
    EXPECT_EQ(cvars->GetInteger("missing", 3), 3);
    EXPECT_EQ(cvars->Get("missing"), nullptr) << "getters create nothing";

    // The setter has to change the existing variable in place. If it put a new object under the
    // name, code holding the old pointer would go on reading 1.5.
    auto held = cvars->Get("f");
    cvars->SetFloat("f", 3.0f);
    EXPECT_FLOAT_EQ(held->mFloat, 3.0f) << "a holder sees later changes";
}

// A whole number in the settings file loads as an integer, and the engine
// reads it as a float through the console variables: the default is used,
// and one line per variable and pair of types names it, on that road (the
// store's getters and the exports alike) and at no other read.
TEST_F(ConsoleVariableTest, ReadsOfAnotherTypeAreNamedOncePerVariableAndType) {
    // The number's spelling decides its type: 100 has no decimal point and loads as an integer,
    // 1.5 loads as a float.
    WriteFileBytes("test.json", R"({"CVars": {"gSettings": {"InternalResolution": 100, "Scale": 1.5}, "gName": "x"}})");
    LogCapture log(spdlog::level::warn);
    MakeSettingsContext();
    auto cvars = Store();
    // Five of the seven reads in a round ask for the wrong type, fifteen over three rounds, yet
    // four lines are expected. The export and the store's getter share one record for
    // InternalResolution, and neither the matching read nor the missing name logs anything.
    for (int frame = 0; frame < 3; frame++) {
        EXPECT_FLOAT_EQ(CVarGetFloat("gSettings.InternalResolution", 1.0f), 1.0f);
        EXPECT_FLOAT_EQ(cvars->GetFloat("gSettings.InternalResolution", 2.0f), 2.0f);
        EXPECT_EQ(cvars->GetInteger("gSettings.InternalResolution", 0), 100);
        EXPECT_EQ(cvars->GetInteger("gSettings.Scale", 7), 7);
        EXPECT_STREQ(cvars->GetString("gSettings.Scale", "d"), "d");
        EXPECT_TRUE(SameColor(cvars->GetColor24("gName", {1, 2, 3}), Color_RGB8{1, 2, 3}));
        EXPECT_FLOAT_EQ(cvars->GetFloat("gMissing", 4.0f), 4.0f);
    }
    const std::vector<std::string> expected = {
        "Console variable \"gSettings.InternalResolution\" holds an integer where a floating-point number is read; "
        "the caller's default is used",
        "Console variable \"gSettings.Scale\" holds a floating-point number where an integer is read",
        "Console variable \"gSettings.Scale\" holds a floating-point number where text is read",
        "Console variable \"gName\" holds text where an RGB colour is read",
    };
    const auto lines = log.Lines();
    // An assertion rather than an expectation, since the loop below indexes lines by the expected
    // count. Lines are compared in order, which is the order of the first mismatched reads.
    ASSERT_EQ(lines.size(), expected.size()) << log.Text();
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
    }

    // Another stored type is another line.
    cvars->SetString("gSettings.InternalResolution", "100");
    // The variable was already named as an integer read as a float. It holds text now, and that
    // new pair of types earns its own line.
    EXPECT_FLOAT_EQ(cvars->GetFloat("gSettings.InternalResolution", 1.0f), 1.0f);
    EXPECT_TRUE(log.Contains("\"gSettings.InternalResolution\" holds text where a floating-point number is read"))
        << log.Text();
}

// Enough variables that buckets hold several names, and names that are each
// other's prefixes: a read finds exactly its own name, through the store and
// through the export alike.
TEST_F(ConsoleVariableTest, ReadsFindExactlyTheirNameAmongMany) {
    MakeSettingsContext();
    auto cvars = Store();
    for (int i = 0; i < 2000; i++) {
        cvars->SetInteger(("gSettings.Menu.Item" + std::to_string(i)).c_str(), i);
    }
    for (int i = 0; i < 2000; i++) {
        const std::string name = "gSettings.Menu.Item" + std::to_string(i);
        // Stops at the first wrong name; a broken lookup would otherwise report thousands of
        // failures.
        ASSERT_EQ(cvars->GetInteger(name.c_str(), -1), i) << name;
        ASSERT_EQ(CVarGetInteger(name.c_str(), -1), i) << name;
    }
    // Near misses of stored names: a bare prefix, one digit too many, a trailing blank, the empty
    // name, another letter case and a missing first letter. None may match, so all give the
    // default -1.
    for (const char* name : {"gSettings.Menu.Item", "gSettings.Menu.Item20000", "gSettings.Menu.Item1 ", "",
                             "gSettings.Menu.item1", "Settings.Menu.Item1"}) {
        EXPECT_EQ(cvars->GetInteger(name, -1), -1) << '"' << name << '"';
        EXPECT_EQ(CVarGetInteger(name, -1), -1) << '"' << name << '"';
    }
}

// Reads search an index kept beside the store: it must follow every way a
// variable comes and goes (growth past many sizes, clearing one variable or a
// colour with its components, clearing a block, a reload), through the store
// and the export alike.
TEST_F(ConsoleVariableTest, ReadsFollowVariablesThatComeAndGo) {
    MakeSettingsContext();
    auto cvars = Store();
    const auto name = [](int i) { return "gSettings.Menu.Item" + std::to_string(i); };
    for (int i = 0; i < 3000; i++) {
        cvars->SetInteger(name(i).c_str(), i);
    }
    cvars->SetColor("gSettings.Tint", {1, 2, 3, 4});
    // Puts all 3000 items and the colour on disk. The reload further down relies on this being the
    // last save before it.
    cvars->Save();
    // Clears every third item, 0, 3, 6 up to 2997, so the removals are spread among names that
    // must stay findable.
    for (int i = 0; i < 3000; i += 3) {
        cvars->ClearVariable(name(i).c_str());
    }
    cvars->ClearVariable("gSettings.Tint");
    for (int i = 0; i < 3000; i++) {
        // Item 3 was cleared and gives the default -1, item 4 still gives 4.
        const int expected = i % 3 == 0 ? -1 : i;
        ASSERT_EQ(cvars->GetInteger(name(i).c_str(), -1), expected) << name(i);
        ASSERT_EQ(CVarGetInteger(name(i).c_str(), -1), expected) << name(i);
    }
    EXPECT_TRUE(SameColor(cvars->GetColor("gSettings.Tint", {9, 9, 9, 9}), Color_RGBA8{9, 9, 9, 9}));
    // Puts the cleared names back with other values, so a name must be found again after removal.
    // Item 2997 then reads -2997, which neither the default 1 nor the old value could give.
    for (int i = 0; i < 3000; i += 3) {
        cvars->SetInteger(name(i).c_str(), -i);
    }
    EXPECT_EQ(cvars->GetInteger(name(2997).c_str(), 1), -2997);

    cvars->Load(); // back to what was saved
    // Neither the clears nor the negative values were saved, so item 2997 reads 2997 again and the
    // cleared colour returns.
    for (int i = 0; i < 3000; i++) {
        ASSERT_EQ(CVarGetInteger(name(i).c_str(), -1), i) << name(i);
    }
    EXPECT_TRUE(SameColor(cvars->GetColor("gSettings.Tint", {}), Color_RGBA8{1, 2, 3, 4}));

    // Only names below gSettings.Menu go. The colour sits in the parent block gSettings and
    // survives, and a name from the cleared block can be set anew afterwards.
    cvars->ClearBlock("gSettings.Menu");
    EXPECT_EQ(CVarGetInteger(name(1).c_str(), -1), -1);
    EXPECT_TRUE(SameColor(cvars->GetColor("gSettings.Tint", {}), Color_RGBA8{1, 2, 3, 4}));
    cvars->SetInteger(name(1).c_str(), 5);
    EXPECT_EQ(CVarGetInteger(name(1).c_str(), -1), 5);
}

// Covers what a setter replaces, who owns the text, and how registering differs from setting.
TEST_F(ConsoleVariableTest, SettersChangeTypeAndOwnTheirText) {
    MakeSettingsContext();
    auto cvars = Store();
    // One name takes three types in turn, and the last setter decides both type and value.
    cvars->SetInteger("x", 5);
    cvars->SetString("x", "abc");
    cvars->SetFloat("x", 1.5f);
    EXPECT_EQ(cvars->Get("x")->mType, CVarValueType::Float);
    EXPECT_FLOAT_EQ(cvars->GetFloat("x", 0), 1.5f);

    std::string source = "own copy";
    cvars->SetString("s", source.c_str());
    // Changing the caller's buffer after the call must not reach the stored text, so the setter
    // has to copy it.
    source[0] = 'X';
    EXPECT_STREQ(cvars->GetString("s", ""), "own copy");
    // Setting a variable to its own text is a common pattern.
    cvars->SetString("s", cvars->GetString("s", ""));
    // The text passed in came from the getter for the same variable, so it may be the stored text
    // itself. The setter must take its copy before it lets go of the old text.
    EXPECT_STREQ(cvars->GetString("s", ""), "own copy");

    cvars->SetString("r", "keep");
    // Registering supplies a value only where the name has none: "r" keeps its text and its type
    // even though an integer is offered. The names below are new, so they take the registered
    // values.
    cvars->RegisterInteger("r", 7);
    EXPECT_STREQ(cvars->GetString("r", ""), "keep");
    cvars->RegisterInteger("n", 7);
    cvars->RegisterColor("col", {1, 2, 3, 4});
    cvars->RegisterColor24("col24", {5, 6, 7});
    cvars->RegisterFloat("fl", 0.25f);
    cvars->RegisterString("str", "d");
    EXPECT_EQ(cvars->GetInteger("n", 0), 7);
    EXPECT_TRUE(SameColor(cvars->GetColor("col", {}), Color_RGBA8{1, 2, 3, 4}));
    EXPECT_TRUE(SameColor(cvars->GetColor24("col24", {}), Color_RGB8{5, 6, 7}));
    EXPECT_FLOAT_EQ(cvars->GetFloat("fl", 0), 0.25f);
    EXPECT_STREQ(cvars->GetString("str", ""), "d");
}

// Covers copying between names and clearing, both in memory and in the saved settings.
TEST_F(ConsoleVariableTest, CopyAndClear) {
    MakeSettingsContext();
    auto cvars = Store();
    // Copying a name that does not exist creates no target either.
    cvars->CopyVariable("nothing", "y");
    EXPECT_EQ(cvars->Get("y"), nullptr);
    cvars->SetString("x", "one");
    cvars->CopyVariable("x", "y");
    // Changed after the copy to show that "y" has text of its own and does not follow "x".
    cvars->SetString("x", "two");
    EXPECT_STREQ(cvars->GetString("y", ""), "one");
    // Source and target are the same variable here, so a copy that emptied the target first would
    // lose the text.
    cvars->CopyVariable("x", "x");
    EXPECT_STREQ(cvars->GetString("x", ""), "two");
    cvars->SetColor("c", {1, 2, 3, 4});
    // "y" held text until now; the copy replaces its type along with its value.
    cvars->CopyVariable("c", "y");
    EXPECT_TRUE(SameColor(cvars->GetColor("y", {}), Color_RGBA8{1, 2, 3, 4}));

    auto held = cvars->Get("x");
    cvars->ClearVariable("x");
    EXPECT_EQ(cvars->Get("x"), nullptr);
    EXPECT_STREQ(held->mString, "two") << "a holder keeps a whole detached variable";

    cvars->SetInteger("n", 1);
    // Saved before the clears so that "c" and "n" are in the settings and there is something to
    // take out.
    cvars->Save();
    cvars->ClearVariable("c");
    cvars->ClearVariable("n");
    // Clearing a name that was never set has to be harmless.
    cvars->ClearVariable("never");
    // Saves the config directly, not the store. The store's Save could drop the names by itself,
    // so this shows that ClearVariable already removed them from the settings, while "y" stays.
    Vorn::Context::GetRawInstance()->GetConfig()->Save();
    const json saved = json::parse(ReadFileBytes("test.json"));
    EXPECT_FALSE(saved["CVars"].contains("c")) << saved.dump();
    EXPECT_FALSE(saved["CVars"].contains("n")) << saved.dump();
    EXPECT_TRUE(saved["CVars"].contains("y")) << saved.dump();
}

// Loads JSON written by another program, with values the store would not write itself: booleans,
// null, a list, an unknown colour type and channels out of range.
TEST_F(ConsoleVariableTest, LoadsTheSettingsPythonWrote) {
    RunPython("import json\n"
              "json.dump({'CVars': {'a': {'b': True, 'c': 2.5, 'd': 't', 'e': {'R': 1, 'G': 2, 'B': 3, 'Type': 'RGB'},"
              " 'n': None, 'l': [1]}, 'x': {'Type': 'HSV', 'H': 3}, 'col': {'R': 300, 'G': 2.9, 'B': -1, 'A': 'x',"
              " 'Type': 'RGBA'}, 'big': 4294967295, 'off': False, 'bad': {'Type': 5, 'R': 1}},"
              " 'Window': {'Width': 5}}, open('test.json', 'w'))\n");
    MakeSettingsContext();
    auto cvars = Store();
    // There is no boolean type among the variables: true loads as integer 1, and false further
    // down as 0.
    EXPECT_EQ(cvars->Get("a.b")->mType, CVarValueType::Integer);
    EXPECT_EQ(cvars->GetInteger("a.b", 0), 1);
    EXPECT_FLOAT_EQ(cvars->GetFloat("a.c", 0), 2.5f);
    EXPECT_STREQ(cvars->GetString("a.d", ""), "t");
    EXPECT_TRUE(SameColor(cvars->GetColor24("a.e", {}), Color_RGB8{1, 2, 3}));
    EXPECT_EQ(cvars->Get("a.e")->mType, CVarValueType::Color24);
    // Null and lists have no matching variable type, so they are left out and the load goes on.
    EXPECT_EQ(cvars->Get("a.n"), nullptr);
    EXPECT_EQ(cvars->Get("a.l"), nullptr);
    // Only a known Type makes a colour. HSV is not one, so the object loads as a plain block with
    // x.Type and x.H as separate variables.
    EXPECT_STREQ(cvars->GetString("x.Type", ""), "HSV");
    EXPECT_EQ(cvars->GetInteger("x.H", 0), 3);
    // Each channel is brought into a byte: 300 keeps its low eight bits and becomes 44, 2.9 is cut
    // to 2, -1 wraps to 255, and the text "x" counts as 0.
    EXPECT_TRUE(SameColor(cvars->GetColor("col", {}), Color_RGBA8{300 & 0xFF, 2, 0xFF, 0}));
    // 4294967295 is 2^32 - 1, which wraps to -1 in 32 bits.
    EXPECT_EQ(cvars->GetInteger("big", 0), -1);
    // The default 9 tells a stored false, read as 0, from a variable that is missing.
    EXPECT_EQ(cvars->GetInteger("off", 9), 0);
    EXPECT_EQ(cvars->GetInteger("bad.Type", 0), 5) << "a Type that is not text makes a plain block";
    EXPECT_EQ(cvars->GetInteger("bad.R", 0), 1);
    // Only what lies under CVars becomes a variable; the neighbouring Window block belongs to
    // other settings.
    EXPECT_EQ(cvars->Get("Window.Width"), nullptr);
}

// Checks the written file with an independent JSON reader: a dot in a name becomes a nested
// object, and a colour becomes an object with its channels and a Type.
TEST_F(ConsoleVariableTest, SavesInTheShapePythonReads) {
    MakeSettingsContext();
    auto cvars = Store();
    cvars->SetColor("gCol", {1, 2, 3, 4});
    cvars->SetColor24("gRgb", {5, 6, 7});
    cvars->SetFloat("gSettings.Volume", 1.5f);
    cvars->SetInteger("gSettings.ControlNav", -1);
    cvars->SetString("gName", "Link");
    cvars->Save();
    // Python dictionaries keep the order of the file, so printing the keys also pins the order in
    // which they were written.
    const std::string out =
        RunPython("import json\n"
                  "d=json.load(open('test.json'))['CVars']\n"
                  "print(list(d['gCol'].keys()), d['gCol'], d['gRgb'], d['gSettings'], d['gName'])\n");
    EXPECT_EQ(out, "['A', 'B', 'G', 'R', 'Type'] {'A': 4, 'B': 3, 'G': 2, 'R': 1, 'Type': 'RGBA'} "
                   "{'B': 7, 'G': 6, 'R': 5, 'Type': 'RGB'} {'ControlNav': -1, 'Volume': 1.5} Link\n");
}

// The saved tree may already hold another shape at a variable's place, a colour object where a
// number goes or the reverse. Saving has to replace it without throwing.
TEST_F(ConsoleVariableTest, TypeChangesAndCollidingNamesSaveWithoutException) {
    MakeSettingsContext();
    auto cvars = Store();
    cvars->SetColor("gCol", {0x11, 0x22, 0x33, 0x44});
    cvars->Save();
    cvars->SetInteger("gCol", 5);
    cvars->SetInteger("gFoo", 1);
    cvars->Save();
    // "gFoo" is already saved as a number, while "gFoo.Bar" needs an object at the same place.
    cvars->SetInteger("gFoo.Bar", 2);
    // The tilde is the escape character of JSON Pointer, so a name that contains one is a case of
    // its own; it must come back whole.
    cvars->SetInteger("a~b", 3);
    cvars->Save();
    // The colour returns after the integer as a three-channel one. The printed object below must
    // show no A left from the first colour.
    cvars->SetColor24("gCol", {1, 2, 3});
    cvars->Save();

    // Starts as a failure, so a helper that never sets it cannot pass for a successful run.
    int code = 1;
    const std::string out =
        RunPython("import json\nd=json.load(open('test.json'))['CVars']\nprint(d['gCol'], d['a~b'])\n", &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "{'B': 3, 'G': 2, 'R': 1, 'Type': 'RGB'} 3\n");

    cvars->Load();
    EXPECT_TRUE(SameColor(cvars->GetColor24("gCol", {}), Color_RGB8{1, 2, 3}));
    EXPECT_EQ(cvars->GetInteger("a~b", 0), 3);
    // "gFoo" and "gFoo.Bar" cannot both live in the file; one of them does.
    EXPECT_TRUE(cvars->Get("gFoo") != nullptr || cvars->Get("gFoo.Bar") != nullptr);
}

TEST_F(ConsoleVariableTest, LegacyFileIsImportedOnceAndDeletedWhenItsValuesAreSaved) {
    // Written with carriage returns, a trailing blank after gE and an empty last line. None of
    // these may count as a skipped line, which the empty log below checks.
    const std::string legacy = "gA = 5\r\ngB = 1.5\r\ngD = #FF8000FF\r\ngC = \"hello\"\r\ngE = #00FF00FF \r\n\r\n";
    WriteFileBytes("cvars.cfg", legacy);
    LogCapture log(spdlog::level::warn);
    MakeSettingsContext();
    auto cvars = Store();
    EXPECT_EQ(cvars->Get("gA")->mType, CVarValueType::Integer);
    EXPECT_EQ(cvars->GetInteger("gA", 0), 5);
    EXPECT_EQ(cvars->Get("gB")->mType, CVarValueType::Float);
    EXPECT_FLOAT_EQ(cvars->GetFloat("gB", 0), 1.5f);
    EXPECT_STREQ(cvars->GetString("gC", ""), "hello") << "a carriage return ends the line, and no text";
    // The digits are read in the order red, green, blue, alpha: FF is 255, 80 is 128, 00 is 0 and
    // FF is 255.
    EXPECT_TRUE(SameColor(cvars->GetColor("gD", {}), Color_RGBA8{255, 128, 0, 255}));
    EXPECT_TRUE(SameColor(cvars->GetColor("gE", {}), Color_RGBA8{0, 255, 0, 255}))
        << "blanks around a value are no part of it";
    EXPECT_FALSE(fs::exists("test.json")) << "nothing is saved by the import";
    EXPECT_TRUE(log.Lines().empty()) << log.Text();

    // Until a save holds its values, the file stays, under a name that is
    // never imported: a reload (ClearBlock's too) does not bring old values
    // back over newer ones.
    EXPECT_FALSE(fs::exists("cvars.cfg"));
    EXPECT_EQ(ReadFileBytes("cvars.cfg.imported"), legacy);
    cvars->SetInteger("gA", 6);
    // The named block does not exist; the call is here for the reload it brings. Nothing was
    // saved, so both the imported 5 and the newer 6 are lost.
    cvars->ClearBlock("gOther");
    EXPECT_EQ(cvars->GetInteger("gA", 0), 0) << "ClearBlock drops what was not saved, the import included";
    EXPECT_EQ(ReadFileBytes("cvars.cfg.imported"), legacy) << "so the old file still holds the only copy";
    DestroyAllContexts();
    fs::remove("test.json");

    // A save that cannot reach the disk (a folder stands at the settings
    // file's name) keeps it; the first that does deletes it.
    fs::rename("cvars.cfg.imported", "cvars.cfg");
    fs::create_directory("test.json");
    MakeSettingsContext();
    Store()->Save();
    EXPECT_EQ(ReadFileBytes("cvars.cfg.imported"), legacy);
    // Removes the empty folder, so the same store, which still holds the imported values, can
    // write on its second try.
    fs::remove("test.json");
    Store()->Save();
    EXPECT_FALSE(fs::exists("cvars.cfg.imported"));
    EXPECT_EQ(json::parse(ReadFileBytes("test.json"))["CVars"]["gA"], 5);
}

// A save inside a deferred scope, or one refused as too large, has not
// reached the disk: the old file waits for the write that does.
TEST_F(ConsoleVariableTest, LegacyFileWaitsForTheDeferredWriteAndOutlivesARefusedOne) {
    WriteFileBytes("cvars.cfg", "gA = 5\n");
    MakeSettingsContext();
    {
        // Save inside the scope only marks the settings for writing; the scope's destructor writes
        // them. The old file must therefore exist up to the closing brace and be gone right after
        // it.
        const Vorn::Config::DeferredSave scope(Vorn::Context::GetRawInstance()->GetConfig());
        Store()->Save();
        EXPECT_TRUE(fs::exists("cvars.cfg.imported"));
    }
    EXPECT_FALSE(fs::exists("cvars.cfg.imported"));
    EXPECT_EQ(json::parse(ReadFileBytes("test.json"))["CVars"]["gA"], 5);
    DestroyAllContexts();
    fs::remove("test.json");

    // Settings past the size a settings file may hold are never written: 90,000
    // colours take some 2 MB as lines and over 5 MB as settings.
    std::string many;
    // A line such as "gC89999 = #FF8000FF" takes 20 bytes with its newline, so the old file stays
    // below 1.8 MB, within the 4194304 bytes an import accepts. Only the save goes past the bound.
    for (int i = 0; i < 90000; i++) {
        many += "gC" + std::to_string(i) + " = #FF8000FF\n";
    }
    WriteFileBytes("cvars.cfg", many);
    LogCapture log(spdlog::level::warn);
    MakeSettingsContext();
    Store()->Save();
    EXPECT_TRUE(log.Contains("Not saving config")) << log.Text();
    EXPECT_EQ(ReadFileBytes("cvars.cfg.imported"), many);
}

// The old file goes only with a write that holds its values: a reload
// (ClearBlock's too) before the write, or after one refused or failed, drops
// them, and the file stays.
TEST_F(ConsoleVariableTest, LegacyFileStaysWhenTheWriteLacksItsValues) {
    // Each act ends with the imported value dropped and a settings file written without it.
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    // Runs the given step after the save but before the scope ends, so the write happens when the
    // reload has already dropped the values the save had taken in.
    const auto deferred = [&](const std::function<void()>& inside) {
        const Vorn::Config::DeferredSave scope(Vorn::Context::GetRawInstance()->GetConfig());
        Store()->Save();
        inside();
    };
    const Case cases[] = {
        {"deferred save, then Load", [&] { deferred([&] { Store()->Load(); }); }},
        {"deferred save, then ClearBlock", [&] { deferred([&] { Store()->ClearBlock("gOther"); }); }},
        {"refused save, then Load and a save",
         [&] {
             // This one text is longer than a whole settings file may be, so the save is refused
             // and gA does not reach the disk either. Load then drops both variables, which lets
             // the next save through.
             Store()->SetString("gBig", std::string(Vorn::Config::kMaxFileBytes + 1, 'x').c_str());
             Store()->Save();
             Store()->Load();
             Store()->Save();
         }},
        {"failed save, then Load and a save",
         [&] {
             // A folder at the file's name makes the write itself fail, as opposed to a refusal
             // for size.
             fs::create_directory("test.json");
             Store()->Save();
             fs::remove("test.json");
             Store()->Load();
             Store()->Save();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes("cvars.cfg", "gA = 5\n");
        MakeSettingsContext();
        // Confirms that the import took place; without it the checks for a lost value below would
        // pass for the wrong reason.
        ASSERT_EQ(Store()->GetInteger("gA", 0), 5);
        c.act();
        EXPECT_EQ(Store()->GetInteger("gA", 0), 0);
        EXPECT_TRUE(fs::is_regular_file("test.json"));
        // With exceptions turned off, unreadable text gives a discarded value that can be checked
        // instead of ending the test.
        const json saved = json::parse(ReadFileBytes("test.json"), nullptr, false);
        EXPECT_FALSE(saved.is_discarded());
        // An empty JSON value is written as null, which has no members to look up, so the kind is
        // asked first.
        EXPECT_FALSE(saved.is_object() && saved["CVars"].contains("gA")) << saved;
        EXPECT_EQ(ReadFileBytes("cvars.cfg.imported"), "gA = 5\n");
        DestroyAllContexts();
        {
            // Another engine of the same run: the copy is this run's own.
            LogCapture same(spdlog::level::warn);
            MakeSettingsContext();
            Store()->Load();
            EXPECT_FALSE(same.Contains("earlier run")) << same.Text();
            DestroyAllContexts();
        }
        // The next run names it once, and does not import it again.
        Vorn::ConsoleVariable::ForgetImportsOfThisRun();
        // Made after the import record is cleared, so it counts only the lines of the simulated
        // next run. That run loads twice, once on creation and once by Load, and still logs a
        // single line.
        LogCapture log(spdlog::level::warn);
        MakeSettingsContext();
        Store()->Load();
        EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
        EXPECT_TRUE(log.Contains("\"./cvars.cfg.imported\" were imported by an earlier run whose save never reached "
                                 "the disk"))
            << log.Text();
        EXPECT_EQ(Store()->GetInteger("gA", 0), 0);
        DestroyAllContexts();
        fs::remove("test.json");
        // The cases share these names. A copy left behind would be taken for an earlier import by
        // the next case.
        fs::remove("cvars.cfg.imported");
    }
}

// Lines the import does not take are named in one line, and the old file,
// which holds them, then stays whatever is saved.
TEST_F(ConsoleVariableTest, LegacyLinesNotImportedAreNamedAndTheFileStays) {
    // The NUL is added as a string of its own because it would end a literal. It stands before
    // gAfterNul, so that line and what follows the NUL are not read.
    const std::string legacy = std::string("gA = 5\ngHandEdited=22\nno separator\r\ngBad = #zz\n") +
                               "gLong = #123456789\ngWord = hello\ngB = 1\n" + std::string(1, '\0') + "gAfterNul = 3\n";
    WriteFileBytes("cvars.cfg", legacy);
    LogCapture log(spdlog::level::warn);
    MakeSettingsContext();
    EXPECT_EQ(Store()->GetInteger("gA", 0), 5);
    EXPECT_EQ(Store()->GetInteger("gB", 0), 1);
    // A line without blanks around the equals sign is not in the form the import takes.
    EXPECT_EQ(Store()->Get("gHandEdited"), nullptr);
    EXPECT_EQ(Store()->Get("gAfterNul"), nullptr);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u) << log.Text();
    EXPECT_NE(lines[0].find("Imported the old settings \"./cvars.cfg\" without 6 parts: line 2 (gHandEdited=22), "
                            "line 3 (no separator), line 4 (gBad = #zz), line 5 (gLong = #123456789), line 6 "
                            "(gWord = hello) and 1 more; the file stays as \"./cvars.cfg.imported\""),
              std::string::npos)
        << lines[0];
    Store()->Save();
    EXPECT_EQ(ReadFileBytes("cvars.cfg.imported"), legacy);

    // The NUL alone is named too; an earlier copy is set aside, not replaced.
    DestroyAllContexts();
    // The length is passed because the constructor would otherwise stop at the NUL and leave only
    // the first line.
    WriteFileBytes("cvars.cfg", std::string("gC = 1\n\0rest", 11));
    LogCapture second(spdlog::level::warn);
    MakeSettingsContext();
    EXPECT_TRUE(second.Contains("without 1 part: everything after the NUL byte on line 2;")) << second.Text();
    EXPECT_TRUE(second.Contains("The old settings imported earlier, \"./cvars.cfg.imported\", were kept as "
                                "./cvars.cfg.imported.bad"))
        << second.Text();
    EXPECT_EQ(ReadFileBytes("cvars.cfg.imported.bad"), legacy);
}

// A line is imported only when its value reaches the settings exactly as it
// was written; any other is skipped, named, and the old file that holds it
// stays after the save.
TEST_F(ConsoleVariableTest, LegacyValuesAreImportedOnlyWhenKeptExactly) {
    // One line of the old file and what must become of it.
    struct Row {
        std::string line;
        const char* name;
        // The saved value, and the variable's type; null for a line skipped.
        json saved;
        CVarValueType type = CVarValueType::Integer;
    };
    const json color = {{"R", 255}, {"G", 128}, {"B", 0}, {"A", 255}, {"Type", "RGBA"}};
    const std::vector<Row> rows = {
        {"gA = 5", "gA", 5},
        {"gMin = -2147483648", "gMin", INT32_MIN},
        {"gB = 1.5", "gB", 1.5, CVarValueType::Float},
        {"gC = \"hello\"", "gC", "hello", CVarValueType::String},
        {"gCrlf = \"x\"\r", "gCrlf", "x", CVarValueType::String},
        {"gEmpty = \"\"", "gEmpty", "", CVarValueType::String},
        {"gTeam = \"Team A = best\"", "gTeam", "Team A = best", CVarValueType::String},
        {"gQuote = \"say \"hi\" twice\"", "gQuote", "say \"hi\" twice", CVarValueType::String},
        {"gUtf = \"caf\xC3\xA9\"", "gUtf", "caf\xC3\xA9", CVarValueType::String},
        {"gD = #FF8000FF", "gD", color, CVarValueType::Color},
        {"gBig = 5000000000", "gBig", nullptr},
        {"gBelow = -2147483649", "gBelow", nullptr},
        {"gLatin = \"caf\xE9\"", "gLatin", nullptr},
        {"gName\xE9 = 1", "gName\xE9", nullptr},
        {"gOpen = \"no end", "gOpen", nullptr},
        {"gAfter = \"a\" b", "gAfter", nullptr},
        {"gInner = a\"b", "gInner", nullptr},
        {"gColTail = #FF8000FFzz", "gColTail", nullptr},
        {"gTwo = 5 = 6", "gTwo", nullptr},
        {"gHuge = 1e39", "gHuge", nullptr},
        // A float keeps the float nearest the text (its own precision); one
        // that would read as 0 or as a subnormal is not the value written.
        {"gPi = 3.14159265358979", "gPi", static_cast<double>(3.14159265358979f), CVarValueType::Float},
        {"gZero = 0.0e5", "gZero", 0.0, CVarValueType::Float},
        {"gTiny = 1e-50", "gTiny", nullptr},
        {"gDenorm = 1e-40", "gDenorm", nullptr},
        {"gDenormNeg = -1e-39", "gDenormNeg", nullptr},
    };
    std::string legacy;
    size_t skipped = 0;
    for (const Row& row : rows) {
        legacy += row.line + "\n";
        // Counted from the table, so the number expected in the message follows when rows change.
        skipped += row.saved.is_null() ? 1 : 0;
    }
    WriteFileBytes("cvars.cfg", legacy);
    LogCapture log(spdlog::level::warn);
    MakeSettingsContext();
    Store()->Save();
    const json saved = json::parse(ReadFileBytes("test.json"))["CVars"];
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const auto variable = Store()->Get(row.name);
        // A skipped line must leave no trace in memory or in the file; a default value stored in
        // its place would be wrong too.
        if (row.saved.is_null()) {
            EXPECT_EQ(variable, nullptr);
            EXPECT_FALSE(saved.contains(row.name));
            continue;
        }
        ASSERT_NE(variable, nullptr);
        EXPECT_EQ(variable->mType, row.type);
        // Must hold before the lookup below, since indexing a constant JSON object with a missing
        // key is undefined.
        ASSERT_TRUE(saved.contains(row.name)) << saved;
        EXPECT_EQ(saved[row.name], row.saved);
        // JSON numbers compare equal across kinds, so 0 would pass for 0.0. The kind is checked
        // separately to make sure a float is saved as one and loads as one again.
        EXPECT_EQ(saved[row.name].is_number_float(), row.saved.is_number_float()) << saved[row.name];
    }
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u) << log.Text();
    EXPECT_NE(lines[0].find("without " + std::to_string(skipped) +
                            " parts: line 11 (gBig = 5000000000), line 12 "
                            "(gBelow = -2147483649), line 13 (gLatin = \"caf\xE9\")"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(ReadFileBytes("cvars.cfg.imported"), legacy) << "the old file holds what was skipped";
}

// The old file is read with the settings file's bound: one past it is not
// imported and stays where it is, with one line naming it; one within it is
// imported and deleted as before.
TEST_F(ConsoleVariableTest, LegacyFilePastTheSettingsLimitIsLeftInPlace) {
    constexpr uint64_t kLimit = Vorn::Config::kMaxFileBytes;
    // A few variables, and a comment line up to the size of the case.
    const std::string lines = "gV0 = 0\ngV1 = 1.5\ngV2 = \"two\"\n";
    // The 2 stands for the "#" and the final newline. The variable lines take 30 bytes, so 4194272
    // dashes bring the file to exactly 4194304. The requested size must be at least the text plus
    // 2, or the unsigned subtraction wraps.
    const auto Padded = [](const std::string& text, uint64_t bytes) {
        return text + "#" + std::string(bytes - text.size() - 2, '-') + "\n";
    };
    struct Case {
        const char* name;
        std::function<void()> make;
        bool imported;
    };
    const Case cases[] = {
        {"lines up to the limit", [&] { WriteFileBytes("cvars.cfg", Padded(lines, kLimit)); }, true},
        {"one byte past it", [&] { WriteFileBytes("cvars.cfg", Padded(lines, kLimit + 1)); }, false},
        {"1.5 GiB sparse",
         [] {
             WriteFileBytes("cvars.cfg", "gV0 = 0\n");
             // Grows the file to 1610612736 bytes. The added part reads as zeros and takes little
             // disk space where sparse files are supported. Its first line is well formed, so only
             // the size keeps gV0 from being imported.
             fs::resize_file("cvars.cfg", uint64_t{3} << 29);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        // Taken before the context exists, because a successful import renames the file.
        const uint64_t size = fs::file_size("cvars.cfg");
        LogCapture log;
        MakeSettingsContext();
        // The default is -1 because the stored value is 0; with 0 as the default the two outcomes
        // would look alike.
        EXPECT_EQ(Store()->GetInteger("gV0", -1), c.imported ? 0 : -1);
        EXPECT_EQ(fs::exists("cvars.cfg"), !c.imported);
        // The padding line is no setting: it is named, and the imported file stays.
        EXPECT_EQ(fs::exists("cvars.cfg.imported"), c.imported);
        EXPECT_EQ(log.Contains("without 1 part: line 4 (#---"), c.imported) << log.Text();
        EXPECT_EQ(log.Contains("Not importing the old settings \"./cvars.cfg\": it holds " + std::to_string(size) +
                               " bytes, more than the 4194304 a settings file may hold; the file is left in place"),
                  !c.imported)
            << log.Text();
        Vorn::Context::GetRawInstance()->GetConsoleVariables()->Save();
        std::string reason;
        // Runs in the refused cases too: a save with nothing imported must also leave a file that
        // can be read.
        EXPECT_TRUE(Vorn::Config::ReadsBack("test.json", reason)) << "what was imported is saved readable: " << reason;
        DestroyAllContexts();
        fs::remove("cvars.cfg");
        fs::remove("cvars.cfg.imported");
        fs::remove("test.json");
    }
}

// A folder is not a file to import, and it must not be renamed either, as an imported file would
// be.
TEST_F(ConsoleVariableTest, LegacyNameHeldByAFolderIsLeftAlone) {
    fs::create_directory("cvars.cfg");
    MakeSettingsContext();
    EXPECT_EQ(Store()->Get("gA"), nullptr);
    EXPECT_TRUE(fs::is_directory("cvars.cfg"));
}

// ClearBlock works on the saved settings: it takes the block out, writes the file and reloads, so
// unsaved changes outside the block are lost as well.
TEST_F(ConsoleVariableTest, ClearBlockRemovesSavedBlockAndUndoesUnsavedChanges) {
    MakeSettingsContext();
    auto cvars = Store();
    cvars->SetInteger("gSettings.A", 1);
    cvars->SetInteger("gSettings.B", 2);
    cvars->SetInteger("gOther", 3);
    cvars->Save();
    // Neither this 4 nor gSettings.C is saved. After the reload gOther is back at the saved 3.
    cvars->SetInteger("gOther", 4);
    cvars->SetInteger("gSettings.C", 5);
    cvars->ClearBlock("gSettings");
    EXPECT_EQ(cvars->Get("gSettings.A"), nullptr);
    EXPECT_EQ(cvars->Get("gSettings.C"), nullptr);
    EXPECT_EQ(cvars->GetInteger("gOther", 0), 3);
    // Nobody called Save after the clear, so the block can only be gone because ClearBlock wrote
    // the file.
    EXPECT_FALSE(json::parse(ReadFileBytes("test.json"))["CVars"].contains("gSettings"));
}

// The CVar functions take no context and find the store through the active one on each call.
TEST_F(ConsoleVariableTest, ExportsActOnTheActiveContext) {
    EXPECT_EQ(CVarGetInteger("x", 4), 4) << "no context: the default";
    // With no context there is no store to write to; the call has to return without doing harm.
    CVarSetInteger("x", 1);
    MakeSettingsContext("first", "first.json");
    CVarSetString("x", "abc");
    EXPECT_STREQ(CVarGetString("x", ""), "abc");
    CVarSetFloat("x", 2.0f);
    // "x" changed from text to a float, so an integer read through the export also falls back to
    // its default.
    EXPECT_EQ(CVarGetInteger("x", 9), 9);
    EXPECT_FLOAT_EQ(CVarGetFloat("x", 0), 2.0f);
    EXPECT_EQ(CVarGet("x")->mType, CVarValueType::Float);
    CVarRegisterColor("c", {1, 2, 3, 4});
    CVarCopy("c", "d");
    EXPECT_TRUE(SameColor(CVarGetColor24("d", {}), Color_RGB8{1, 2, 3}));
    // Puts the float 2.0 on disk for the reload at the end of the test.
    CVarSave();

    Vorn::Context* first = Vorn::Context::GetRawInstance();
    Vorn::Context* second = Vorn::Context::CreateSharedInstance("second", "s", "second.json", first);
    ASSERT_TRUE(second->InitConfiguration());
    ASSERT_TRUE(second->InitConsoleVariables());
    EXPECT_EQ(CVarGetInteger("x", 9), 9) << "the second context has its own store";
    // The 9 above could also come from the first store, whose float would give the default as
    // well. This write settles it: had it gone to the first store, the float read after switching
    // back would not be 2.0.
    CVarSetInteger("x", 10);
    Vorn::Context::SetActiveInstance(first);
    EXPECT_FLOAT_EQ(CVarGetFloat("x", 0), 2.0f);
    CVarClear("x");
    EXPECT_EQ(CVarGet("x"), nullptr);
    // CVarClear did not write the file, so it still holds "x" from the save above.
    CVarLoad();
    EXPECT_FLOAT_EQ(CVarGetFloat("x", 0), 2.0f) << "reloaded from the saved file";
}

// A burst of saves inside a deferred scope (a deck's start) writes the
// variables into the settings once, at its end: the file is the one the same
// burst leaves without the scope.
TEST_F(ConsoleVariableTest, DeferredSavesLeaveTheFileEachSaveWouldHave) {
    // Includes what a merged write could get wrong: a value saved twice, a colour saved and then
    // cleared, and a block that grows between saves.
    const auto burst = [](Vorn::ConsoleVariable& cvars) {
        cvars.SetInteger("gA", 1);
        cvars.SetColor("gCol", {1, 2, 3, 4});
        cvars.Save();
        cvars.SetInteger("gA", 2);
        cvars.SetString("gB.Name", "x");
        cvars.ClearVariable("gCol");
        cvars.Save();
        cvars.SetFloat("gB.Scale", 0.5f);
        cvars.Save();
    };
    std::string files[2];
    // The run without a scope comes first and gives the reference file; the flag also serves as
    // the index into files.
    for (const bool deferred : {false, true}) {
        DestroyAllContexts();
        fs::remove("test.json");
        MakeSettingsContext();
        {
            // A null config makes the scope do nothing, so both runs go through the same code and
            // differ only in when the file is written.
            const Vorn::Config::DeferredSave scope(deferred ? Vorn::Context::GetRawInstance()->GetConfig() : nullptr);
            burst(*Store());
            if (deferred) {
                EXPECT_FALSE(fs::exists("test.json")) << "nothing is written before the scope ends";
            }
        }
        // Read after the inner block, because the deferred write happens when the scope is
        // destroyed.
        files[deferred] = ReadFileBytes("test.json");
    }
    EXPECT_EQ(json::parse(files[1]), json::parse(R"({"CVars": {"gA": 2, "gB": {"Name": "x", "Scale": 0.5}}})"));
    // Compares the text itself, so key order and layout must match too. It also carries the
    // content check above over to the run without a scope.
    EXPECT_EQ(files[1], files[0]);
}
