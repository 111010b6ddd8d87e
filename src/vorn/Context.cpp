/*
 * Creates, switches and destroys the contexts that own the engine's parts, with an atomic pointer
 * naming the active one. A new context is listed and made active while still empty, then filled by
 * the Init steps, so that code run by a step can already look up the parts made before it. Each
 * step keeps a part that is already there, which lets a shared context borrow some parts from its
 * base and make the others itself. Destruction releases the parts in a fixed order while the
 * context is still active, saves the settings near the end and lets go of the logger last.
 */
#include "vorn/Context.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include <SDL2/SDL.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

#include "platform/crash/ExceptionFilter.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Module.h"
#include "platform/win32/StandardStreams.h"
#include "vorn/audio/Audio.h"
#include "vorn/config/Config.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/ControllerDatabase.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/debug/Console.h"
#include "vorn/debug/ActiveCrashHandler.h"
#include "vorn/debug/CrashHandler.h"
#include "vorn/events/EventSystem.h"
#include "vorn/n64/RetraceManager.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/utils/LogFileSink.h"
#include "vorn/utils/LogLineFormatter.h"
#include "vorn/utils/TerminalSink.h"
#include "vorn/window/FileDropMgr.h"
#include "vorn/window/Window.h"
#include "vorn/window/gui/Gui.h"

namespace Vorn {

// Owns the contexts in order of creation. DestroyInstance relies on that order when it picks the
// next active one.
std::vector<std::unique_ptr<Context>> Context::mContexts;
// Does not own its context, and may name one that is not in mContexts, since SetActiveInstance
// takes any pointer.
std::atomic<Context*> Context::mActiveContext{nullptr};

namespace {

constexpr size_t kLogQueueSize = 8192;
constexpr size_t kLogFileSize = 10 * 1024 * 1024;
constexpr size_t kLogFileCount = 10;
constexpr uint32_t kModuleNameRoom = 260;

// Contexts between construction and destruction, whatever list holds them;
// kept on the heap so it outlives every static destructor.
std::vector<Context*>& LiveContexts() {
    static auto* live = new std::vector<Context*>();
    return *live;
}

// Windows that shared contexts brought along and that stay alive while the
// first window is the one in use.
std::vector<std::shared_ptr<Window>>& KeptWindows() {
    static auto* kept = new std::vector<std::shared_ptr<Window>>();
    return *kept;
}

// Nothing is torn down when the process ends: the contexts still listed then
// are moved out of reach of the list's static destructor.
void AbandonContextsAtExit() {
    static auto* abandoned = new std::vector<Context*>();
    // After release() the contexts have no owner and are never destroyed, so mActiveContext still
    // points to a live object for code that runs later during exit.
    for (auto& context : Context::mContexts) {
        abandoned->push_back(context.release());
    }
    Context::mContexts.clear();
}

void AddContext(std::unique_ptr<Context> context) {
    // The initializer of a local static runs once, so the handler is registered with the first
    // context only. Exit handlers run in reverse order of registration, so this one comes before
    // the destructor of a list that was constructed earlier.
    static const bool exitHandlerInstalled = [] {
        std::atexit(AbandonContextsAtExit);
        return true;
    }();
    (void)exitHandlerInstalled;
    Context::mContexts.push_back(std::move(context));
    Context::mActiveContext.store(Context::mContexts.back().get());
}

} // namespace

Context* Context::GetRawInstance() {
    // Nearly every call into the runtime passes here: a thread the engine
    // started gets its alternate signal stack on its first call, so that its
    // stack overflow is reported too.
    Platform::PrepareThreadForCrashes();
    // The acquire load pairs with the stores to mActiveContext: a thread that sees the new pointer
    // also sees what was written to the context before that store.
    return mActiveContext.load(std::memory_order_acquire);
}

// When a context is already active, it is returned as it is and none of the arguments are used,
// not even the window or the control deck.
Context* Context::CreateInstance(const std::string& name, const std::string& shortName,
                                 const std::string& configFilePath, const std::vector<std::string>& archivePaths,
                                 const std::unordered_set<uint32_t>& validHashes, uint32_t reservedThreadCount,
                                 AudioSettings audioSettings, std::shared_ptr<Window> window,
                                 std::shared_ptr<ControlDeck> controlDeck) {
    if (Context* active = GetRawInstance()) {
        SPDLOG_DEBUG("Trying to create a context when it already exists. Returning existing.");
        return active;
    }
    AddContext(std::make_unique<Context>(name, shortName, configFilePath));
    Context* context = mContexts.back().get();
    if (context->Init(archivePaths, validHashes, reservedThreadCount, audioSettings, std::move(window),
                      std::move(controlDeck))) {
        return context;
    }
    SPDLOG_ERROR("Failed to initialize");
    return nullptr;
}

// The new context shares ownership of the borrowed parts, so the base may be destroyed first.
// Settings, console variables, resources, console, event system and file drop manager start out
// null, and the caller has to run their Init steps. Without a base this falls back to
// CreateUninitializedInstance, which may hand back the active context instead of a new one.
Context* Context::CreateSharedInstance(const std::string& name, const std::string& shortName,
                                       const std::string& configFilePath, Context* base) {
    if (base == nullptr) {
        return CreateUninitializedInstance(name, shortName, configFilePath);
    }
    auto context = std::make_unique<Context>(name, shortName, configFilePath);
    context->mIsShared = true;
    context->mLogger = base->mLogger;
    // Taken together with the logger: an asynchronous logger refers to its pool only weakly, so a
    // context that keeps the logger must keep the pool too.
    context->mLogThreadPool = base->mLogThreadPool;
    context->mWindow = base->mWindow;
    context->mAudio = base->mAudio;
    context->mControlDeck = base->mControlDeck;
    context->mCrashHandler = base->mCrashHandler;
    // Noted before the move below, which leaves the local pointer empty.
    Context* shared = context.get();
    AddContext(std::move(context));
    // The SPDLOG_ macros write to the library's default logger, so it has to follow the active
    // context.
    if (shared->mLogger) {
        spdlog::set_default_logger(shared->mLogger);
    }
    if (shared->mWindow) {
        shared->mWindow->MakeCurrent();
    }
    return shared;
}

// Makes a context that has only its names and its settings path. The caller then runs the Init
// steps it needs, one by one, in an order that respects what they read from each other.
Context* Context::CreateUninitializedInstance(const std::string& name, const std::string& shortName,
                                              const std::string& configFilePath) {
    if (Context* active = GetRawInstance()) {
        SPDLOG_DEBUG("Trying to create an uninitialized context when it already exists. Returning existing.");
        return active;
    }
    AddContext(std::make_unique<Context>(name, shortName, configFilePath));
    return mContexts.back().get();
}

void Context::DestroyInstance() {
    Context* active = GetRawInstance();
    if (active == nullptr) {
        return;
    }
    const auto it = std::find_if(mContexts.begin(), mContexts.end(),
                                 [active](const std::unique_ptr<Context>& c) { return c.get() == active; });
    // An active context that is not listed belongs to someone else, so it is only deactivated and
    // not deleted.
    if (it == mContexts.end()) {
        mActiveContext.store(nullptr);
        return;
    }
    // Taken off the list before it is destroyed, so that code run by the destructor finds it
    // through mActiveContext but no longer in mContexts.
    std::unique_ptr<Context> doomed = std::move(*it);
    mContexts.erase(it);
    // The context is still the active one while it tears down.
    doomed.reset();
    if (mContexts.empty()) {
        // The retrace ticks post into the game's own queue, which may not
        // outlive its last context.
        StopRetraceManager();
    }
    // The oldest remaining context takes over: with A, B and C listed and B destroyed, A becomes
    // active.
    mActiveContext.store(mContexts.empty() ? nullptr : mContexts.front().get());
}

// Does not check that the context is listed, so the caller must keep it alive while it is active.
// Null only clears the pointer: the default logger and the current window stay as they were.
void Context::SetActiveInstance(Context* context) {
    mActiveContext.store(context);
    if (context == nullptr) {
        return;
    }
    if (context->mLogger) {
        spdlog::set_default_logger(context->mLogger);
    }
    if (context->mWindow) {
        context->mWindow->MakeCurrent();
    }
}

std::string Context::GetAppBundlePath() {
    char name[kModuleNameRoom];
    const uint32_t length = Platform::GetModuleFileNameA(nullptr, name, kModuleNameRoom);
    // A length of 0, or one that fills all 260 bytes, counts as no usable name, and the working
    // folder stands in. The longest name accepted has 259 characters.
    if (length == 0 || length >= kModuleNameRoom) {
        return ".";
    }
    const std::string path(name, length);
    const size_t slash = path.rfind('/');
    // "/opt/game/run" gives "/opt/game" and a bare "run" gives ".". "/run" gives an empty string,
    // which GetPathRelativeToAppBundle turns back into a path at the root by adding "/".
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string Context::GetAppDirectoryPath(std::string /*appName*/) {
    return ".";
}

std::string Context::GetPathRelativeToAppBundle(const std::string& path) {
    return GetAppBundlePath() + "/" + path;
}

// Plain joining, with the application name ignored: "logs/a.log" becomes "./logs/a.log". A leading
// slash does not make the result absolute, as "/a" becomes ".//a".
std::string Context::GetPathRelativeToAppDirectory(const std::string& path, std::string /*appName*/) {
    return "./" + path;
}

// A copy in the working folder wins over one beside the program. When neither exists the working
// folder's path is returned, so the result is never empty but may name a missing file.
std::string Context::LocateFileAcrossAppDirs(const std::string& path, std::string appName) {
    const std::string inWorkingFolder = GetPathRelativeToAppDirectory(path, appName);
    if (std::filesystem::exists(inWorkingFolder)) {
        return inWorkingFolder;
    }
    const std::string inProgramFolder = GetPathRelativeToAppBundle(path);
    if (std::filesystem::exists(inProgramFolder)) {
        return inProgramFolder;
    }
    return inWorkingFolder;
}

Context::Context(std::string name, std::string shortName, std::string configFilePath)
    : mIsShared(false), mConfigPath(std::move(configFilePath)), mName(std::move(name)),
      mShortName(std::move(shortName)) {
    // Registered here rather than in AddContext, because ReleaseLogger must also see contexts that
    // are not in mContexts.
    LiveContexts().push_back(this);
}

Context::~Context() {
    SPDLOG_TRACE("destruct context");
    // A shared context only borrows its window, so saving the window's state is left to the
    // context that is not shared.
    if (!mIsShared && mWindow) {
        mWindow->SaveWindowToConfig();
        // The layout goes with the window's settings: the window (and its
        // save at shutdown) may outlive the run, held elsewhere, and a change
        // made since the last autosave would be lost.
        if (const auto gui = mWindow->GetGui()) {
            gui->SaveLayout();
        }
    }
    // Released by hand so that the order does not depend on how the members are declared. For a
    // borrowed part this drops one reference, and the part lives on in the contexts that still
    // hold it.
    mAudio.reset();
    mWindow.reset();
    mConsole.reset();
    mCrashHandler.reset();
    mControlDeck.reset();
    mResourceManager.reset();
    mConsoleVariables.reset();
    mEventSystem.reset();
    // Saved after the parts above have gone, so that a setting changed while they shut down still
    // reaches the file. A context that never ran InitConfiguration has nothing to save.
    if (mConfig) {
        mConfig->Save();
    }
    mConfig.reset();
    ReleaseLogger();

    auto& live = LiveContexts();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

// Gives up this context's share of the logger. With a base and a shared context on the same
// logger, the first one destroyed only drops its reference, and the second also takes the logger
// out of the registry.
void Context::ReleaseLogger() {
    if (!mLogger) {
        return;
    }
    mLogger->flush();
    const auto& live = LiveContexts();
    const bool stillShared = std::any_of(
        live.begin(), live.end(), [this](const Context* other) { return other != this && other->mLogger == mLogger; });
    if (!stillShared) {
        // The last context using this logger takes it out of the library's
        // registry, so a context of the same name can be made again, and
        // leaves a working default logger behind.
        const bool wasDefault = spdlog::default_logger_raw() == mLogger.get();
        // Dropping a name also clears the default logger if it bears that name, which is why
        // wasDefault is read beforehand. The pointers are compared because InitLogging may have
        // given the name to a newer logger, which must stay registered.
        if (spdlog::get(mLogger->name()) == mLogger) {
            spdlog::drop(mLogger->name());
        }
        if (wasDefault) {
            // The SPDLOG_ macros use the default logger without a null check, so a replacement is
            // needed: the logger of another live context, or else one that writes to the terminal.
            std::shared_ptr<spdlog::logger> next;
            for (const Context* other : live) {
                if (other != this && other->mLogger) {
                    next = other->mLogger;
                    break;
                }
            }
            if (!next) {
                next = MakeTerminalLogger();
            }
            spdlog::set_default_logger(next);
        }
    }
    // Messages still in the queue hold their own reference to the logger, so letting go of it
    // before the pool loses none of them.
    mLogger.reset();
    // Dropping the last reference to the pool writes out what is still queued
    // and joins its worker.
    mLogThreadPool.reset();
}

// The chain stops at the first step that fails. Logging comes first because the later steps report
// through it, and the configuration comes before the resource manager, which reads the archive
// paths from it.
bool Context::Init(const std::vector<std::string>& archivePaths, const std::unordered_set<uint32_t>& validHashes,
                   uint32_t reservedThreadCount, AudioSettings audioSettings, std::shared_ptr<Window> window,
                   std::shared_ptr<ControlDeck> controlDeck) {
    return InitLogging(spdlog::level::debug, spdlog::level::warn) && InitConfiguration() && InitConsoleVariables() &&
           InitResourceManager(archivePaths, validHashes, reservedThreadCount, false) &&
           InitControlDeck(std::move(controlDeck)) && InitCrashHandler() && InitConsole() &&
           InitWindow(std::move(window)) && InitAudio(audioSettings) && InitEventSystem() && InitFileDropMgr();
}

bool Context::InitLogging(spdlog::level::level_enum /*unused*/, spdlog::level::level_enum defaultLevel) {
    if (mLogger) {
        return true;
    }
    try {
        // The log workers get an alternate signal stack, so that an overflow
        // in a sink is reported like one on the main thread.
        spdlog::init_thread_pool(kLogQueueSize, 1, Platform::PrepareThreadForCrashes);
        const std::string path = GetPathRelativeToAppDirectory("logs/" + mName + ".log");
        auto sink = std::make_shared<LogFileSink>(path, kLogFileSize, kLogFileCount);
        // This pool belongs to the contexts and not to the library, so its worker ends with the
        // last context that shares it.
        mLogThreadPool =
            std::make_shared<spdlog::details::thread_pool>(kLogQueueSize, 1, Platform::PrepareThreadForCrashes);
        // With the block policy a thread that logs while 8192 messages are waiting is held up
        // until there is room, so no message is dropped.
        mLogger =
            std::make_shared<spdlog::async_logger>(mName, sink, mLogThreadPool, spdlog::async_overflow_policy::block);
        mLogger->set_level(defaultLevel);
        // With the level at warn, as Init sets it, each message that gets through is at or above
        // info and so triggers a flush. If the level is lowered to debug, debug messages are
        // written without one.
        mLogger->flush_on(spdlog::level::info);
        mLogger->set_formatter(std::make_unique<LogLineFormatter>("[%Y-%m-%d %H:%M:%S.%e] [%@] [%l] %v",
                                                                  spdlog::pattern_time_type::local, "\r\n"));
        // A logger of this name can only be left over from a context that is
        // gone or that keeps its own reference; the new one takes the name.
        if (spdlog::get(mName)) {
            spdlog::drop(mName);
        }
        spdlog::register_logger(mLogger);
        spdlog::set_default_logger(mLogger);
    } catch (const spdlog::spdlog_ex& e) {
        const std::string line = std::string("Log initialization failed: ") + e.what() + "\n";
        // There may be no working logger at this point, so the message goes straight to standard
        // output.
        Platform::WriteStandardStream(STDOUT_FILENO, line.data(), line.size());
        // Both are cleared so that a later call starts from the beginning instead of taking a
        // half-made logger for a finished one.
        mLogger.reset();
        mLogThreadPool.reset();
        return false;
    }
    return true;
}

bool Context::InitConfiguration() {
    if (mConfig) {
        return true;
    }
    mConfig = std::make_shared<Config>(GetPathRelativeToAppDirectory(mConfigPath));
    if (!mConfig) {
        SPDLOG_ERROR("Failed to initialize config");
        return false;
    }
    return true;
}

bool Context::InitConsoleVariables() {
    if (mConsoleVariables) {
        return true;
    }
    mConsoleVariables = std::make_shared<ConsoleVariable>();
    if (!mConsoleVariables) {
        SPDLOG_ERROR("Failed to initialize console variables");
        return false;
    }
    return true;
}

bool Context::InitResourceManager(const std::vector<std::string>& archivePaths,
                                  const std::unordered_set<uint32_t>& validHashes, uint32_t reservedThreadCount,
                                  bool allowEmpty) {
    if (mResourceManager) {
        return true;
    }
    // Called as a single step before the settings exist, the defaults hold.
    mMainArchivePath = mConfig ? mConfig->GetString("Game.Main Archive", ".") : ".";
    mPatchesArchivePath = mConfig ? mConfig->GetString("Game.Patches Archive", "./mods") : "./mods";
    // Paths given by the caller replace both configured ones and are not added to them. With an
    // empty list the main archive path comes first and the patches path second.
    const std::vector<std::string> paths =
        archivePaths.empty() ? std::vector<std::string>{mMainArchivePath, mPatchesArchivePath} : archivePaths;

    mResourceManager = std::make_shared<ResourceManager>();
    mResourceManager->Init(paths, validHashes, static_cast<int32_t>(reservedThreadCount));
    // With allowEmpty a context may go on with no archive loaded. Init passes false, so there the
    // user sees a message box and start-up ends.
    if (!allowEmpty && !mResourceManager->IsLoaded()) {
        Platform::MessageBoxA(nullptr, "Main KVA file not found. Please generate one", "KVA file not found",
                              Platform::MB_OK | Platform::MB_ICONERROR);
        SPDLOG_ERROR("Main KVA file not found!");
        return false;
    }
    return true;
}

bool Context::InitControlDeck(std::shared_ptr<ControlDeck> controlDeck) {
    if (mControlDeck) {
        return true;
    }
    // The deck is made by the caller and there is no default, so a null deck fails the step.
    mControlDeck = std::move(controlDeck);
    if (!mControlDeck) {
        SPDLOG_ERROR("Failed to initialize control deck");
        return false;
    }

    AddControllerDatabase(LocateFileAcrossAppDirs("gamecontrollerdb.txt"));
    // SDL reads this hint when the joystick subsystem starts, so it must be set before
    // SDL_InitSubSystem.
    SDL_SetHint("SDL_JOYSTICK_THREAD", "1");
    // A failure here is only logged and the step still succeeds, so start-up goes on without game
    // controllers.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) < 0) {
        SPDLOG_WARN("Failed to initialize SDL game controllers ({})", SDL_GetError());
    }
    return true;
}

bool Context::InitCrashHandler() {
    if (mCrashHandler) {
        return true;
    }
    mCrashHandler = std::make_shared<CrashHandler>();
    if (!mCrashHandler) {
        SPDLOG_ERROR("Failed to initialize crash handler");
        return false;
    }
    ClearCutShortDumps();
    return true;
}

// A context without a window takes the given one and must get one. A shared context that has
// borrowed a window keeps it and sets a different one aside. In the other cases the argument is
// dropped and nothing changes.
bool Context::InitWindow(std::shared_ptr<Window> window) {
    if (!mWindow) {
        mWindow = std::move(window);
        if (!mWindow) {
            SPDLOG_ERROR("Failed to initialize window");
            return false;
        }
        // The member is set before this call, so code that Init runs can already find the window
        // through the active context.
        mWindow->Init();
        return true;
    }
    if (mIsShared && window && window != mWindow) {
        // The engine brought a window of its own: its GUI windows move into
        // the window in use, it stays alive, and the window in use stays
        // current.
        if (const auto gui = mWindow->GetGui()) {
            // Must come before the move below, which empties the pointer this call reads.
            gui->AdoptEngineWindows(window->GetGui());
        }
        // Nothing takes a window out of this list again, so it lives until the process ends.
        KeptWindows().push_back(std::move(window));
        mWindow->MakeCurrent();
    }
    return true;
}

// The settings count only when the audio is first made. A context that already has audio, its own
// or borrowed, ignores them.
bool Context::InitAudio(AudioSettings settings) {
    if (mAudio) {
        return true;
    }
    mAudio = std::make_shared<Audio>(settings);
    if (!mAudio) {
        SPDLOG_ERROR("Failed to initialize audio");
        return false;
    }
    mAudio->Init();
    return true;
}

bool Context::InitConsole() {
    if (mConsole) {
        return true;
    }
    mConsole = std::make_shared<Console>();
    if (!mConsole) {
        SPDLOG_ERROR("Failed to initialize console");
        return false;
    }
    mConsole->Init();
    return true;
}

bool Context::InitEventSystem() {
    if (mEventSystem) {
        return true;
    }
    mEventSystem = std::make_shared<EventSystem>();
    if (!mEventSystem) {
        SPDLOG_ERROR("Failed to initialize event system");
        return false;
    }
    return true;
}

bool Context::InitFileDropMgr() {
    if (mFileDropMgr) {
        return true;
    }
    mFileDropMgr = std::make_shared<FileDropMgr>();
    if (!mFileDropMgr) {
        SPDLOG_ERROR("Failed to initialize file drop manager");
        return false;
    }
    return true;
}

bool Context::IsSharedInstance() const {
    return mIsShared;
}

// Like the other getters that return a shared pointer, this gives null until the matching Init
// step has run or a part was borrowed. The caller's copy keeps the part alive after the context
// has released it.
std::shared_ptr<spdlog::logger> Context::GetLogger() {
    return mLogger;
}

std::shared_ptr<Config> Context::GetConfig() {
    return mConfig;
}

std::shared_ptr<ConsoleVariable> Context::GetConsoleVariables() {
    return mConsoleVariables;
}

// Avoids the cost of counting a reference, so the pointer is valid only while this context or
// someone else holds the store. Use it at once and do not keep it.
ConsoleVariable* Context::GetRawConsoleVariables() {
    return mConsoleVariables.get();
}

std::shared_ptr<ResourceManager> Context::GetResourceManager() {
    return mResourceManager;
}

std::shared_ptr<ControlDeck> Context::GetControlDeck() {
    return mControlDeck;
}

std::shared_ptr<CrashHandler> Context::GetCrashHandler() {
    return mCrashHandler;
}

std::shared_ptr<Window> Context::GetWindow() {
    return mWindow;
}

std::shared_ptr<Console> Context::GetConsole() {
    return mConsole;
}

std::shared_ptr<Audio> Context::GetAudio() {
    return mAudio;
}

std::shared_ptr<FileDropMgr> Context::GetFileDropMgr() {
    return mFileDropMgr;
}

std::shared_ptr<EventSystem> Context::GetEventSystem() {
    return mEventSystem;
}

std::string Context::GetName() {
    return mName;
}

std::string Context::GetShortName() {
    return mShortName;
}

} // namespace Vorn
