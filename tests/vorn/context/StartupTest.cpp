/*
 * Runs a context's start-up steps, together and one by one, and checks which parts exist
 * afterwards, in what order they came and who owns them. Stub windows, decks and GUI windows
 * record the calls made to them, and PartsOf turns a context's state into one line that can be
 * compared. Init goes through resources, deck, crash handler, console, window, audio, events and
 * file drop, and stops at the first failure. Later tests cover a second context that shares parts
 * of the first, and the search for SDL's mapping database, for which the program starts a copy of
 * itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "support/Command.h"
#include "support/ContextFixture.h"
#include "support/LogCapture.h"
#include "vorn/audio/Audio.h"
#include "vorn/config/Config.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/debug/Console.h"
#include "vorn/events/EventSystem.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/window/FileDropMgr.h"
#include "vorn/window/gui/GameOverlay.h"
#include "vorn/window/gui/Gui.h"
#include "vorn/window/gui/GuiWindow.h"

using Vorn::Context;
namespace fs = std::filesystem;

namespace {

// The parts a context holds, in start-up order, as one line.
std::string PartsOf(Context* context) {
    // The order is fixed by the calls below, not by when a part was made; a part that is absent
    // leaves no gap in the line.
    std::string parts;
    const auto add = [&parts](bool present, const char* name) {
        if (present) {
            parts += parts.empty() ? "" : " ";
            parts += name;
        }
    };
    add(context->GetLogger() != nullptr, "logger");
    add(context->GetConfig() != nullptr, "config");
    add(context->GetConsoleVariables() != nullptr, "cvars");
    add(context->GetResourceManager() != nullptr, "resources");
    add(context->GetControlDeck() != nullptr, "deck");
    add(context->GetCrashHandler() != nullptr, "crash");
    add(context->GetConsole() != nullptr, "console");
    add(context->GetWindow() != nullptr, "window");
    add(context->GetAudio() != nullptr, "audio");
    add(context->GetEventSystem() != nullptr, "events");
    add(context->GetFileDropMgr() != nullptr, "filedrop");
    return parts;
}

// A window that notes which parts of the active context exist when it is
// initialised, and counts how often it becomes current.
class RecordingWindow : public TestWindow {
public:
    using TestWindow::TestWindow;
    // Does not call the base Init. The context stores the window before initialising it, so the
    // recorded line already ends in "window".
    void Init() override { mPartsAtInit.push_back(PartsOf(Context::GetRawInstance())); }

    // Gets one entry for each Init call, so its size is also the number of initialisations.
    std::vector<std::string> mPartsAtInit;
};

// A deck the start-up only stores: nothing may call into it.
class UntouchedDeck : public Vorn::ControlDeck {
public:
    UntouchedDeck() : Vorn::ControlDeck({}, nullptr, {}) {}
    // Fails the test without stopping it, so a stray call is reported wherever it comes from.
    void WriteToPad(void*) override { ADD_FAILURE() << "the start-up does not read the pads"; }
};

// A window that counts how often it was initialised (once at most: Init runs
// InitElement the first time only).
class CountingGuiWindow : public Vorn::GuiWindow {
public:
    // The name is what a GUI compares when it takes over another GUI's windows, so two objects
    // with one name stand for a clash.
    explicit CountingGuiWindow(const std::string& name) : Vorn::GuiWindow("", name) {}
    int mInits = 0;

protected:
    void DrawElement() override {}
    void InitElement() override { mInits++; }
    void UpdateElement() override {}
};

// The tests use a different rate for each set of settings, so the rate found in an Audio tells
// which call made it.
Vorn::AudioSettings AudioAt(int32_t rate) {
    Vorn::AudioSettings settings;
    settings.SampleRate = rate;
    return settings;
}

class StartupTest : public ContextFixture {
protected:
    // The deck step looks for this file in the working folder. With just a comment line in it, the
    // step finds a database but adds no mappings.
    void SetUp() override { WriteFileBytes("gamecontrollerdb.txt", "# no mappings\n"); }
};

} // namespace

TEST_F(StartupTest, StepsRunInOrder) {
    auto window = std::make_shared<RecordingWindow>();
    Context* context = Context::CreateInstance("order", "o", "order.json", {}, {}, 1, AudioAt(22050), window,
                                               std::make_shared<UntouchedDeck>());
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(window->mPartsAtInit.size(), 1u) << "the window is initialised once";
    // Audio, events and file drop are not there yet: they are made after the window has been
    // initialised.
    EXPECT_EQ(window->mPartsAtInit[0], "logger config cvars resources deck crash console window");
    EXPECT_EQ(PartsOf(context), "logger config cvars resources deck crash console window audio events filedrop");
    EXPECT_EQ(context->GetAudio()->GetAudioSettings().SampleRate, 22050);
    EXPECT_TRUE(context->GetEventSystem()->GetRegistrations().empty());
    EXPECT_EQ(context->GetEventSystem()->RegisterEvent("first"), 0) << "a new event system counts from 0";
    EXPECT_TRUE(context->GetConsole()->GetCommands().empty());
}

TEST_F(StartupTest, StopsAtTheFirstFailingStepAndKeepsWhatWasMade) {
    // Tests never wait for a message box.
    setenv("QNZ_NO_MESSAGE_BOX", "1", 1);
    // The archives, window and deck are what Init is given; parts is the expected PartsOf line
    // after the failure, and error the expected log text.
    struct Case {
        const char* what;
        std::vector<std::string> archives;
        bool window;
        bool deck;
        const char* parts;
        const char* error;
    };
    // The failing step's place in the order decides the parts. A missing archive still leaves
    // "resources", since the manager is kept although its step failed. With both deck and window
    // absent the deck's error is the one reported, because that step comes first.
    const Case cases[] = {
        {"no archive", {"missing.k2a"}, true, true, "logger config cvars resources", "Main KVA file not found!"},
        {"no deck", {}, true, false, "logger config cvars resources", "Failed to initialize control deck"},
        {"no window",
         {},
         false,
         true,
         "logger config cvars resources deck crash console",
         "Failed to initialize window"},
        {"neither", {}, false, false, "logger config cvars resources", "Failed to initialize control deck"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto window = c.window ? std::make_shared<RecordingWindow>() : nullptr;
        auto deck = c.deck ? std::make_shared<UntouchedDeck>() : nullptr;
        Context* context = Context::CreateUninitializedInstance("stop", "s", "stop.json");
        EXPECT_FALSE(context->Init(c.archives, {}, 1, {}, window, deck));
        EXPECT_EQ(PartsOf(context), c.parts);
        if (window) {
            EXPECT_TRUE(window->mPartsAtInit.empty());
            // The count of 1 is this test's own pointer; a context that had stored the window
            // would make it 2.
            EXPECT_EQ(window.use_count(), 1) << "a step that never ran keeps nothing";
        }
        // The logger is the context's own, so the error is read from its file.
        DestroyAllContexts();
        const std::string log = ReadFileBytes("logs/stop.log");
        EXPECT_NE(log.find(std::string("[error] ") + c.error + "\r\n"), std::string::npos) << log;
        // The cases share one log name, and "no deck" and "neither" expect the same error, so a
        // log left behind could satisfy a later case.
        fs::remove_all("logs");
    }
}

TEST_F(StartupTest, StepsLeaveExistingPartsAlone) {
    Context* context = Context::CreateUninitializedInstance("again", "a", "again.json");
    ASSERT_TRUE(context->InitConsole());
    ASSERT_TRUE(context->InitEventSystem());
    ASSERT_TRUE(context->InitFileDropMgr());
    // Made before the settings, with no archive: Init keeps it as it is and
    // does not ask again whether an archive is open.
    ASSERT_TRUE(context->InitResourceManager({"missing.k2a"}, {}, 1, true));
    const auto resources = context->GetResourceManager();
    ASSERT_FALSE(resources->IsLoaded());
    const auto console = context->GetConsole();
    const auto events = context->GetEventSystem();
    const auto drops = context->GetFileDropMgr();
    // Takes number 0. The "next" event below can get 1 only if Init kept this same event system.
    events->RegisterEvent("kept");

    auto window = std::make_shared<RecordingWindow>();
    auto deck = std::make_shared<UntouchedDeck>();
    // Succeeds although the manager has no archive loaded, unlike the "no archive" case above,
    // where Init made the manager itself.
    ASSERT_TRUE(context->Init({}, {}, 1, AudioAt(11025), window, deck));
    EXPECT_EQ(context->GetConsole(), console);
    EXPECT_EQ(context->GetEventSystem(), events);
    EXPECT_EQ(context->GetFileDropMgr(), drops);
    EXPECT_EQ(context->GetResourceManager(), resources);
    EXPECT_EQ(events->RegisterEvent("next"), 1);

    // A second run with other arguments changes nothing at all.
    const auto logger = context->GetLogger();
    const auto config = context->GetConfig();
    const auto cvars = context->GetConsoleVariables();
    const auto audio = context->GetAudio();
    const auto crash = context->GetCrashHandler();
    auto otherWindow = std::make_shared<RecordingWindow>();
    ASSERT_TRUE(context->Init({}, {}, 1, AudioAt(48000), otherWindow, std::make_shared<UntouchedDeck>()));
    EXPECT_EQ(context->GetLogger(), logger);
    EXPECT_EQ(context->GetConfig(), config);
    EXPECT_EQ(context->GetConsoleVariables(), cvars);
    EXPECT_EQ(context->GetControlDeck(), deck);
    EXPECT_EQ(context->GetWindow(), window);
    EXPECT_EQ(context->GetAudio(), audio);
    EXPECT_EQ(context->GetCrashHandler(), crash);
    EXPECT_EQ(audio->GetAudioSettings().SampleRate, 11025);
    EXPECT_EQ(window->mPartsAtInit.size(), 1u);
    EXPECT_TRUE(otherWindow->mPartsAtInit.empty());
    EXPECT_EQ(otherWindow.use_count(), 1) << "a context that is not shared keeps no second window";
    // The second window was ignored altogether, so the first was not made current either; a shared
    // context does that when it takes over GUI windows.
    EXPECT_EQ(window->mMakeCurrents, 0);
}

TEST_F(StartupTest, SharedInstanceBuildsOnlyItsOwnParts) {
    // "Stats" exists in the first GUI alone, while "Console" will exist in both, which sets up the
    // name clash tested below.
    auto stats = std::make_shared<CountingGuiWindow>("Stats");
    auto firstConsoleWindow = std::make_shared<CountingGuiWindow>("Console");
    auto gui = std::make_shared<Vorn::Gui>(std::vector<std::shared_ptr<Vorn::GuiWindow>>{stats, firstConsoleWindow});
    auto window = std::make_shared<RecordingWindow>(gui);
    Context* first = Context::CreateInstance("kelv", "k", "kelv.json", {}, {}, 1, AudioAt(32000), window,
                                             std::make_shared<UntouchedDeck>());
    ASSERT_NE(first, nullptr);

    Context* second = Context::CreateSharedInstance("dorr", "d", "dorr.json", first);
    EXPECT_EQ(PartsOf(second), "logger deck crash window audio") << "taken over at creation";

    auto engineWindow = std::make_shared<CountingGuiWindow>("Dorr Tools");
    auto secondConsoleWindow = std::make_shared<CountingGuiWindow>("Console");
    auto ownGui =
        std::make_shared<Vorn::Gui>(std::vector<std::shared_ptr<Vorn::GuiWindow>>{engineWindow, secondConsoleWindow});
    // Taken before the second Init, because that call moves the overlay from this GUI to the first
    // one.
    const auto engineOverlay = ownGui->GetGameOverlay();
    ASSERT_NE(engineOverlay, nullptr);
    ASSERT_NE(engineOverlay, gui->GetGameOverlay());
    auto ownWindow = std::make_shared<RecordingWindow>(ownGui);
    // A baseline, so that the check below counts just what the second Init does.
    const int makeCurrents = window->mMakeCurrents;
    // The window, deck and audio rate passed here all differ from the first context's, so any of
    // them being used would show in the checks that follow.
    ASSERT_TRUE(second->Init({}, {}, 1, AudioAt(8000), ownWindow, std::make_shared<UntouchedDeck>()));

    EXPECT_EQ(PartsOf(second), PartsOf(first));
    EXPECT_EQ(second->GetLogger(), first->GetLogger());
    EXPECT_EQ(second->GetControlDeck(), first->GetControlDeck());
    EXPECT_EQ(second->GetCrashHandler(), first->GetCrashHandler());
    EXPECT_EQ(second->GetAudio(), first->GetAudio());
    EXPECT_EQ(second->GetAudio()->GetAudioSettings().SampleRate, 32000) << "the audio settings are ignored";
    EXPECT_EQ(second->GetWindow(), window);
    // Settings, variables, console, events and file drop are made anew for each context, so one
    // engine's values and event numbers do not mix with the other's.
    EXPECT_NE(second->GetConfig(), first->GetConfig());
    EXPECT_NE(second->GetConsoleVariables(), first->GetConsoleVariables());
    EXPECT_NE(second->GetConsole(), first->GetConsole());
    EXPECT_NE(second->GetEventSystem(), first->GetEventSystem());
    EXPECT_NE(second->GetFileDropMgr(), first->GetFileDropMgr());

    // The engine's GUI windows appear in the window in use; a name the first
    // GUI already has keeps the first GUI's window.
    EXPECT_TRUE(ownWindow->mPartsAtInit.empty()) << "the engine's own window is never initialised";
    // The shared window is made current once for the takeover as a whole, not once for each GUI
    // window.
    EXPECT_EQ(window->mMakeCurrents, makeCurrents + 1);
    EXPECT_EQ(gui->GetGuiWindow("Dorr Tools"), engineWindow);
    EXPECT_EQ(gui->GetGuiWindow("Console"), firstConsoleWindow);
    // Stats, Console and Dorr Tools make three, and the two defaults make five. The first GUI's
    // own "Console" stands in for the default console window, and the second "Console" is not
    // added.
    EXPECT_EQ(gui->GetGuiWindows().size(), 5u) << "with the default device watcher and file browser";
    EXPECT_TRUE(ownGui->GetGuiWindows().empty());
    EXPECT_EQ(stats->mInits, 1) << "initialised when added, not again";
    EXPECT_EQ(firstConsoleWindow->mInits, 1);
    EXPECT_EQ(engineWindow->mInits, 1) << "initialised when added to its own GUI, not again";
    EXPECT_EQ(secondConsoleWindow->mInits, 1);
    EXPECT_GT(ownWindow.use_count(), 1) << "the engine's own window stays alive";
    EXPECT_EQ(second->GetResourceManager()->GetResourceLoader()->GetResourceType("GuiTexture"), 0x47544558u)
        << "the adopting engine's loader reads GUI textures";
    // The first context's loader gives 0 for the same name, so the texture type was registered
    // with the adopting context alone.
    EXPECT_EQ(first->GetResourceManager()->GetResourceLoader()->GetResourceType("GuiTexture"), 0u);
    EXPECT_EQ(gui->GetGameOverlay(), engineOverlay) << "the engine's overlay is taken over";
    EXPECT_EQ(second->GetResourceManager()->GetResourceLoader()->GetResourceType("Font"), 0x464F4E54u)
        << "the overlay was initialised for the adopting engine";
    EXPECT_EQ(first->GetResourceManager()->GetResourceLoader()->GetResourceType("Font"), 0u);

    // The same window, or none, changes nothing in the window or the GUI.
    EXPECT_TRUE(second->InitWindow(window));
    EXPECT_TRUE(second->InitWindow(nullptr));
    EXPECT_EQ(window->mMakeCurrents, makeCurrents + 1);
    EXPECT_EQ(stats->mInits, 1);
}

TEST(GuiAdoption, NothingToAdoptChangesNothing) {
    auto stats = std::make_shared<CountingGuiWindow>("Stats");
    auto gui = std::make_shared<Vorn::Gui>(std::vector<std::shared_ptr<Vorn::GuiWindow>>{stats});
    // Neither null nor the GUI itself may move, drop or initialise anything; a GUI that adopted
    // from itself would be changing the list it is reading.
    gui->AdoptEngineWindows(nullptr);
    gui->AdoptEngineWindows(gui);
    EXPECT_EQ(stats->mInits, 1);
    // One given window plus three defaults makes four; the default console window is added because
    // no given window is called "Console".
    EXPECT_EQ(gui->GetGuiWindows().size(), 4u)
        << "the window and the default device watcher, console window and file browser";
}

namespace {

// A virtual joystick that SDL does not know as a game controller until a
// mapping names its GUID (vendor and product make the GUID a plain one, so a
// database line matches it).
class UnmappedJoystick {
public:
    // The steps depend on each other: the subsystem must run before a device can be attached, and
    // the GUID can be asked for only once there is a device index.
    UnmappedJoystick() {
        EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        // SDL refuses a virtual device whose description has another version, so this must be set
        // after the structure is zeroed.
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        // A virtual device of the game controller type would get a mapping from SDL by itself, and
        // the pad would not start out unmapped.
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = 2;
        desc.nbuttons = 4;
        desc.vendor_id = 0x1209;
        desc.product_id = 0x0064;
        desc.name = "QNZ Virtual";
        mIndex = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(mIndex, 0) << SDL_GetError();
        // A GUID is 16 bytes, written as 32 hexadecimal digits, plus the terminating null.
        char guid[33];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(mIndex), guid, sizeof(guid));
        mGuid = guid;
    }
    // Detaches while the subsystem is still running. SDL counts subsystem starts, so this quit
    // balances the constructor's own.
    ~UnmappedJoystick() {
        SDL_JoystickDetachVirtual(mIndex);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    // SDL's device index, not an instance ID; it stays -1 until the device is attached.
    int mIndex = -1;
    std::string mGuid;
};

} // namespace

TEST_F(StartupTest, DeckStepHandsTheMappingDatabaseToSdl) {
    // Declared first and therefore destroyed last among the locals, so the device stays attached
    // for the whole test.
    UnmappedJoystick pad;
    ASSERT_FALSE(SDL_IsGameController(pad.mIndex)) << "no mapping names the pad yet";
    // Lines for another platform are SDL's to skip: one mapping is added.
    WriteFileBytes("gamecontrollerdb.txt", "# test database\n" + pad.mGuid +
                                               ",QNZ Test Pad,a:b0,b:b1,start:b2,leftx:a0,lefty:a1,platform:Linux,\n" +
                                               pad.mGuid + ",QNZ Windows Pad,a:b0,b:b1,platform:Windows,\n");
    LogCapture log(spdlog::level::info);
    Context* context = Context::CreateUninitializedInstance("pads", "p", "pads.json");
    ASSERT_TRUE(context->InitControlDeck(std::make_shared<UntouchedDeck>()));
    EXPECT_TRUE(log.Contains("[info] Added SDL game controller mappings from \"./gamecontrollerdb.txt\" (1)"))
        << log.Text();
    EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_THREAD"), "1");
    EXPECT_TRUE(SDL_WasInit(SDL_INIT_GAMECONTROLLER));
    ASSERT_TRUE(SDL_IsGameController(pad.mIndex));
    EXPECT_STREQ(SDL_GameControllerNameForIndex(pad.mIndex), "QNZ Test Pad");
    SDL_GameController* controller = SDL_GameControllerOpen(pad.mIndex);
    ASSERT_NE(controller, nullptr) << SDL_GetError();
    // Only the Linux line maps start, to b2, which is one of the pad's four buttons; the Windows
    // line has no start, so this shows which line is in effect.
    EXPECT_EQ(SDL_GameControllerHasButton(controller, SDL_CONTROLLER_BUTTON_START), SDL_TRUE);
    SDL_GameControllerClose(controller);

    // A shared context keeps the deck: the database is not read again.
    fs::remove("gamecontrollerdb.txt");
    Context* shared = Context::CreateSharedInstance("pads2", "p2", "pads2.json", context);
    const size_t lines = log.Lines().size();
    EXPECT_TRUE(shared->InitControlDeck(std::make_shared<UntouchedDeck>()));
    EXPECT_EQ(shared->GetControlDeck(), context->GetControlDeck());
    EXPECT_EQ(log.Lines().size(), lines) << log.Text();
}

// Archive paths from the settings that the file system refuses count as
// missing archives; a folder archive leaves out an entry it cannot describe.
TEST_F(StartupTest, ArchivePathsTheFileSystemRefusesAreMissingArchives) {
    fs::create_directory("game");
    WriteFileBytes("game/a.txt", "a");
    // A relative link is resolved from its own folder, so game/loop leads to itself and asking for
    // its status fails. The link "self" does the same in the working folder.
    fs::create_symlink("loop", "game/loop");
    fs::create_symlink("self", "self");
    // Each path fails in its own way: 304 characters with the extension is above the 255-byte
    // limit that Linux file systems usually set for a name, and the other two hit a loop as the
    // last part or on the way.
    const struct {
        const char* name;
        std::string mainArchive;
    } rows[] = {
        {"a 300-character name", std::string(300, 'n') + ".kva"},
        {"a loop of links", "self"},
        {"a path through a loop of links", "self/base.kva"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log(spdlog::level::warn);
        Context* context = MakeSettingsContext("refused", "refused.json");
        context->GetConfig()->SetString("Game.Main Archive", row.mainArchive);
        context->GetConfig()->SetString("Game.Patches Archive", "game");
        // No archives are passed in, so the step takes the main and patches paths from the
        // settings made above. The refused main path does not fail the step, since the folder
        // still opens.
        EXPECT_TRUE(context->InitResourceManager({}, {}, 0, false)) << log.Text();
        ASSERT_NE(context->GetResourceManager(), nullptr);
        const auto archives = context->GetResourceManager()->GetArchiveManager();
        EXPECT_EQ(archives->GetArchives()->size(), 1u) << "only the folder is an archive";
        EXPECT_TRUE(archives->HasFile("a.txt"));
        EXPECT_FALSE(archives->HasFile("loop")) << "the link loop is no file of the folder";
        EXPECT_TRUE(log.Contains(row.mainArchive)) << "the refused path is named in a warning: " << log.Text();
        // The next row makes a context under the same name, so this one has to go first.
        DestroyAllContexts();
    }
}

// Run by the next test from a copy of this program in another folder.
TEST_F(StartupTest, DeckStepSkipsAMappingDatabaseThatIsNotAFile) {
    // SetUp has already written a file under this name, and a folder cannot be created while it is
    // there.
    fs::remove("gamecontrollerdb.txt");
    fs::create_directory("gamecontrollerdb.txt");
    LogCapture log(spdlog::level::info);
    Context* context = Context::CreateUninitializedInstance("padsdir", "d", "padsdir.json");
    EXPECT_TRUE(context->InitControlDeck(std::make_shared<UntouchedDeck>())) << "the deck starts without mappings";
    // The path exists but cannot be read as a file; the step logs the system's reason and still
    // reports success.
    EXPECT_TRUE(
        log.Contains("Failed to add SDL game controller mappings from \"./gamecontrollerdb.txt\" (Is a directory)"))
        << log.Text();
    // Removes an empty folder as well as a file.
    fs::remove("gamecontrollerdb.txt");
}

// The child half of the test below: it runs the deck step and prints the result and the log for
// the parent to search. It is a plain TEST because the fixture's SetUp would write its own
// gamecontrollerdb.txt and hide which folder the database came from.
TEST(StartupHelper, PrintMappingDatabaseStep) {
    // An ordinary run of the whole program has no such variable and skips this.
    if (getenv("QNZ_PRINT_MAPPING_STEP") == nullptr) {
        GTEST_SKIP() << "helper of DeckStepFindsTheDatabaseBesideTheProgram";
    }
    LogCapture log(spdlog::level::info);
    Context* context = Context::CreateUninitializedInstance("beside", "b", "beside.json");
    const bool ok = context->InitControlDeck(std::make_shared<UntouchedDeck>());
    printf("result=%d\n%s\n", ok, log.Text().c_str());
    Context::DestroyInstance();
}

TEST_F(StartupTest, DeckStepFindsTheDatabaseBesideTheProgram) {
    fs::remove("gamecontrollerdb.txt");
    const fs::path programFolder = mFolder.Path() / "program";
    const fs::path workFolder = mFolder.Path() / "work";
    fs::create_directories(programFolder);
    fs::create_directories(workFolder);
    const fs::path program = programFolder / "tests";
    // The link gives the real path of the running program, however it was started.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    std::error_code ec;
    // A hard link is quick but cannot cross file systems, so a copy is the fallback. A symbolic
    // link would not do for a program that finds its folder through /proc/self/exe, which gives
    // the resolved path.
    fs::create_hard_link(self, program, ec);
    if (ec) {
        fs::copy_file(self, program);
    }
    // Two mappings here and one in the working folder's file, so the number in the log tells the
    // databases apart as well as the path.
    WriteFileBytes(programFolder / "gamecontrollerdb.txt",
                   "03000000de2800000112000001000000,Beside Pad,a:b0,b:b1,platform:Linux,\n"
                   "03000000de2800000212000001000000,Second Pad,a:b0,b:b1,platform:Linux,\n");

    // Starts the copy in the work folder with the variable set and the filter naming the helper
    // alone. Standard error is merged in, so a failing check shows what the child wrote there too.
    const auto run = [&]() {
        const std::string command = "cd " + workFolder.string() + " && QNZ_PRINT_MAPPING_STEP=1 " + program.string() +
                                    " --gtest_filter=StartupHelper.PrintMappingDatabaseStep 2>&1";
        return CommandOutput(command);
    };

    // The work folder has no database yet, so the step has to fall back to the one beside the
    // program.
    std::string out = run();
    EXPECT_NE(out.find("result=1"), std::string::npos) << out;
    EXPECT_NE(
        out.find("Added SDL game controller mappings from \"" + programFolder.string() + "/gamecontrollerdb.txt\" (2)"),
        std::string::npos)
        << out;

    // The working folder comes first.
    WriteFileBytes(workFolder / "gamecontrollerdb.txt",
                   "03000000de2800000312000001000000,Working Pad,a:b0,b:b1,platform:Linux,\n");
    // Both databases exist now. The "./" path with a count of 1 shows that the working folder's
    // file was read; the other would give 2.
    out = run();
    EXPECT_NE(out.find("Added SDL game controller mappings from \"./gamecontrollerdb.txt\" (1)"), std::string::npos)
        << out;
}
