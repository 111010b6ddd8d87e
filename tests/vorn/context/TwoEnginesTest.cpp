/*
 * Exercises two engine contexts living in one process, and the step that chooses and opens
 * archives. Python writes each engine's archive and settings file into the working folder first,
 * so that the C++ side reads data it did not produce itself. The first engine's context is built
 * and then handed to the second, and the bridge calls are checked under each context in turn,
 * since they act on the active one. Settings reach the disk when contexts are destroyed, so the
 * tests destroy them before they read or replace a settings file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "support/ContextFixture.h"
#include "support/LogCapture.h"
#include "vorn/audio/Audio.h"
#include "vorn/bridge/ConsoleVariableBridge.h"
#include "vorn/bridge/ResourceBridge.h"
#include "vorn/config/Config.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/debug/Console.h"
#include "vorn/debug/CrashHandler.h"
#include "vorn/events/EventSystem.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/Archive.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/resource/type/Shader.h"

using Vorn::Context;
namespace fs = std::filesystem;

namespace {

// Python's zipfile writes each engine's archive (its game version, a shader
// both engines have under one path, and one only it has) and its settings
// file naming that archive and holding one console variable.
const char* kWriteEngineFiles = R"PY(
import json, struct, zipfile

def shader(text, custom=False):
    header = bytearray(64)
    header[1] = 1 if custom else 0
    struct.pack_into('<IIQ', header, 4, 0x53484144, 0, 0x1122334455667788)
    return bytes(header) + text.encode()

for name, version, level in (('kelv', 3, 30), ('dorr', 5, 50)):
    with zipfile.ZipFile(name + '.k2a', 'w', zipfile.ZIP_DEFLATED) as archive:
        archive.writestr('version', struct.pack('<BI', 0, version))
        archive.writestr('shaders/common.fs', shader('common of ' + name))
        archive.writestr('shaders/' + name + '.fs', shader(name + ' only', custom=(name == 'dorr')))
    settings = {'Game': {'Main Archive': name + '.k2a', 'Patches Archive': 'no-' + name + '-mods'},
                'CVars': {'gLevel': level, 'gEngine': name}}
    with open(name + '.json', 'w') as f:
        json.dump(settings, f, indent=4)
print('written')
)PY";

// Archive managers keep the paths they opened as absolute ones.
std::string InWorkingFolder(const std::string& path) {
    // Plain joining, not a path join: "." becomes "<folder>/." and "./mods" keeps its dot. The
    // expected paths rely on this, so do not normalise the result.
    return fs::current_path().string() + "/" + path;
}

std::string ShaderText(const std::shared_ptr<Vorn::IResource>& resource) {
    const auto shader = std::dynamic_pointer_cast<Vorn::Shader>(resource);
    return shader ? shader->Data : std::string("<none>");
}

// Puts both engines' files in place before each test. A failed assertion in SetUp keeps the test
// body from running, so a Python error shows up there and not as a missing archive later on.
class TwoEnginesTest : public ContextFixture {
protected:
    void SetUp() override {
        WriteFileBytes("gamecontrollerdb.txt", "# no mappings\n");
        ASSERT_EQ(RunPython(kWriteEngineFiles), "written\n");
    }
};

} // namespace

// Builds both engines, compares what they share and what they do not, then switches the active
// context back and forth while reading through the exports. The last part writes through one
// engine only and looks for traces in the other, first in memory and then in the saved files.
TEST_F(TwoEnginesTest, EachEngineKeepsItsResourcesSettingsAndVariables) {
    // As an engine starts: the settings first, so that the window and the
    // deck can read them, then the rest. Empty archive lists: each context
    // opens the archive its settings name.
    Context* kelv = MakeSettingsContext("kelv", "kelv.json");
    auto window = std::make_shared<TestWindow>();
    auto deck = std::make_shared<QNZ::ControlDeck>();
    ASSERT_TRUE(kelv->Init({}, {}, 1, {}, window, deck));
    // The last argument is the context to take shared parts from, so kelv has to be fully started
    // before this call.
    Context* dorr = Context::CreateSharedInstance("dorr", "d", "dorr.json", kelv);
    // The window and deck given here are new objects on purpose: the checks below expect the
    // second engine to hold the first one's instead.
    ASSERT_TRUE(dorr->Init({}, {}, 1, {}, std::make_shared<TestWindow>(), std::make_shared<QNZ::ControlDeck>()));

    // Taken over from the first engine.
    EXPECT_EQ(dorr->GetLogger(), kelv->GetLogger());
    // Compared with the local variable and not only with kelv, which proves that the object passed
    // to the first Init is the one in use.
    EXPECT_EQ(dorr->GetWindow(), window);
    EXPECT_EQ(dorr->GetAudio(), kelv->GetAudio());
    EXPECT_EQ(dorr->GetControlDeck(), deck);
    ASSERT_NE(kelv->GetCrashHandler(), nullptr);
    EXPECT_EQ(dorr->GetCrashHandler(), kelv->GetCrashHandler());
    // Each engine's own.
    EXPECT_NE(dorr->GetConfig(), kelv->GetConfig());
    EXPECT_NE(dorr->GetConsoleVariables(), kelv->GetConsoleVariables());
    EXPECT_NE(dorr->GetResourceManager(), kelv->GetResourceManager());
    EXPECT_NE(dorr->GetConsole(), kelv->GetConsole());
    EXPECT_NE(dorr->GetEventSystem(), kelv->GetEventSystem());

    // Collects the paths in the order the manager holds them. Comparing whole lists also catches
    // an archive opened by the wrong engine, not just one that is missing.
    const auto archivePaths = [](Context* context) {
        std::vector<std::string> paths;
        const auto archives = context->GetResourceManager()->GetArchiveManager()->GetArchives();
        for (const auto& archive : *archives) {
            paths.push_back(archive->GetPath());
        }
        return paths;
    };
    EXPECT_EQ(archivePaths(kelv), std::vector<std::string>{InWorkingFolder("kelv.k2a")});
    EXPECT_EQ(archivePaths(dorr), std::vector<std::string>{InWorkingFolder("dorr.k2a")});

    // The exports act on whichever context is active.
    const uint64_t dorrOnly = ResourceGetCrcByName("shaders/dorr.fs");
    // What one engine must answer while it is active. The values mirror the Python script: kelv
    // has version 3 and level 30, dorr has version 5 and level 50.
    struct Expect {
        Context* context;
        const char* common;
        bool seesDorrOnly;
        uint32_t version;
        int32_t level;
        const char* engine;
    };
    // dorr comes up twice, before and after kelv. The second round shows that switching away and
    // back leaves its resources and variables as they were.
    for (const auto& e :
         {Expect{dorr, "common of dorr", true, 5, 50, "dorr"}, Expect{kelv, "common of kelv", false, 3, 30, "kelv"},
          Expect{dorr, "common of dorr", true, 5, 50, "dorr"}}) {
        Context::SetActiveInstance(e.context);
        SCOPED_TRACE(e.engine);
        EXPECT_TRUE(IsResourceManagerLoaded());
        EXPECT_EQ(ShaderText(ResourceLoad("shaders/common.fs")), e.common);
        // Under kelv the path is in no open archive, so the name and the data must both be null
        // even though dorr has loaded the same path before.
        EXPECT_EQ(ResourceGetNameByCrc(dorrOnly) != nullptr, e.seesDorrOnly);
        EXPECT_EQ(ResourceGetDataByCrc(dorrOnly) != nullptr, e.seesDorrOnly);
        // The Python script sets the custom byte in the header of dorr's own shader only. Under
        // kelv the resource does not exist, and the answer must be false too.
        EXPECT_EQ(ResourceGetIsCustomByName("shaders/dorr.fs"), e.seesDorrOnly);
        EXPECT_TRUE(ResourceHasGameVersion(e.version));
        // Asks for the other engine's version: 5 while kelv is active, 3 while dorr is.
        EXPECT_FALSE(ResourceHasGameVersion(e.version == 3 ? 5 : 3));
        // The fallback of -1 is in neither settings file, so a variable that was not loaded cannot
        // pass for a real level.
        EXPECT_EQ(CVarGetInteger("gLevel", -1), e.level);
        EXPECT_STREQ(CVarGetString("gEngine", ""), e.engine);
    }

    // Console variables, commands and events stay with the engine that made them.
    Context::SetActiveInstance(dorr);
    CVarSetInteger("gDorrOnly", 7);
    dorr->GetConfig()->SetString("Dorr.Setting", "set by dorr");
    // The handler returns 4 and fills the output text. Both are unlikely by accident, so the
    // checks on Run show that this very handler ran and that its result was passed on.
    dorr->GetConsole()->AddCommand("dorr_cmd",
                                   {[](std::shared_ptr<Vorn::Console>, std::vector<std::string>, std::string* out) {
                                        *out = "ran";
                                        return 4;
                                    },
                                    "dorr's command",
                                    {}});
    // Ids count up from 0 in each event system. Two are registered here so that kelv's first event
    // getting 0, and not 2, proves the counters are separate.
    EXPECT_EQ(EventSystemRegisterEvent("DorrEvent"), 0);
    EXPECT_EQ(EventSystemRegisterEvent("DorrSecond"), 1);
    std::string out;
    EXPECT_EQ(dorr->GetConsole()->Run("dorr_cmd", &out), 4);
    EXPECT_EQ(out, "ran");
    // Must come before the switch to kelv, because the export saves the variables of the active
    // context.
    CVarSave();

    Context::SetActiveInstance(kelv);
    EXPECT_EQ(CVarGetInteger("gDorrOnly", -1), -1);
    EXPECT_FALSE(kelv->GetConsole()->HasCommand("dorr_cmd"));
    EXPECT_EQ(EventSystemRegisterEvent("KelvEvent"), 0) << "kelv's event system counts on its own";
    EXPECT_EQ(kelv->GetConfig()->GetString("Dorr.Setting", "unset"), "unset");

    // Each settings file is written on its own when the engines go away; only
    // the first engine writes the window it owns.
    DestroyAllContexts();
    // Reads the files with a separate JSON parser. The first line shows that gDorrOnly was saved
    // as 7 for dorr and never entered kelv's file; the second does the same for the setting and
    // for the window section.
    const std::string check = RunPython(R"PY(
import json
k = json.load(open('kelv.json'))
d = json.load(open('dorr.json'))
print(k['CVars']['gLevel'], d['CVars']['gLevel'], d['CVars']['gDorrOnly'], 'gDorrOnly' in k['CVars'])
print(d['Dorr']['Setting'], 'Dorr' in k, 'Window' in k, 'Window' in d)
)PY");
    EXPECT_EQ(check, "30 50 7 False\nset by dorr False True False\n");
}

// Names an archive that does not exist and follows how far the start-up gets, then repeats the
// step with an empty result allowed.
TEST_F(TwoEnginesTest, NoArchiveStopsTheStartUpWithTheMessageForTheUser) {
    // Tests never wait for a message box; the text goes to standard error.
    setenv("QNZ_NO_MESSAGE_BOX", "1", 1);
    testing::internal::CaptureStderr();
    auto window = std::make_shared<TestWindow>();
    Context* context = Context::CreateInstance("nokva", "n", "nokva.json", {"missing.k2a"}, {}, 1, {}, window,
                                               std::make_shared<QNZ::ControlDeck>());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(context, nullptr);
    EXPECT_NE(err.find("KVA file not found: Main KVA file not found. Please generate one\n"), std::string::npos) << err;
    // CreateInstance returned null, yet the half-built context is still registered, and this is
    // the way to reach it.
    Context* failed = Context::GetRawInstance();
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->GetResourceManager()) << "the manager stays stored";
    EXPECT_FALSE(failed->GetControlDeck()) << "the start-up stops before the deck";
    EXPECT_EQ(window->mInits, 0);
    DestroyAllContexts();
    const std::string log = ReadFileBytes("logs/nokva.log");
    EXPECT_NE(log.find("[error] Main KVA file not found!\r\n"), std::string::npos) << log;

    // Allowed to be empty, the step succeeds without any archive.
    Context* single = Context::CreateUninitializedInstance("empty", "e", "empty.json");
    testing::internal::CaptureStderr();
    // The final true allows an empty result. The same missing file that stopped the start above
    // now gives success, no message and a manager that reports itself as not loaded.
    EXPECT_TRUE(single->InitResourceManager({"missing.k2a"}, {}, 1, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(single->GetResourceManager()->IsLoaded());
}

TEST_F(TwoEnginesTest, WithoutAListTheSettingsOrTheirDefaultsNameTheArchives) {
    // Defaults: the working folder itself (it holds no archive file once the
    // Python-written ones are gone) and "./mods".
    fs::remove("kelv.k2a");
    fs::remove("dorr.k2a");
    fs::create_directories("mods/shaders");
    WriteFileBytes("mods/shaders/extra.fs", "x");
    Context* context = Context::CreateUninitializedInstance("defaults", "d", "defaults.json");
    // The configuration has to come first, since the archive step reads the archive names from it
    // when its list is empty.
    ASSERT_TRUE(context->InitConfiguration());
    ASSERT_TRUE(context->InitResourceManager({}, {}, 1, false));
    std::vector<std::string> paths;
    const auto archives = context->GetResourceManager()->GetArchiveManager()->GetArchives();
    for (const auto& archive : *archives) {
        paths.push_back(archive->GetPath());
    }
    // The order matters: the main archive comes first and the patches folder after it.
    EXPECT_EQ(paths, (std::vector<std::string>{InWorkingFolder("."), InWorkingFolder("./mods")}));

    // A settings value that is an empty text counts as missing; a list given
    // by the engine wins over the settings.
    Context::DestroyInstance();
    RunPython("import json\njson.dump({'Game': {'Main Archive': '', 'Patches Archive': 'mods'}}, "
              "open('defaults.json', 'w'))\n");
    // Starts a fresh context for each list and destroys it before returning, so no archive carries
    // over; the paths are copied strings and outlive it. Checks inside use EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    const auto opened = [](const std::vector<std::string>& list) {
        Context* context = Context::CreateUninitializedInstance("defaults", "d", "defaults.json");
        EXPECT_TRUE(context->InitConfiguration());
        EXPECT_TRUE(context->InitResourceManager(list, {}, 1, false));
        std::vector<std::string> paths;
        const auto archives = context->GetResourceManager()->GetArchiveManager()->GetArchives();
        for (const auto& archive : *archives) {
            paths.push_back(archive->GetPath());
        }
        Context::DestroyInstance();
        return paths;
    };
    EXPECT_EQ(opened({}), (std::vector<std::string>{InWorkingFolder("."), InWorkingFolder("mods")}));
    // One entry is expected: with a list given, neither the default main folder nor the patches
    // folder from the settings is added to it.
    paths = opened({"mods"});
    EXPECT_EQ(paths, (std::vector<std::string>{InWorkingFolder("mods")}));
}
