#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <spdlog/common.h>

#include "vorn/Export.h"
#include "vorn/audio/Audio.h"

namespace spdlog {
class logger;
namespace details {
class thread_pool;
}
} // namespace spdlog

namespace Vorn {

class Config;
class ConsoleVariable;
class ResourceManager;
class ControlDeck;
class CrashHandler;
class Window;
class Console;
class FileDropMgr;
class EventSystem;

// The root object of one engine's runtime: it owns the engine's parts and
// brings them up in a fixed order. Every context sits in one process-wide
// list; one of them is the active context, through which every part of the
// runtime reaches the others. A shared instance takes over the first
// context's logger, window, audio, control deck and crash handler, and builds
// the rest for itself.
class QNZ_API Context {
public:
    // The active context, or null. Safe to call from any thread.
    static Context* GetRawInstance();
    // With a context already active, returns it and does nothing else.
    // Otherwise adds a context, makes it active and runs Init; null when a
    // step fails (the context then stays in the list and active).
    static Context* CreateInstance(const std::string& name, const std::string& shortName,
                                   const std::string& configFilePath, const std::vector<std::string>& archivePaths = {},
                                   const std::unordered_set<uint32_t>& validHashes = {},
                                   uint32_t reservedThreadCount = 1, AudioSettings audioSettings = {},
                                   std::shared_ptr<Window> window = nullptr,
                                   std::shared_ptr<ControlDeck> controlDeck = nullptr);
    // A new active context that shares `base`'s logger, window, audio, control
    // deck and crash handler; Init is left to the engine. With a null base it
    // behaves as CreateUninitializedInstance.
    static Context* CreateSharedInstance(const std::string& name, const std::string& shortName,
                                         const std::string& configFilePath, Context* base);
    // With a context already active, returns it. Otherwise adds a context
    // without running any start-up step and makes it active.
    static Context* CreateUninitializedInstance(const std::string& name, const std::string& shortName,
                                                const std::string& configFilePath);
    // Removes and destroys the active context; the first context left (if
    // any) becomes active.
    static void DestroyInstance();
    // Makes a context active (null leaves none); its logger becomes the
    // default logger and its window becomes current.
    static void SetActiveInstance(Context* context);

    static std::string GetAppBundlePath();
    static std::string GetAppDirectoryPath(std::string appName = "");
    static std::string GetPathRelativeToAppBundle(const std::string& path);
    static std::string GetPathRelativeToAppDirectory(const std::string& path, std::string appName = "");
    // "./" + path when it exists, else the program folder + "/" + path when
    // that exists, else "./" + path.
    static std::string LocateFileAcrossAppDirs(const std::string& path, std::string appName = "");

    Context(std::string name, std::string shortName, std::string configFilePath);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Brings the parts up in order: logging, settings, console variables,
    // resource manager, control deck, crash handler, console, window, audio,
    // event system, file-drop manager. Stops at the first step that fails and
    // leaves the parts made so far in place. Every step leaves a part that
    // already exists alone, so a shared instance builds only its own parts.
    bool Init(const std::vector<std::string>& archivePaths, const std::unordered_set<uint32_t>& validHashes,
              uint32_t reservedThreadCount, AudioSettings audioSettings, std::shared_ptr<Window> window = nullptr,
              std::shared_ptr<ControlDeck> controlDeck = nullptr);
    // The asynchronous logger writing "logs/<name>.log"; `defaultLevel` is
    // the level the logger starts at.
    bool InitLogging(spdlog::level::level_enum unused = spdlog::level::debug,
                     spdlog::level::level_enum defaultLevel = spdlog::level::warn);
    bool InitConfiguration();
    bool InitConsoleVariables();
    // Opens the archives (the settings' main and patches archives when the
    // list is empty). When none could be opened the user is told in a
    // message box and the step fails, unless allowEmpty; the manager stays.
    bool InitResourceManager(const std::vector<std::string>& archivePaths,
                             const std::unordered_set<uint32_t>& validHashes, uint32_t reservedThreadCount,
                             bool allowEmpty = false);
    // Stores the deck (false for none), hands SDL the controller mapping
    // database "gamecontrollerdb.txt" (working folder first, then the
    // program's folder) and starts SDL's game-controller support; SDL's
    // failures are logged and never fail the step.
    bool InitControlDeck(std::shared_ptr<ControlDeck> controlDeck);
    // Installs the process's crash filter through a new crash handler.
    bool InitCrashHandler();
    bool InitConsole();
    // Stores and initialises the window. A shared instance offered a window
    // of its own keeps the window in use, moves the new window's GUI windows
    // into it and keeps the new window alive.
    bool InitWindow(std::shared_ptr<Window> window);
    bool InitAudio(AudioSettings settings);
    bool InitEventSystem();
    bool InitFileDropMgr();

    bool IsSharedInstance() const;
    std::shared_ptr<spdlog::logger> GetLogger();
    std::shared_ptr<Config> GetConfig();
    std::shared_ptr<ConsoleVariable> GetConsoleVariables();
    // The same store without a reference taken, for reads on the hot path.
    ConsoleVariable* GetRawConsoleVariables();
    std::shared_ptr<ResourceManager> GetResourceManager();
    std::shared_ptr<ControlDeck> GetControlDeck();
    std::shared_ptr<CrashHandler> GetCrashHandler();
    std::shared_ptr<Window> GetWindow();
    std::shared_ptr<Console> GetConsole();
    std::shared_ptr<Audio> GetAudio();
    std::shared_ptr<FileDropMgr> GetFileDropMgr();
    std::shared_ptr<EventSystem> GetEventSystem();
    std::string GetName();
    std::string GetShortName();

    // Every context, in creation order.
    static std::vector<std::unique_ptr<Context>> mContexts;
    // The active context; read by every thread that touches the runtime.
    static std::atomic<Context*> mActiveContext;

private:
    void ReleaseLogger();

    bool mIsShared;
    std::shared_ptr<spdlog::logger> mLogger;
    std::shared_ptr<spdlog::details::thread_pool> mLogThreadPool;
    std::shared_ptr<Config> mConfig;
    std::shared_ptr<ConsoleVariable> mConsoleVariables;
    std::shared_ptr<ResourceManager> mResourceManager;
    std::shared_ptr<ControlDeck> mControlDeck;
    std::shared_ptr<CrashHandler> mCrashHandler;
    std::shared_ptr<Window> mWindow;
    std::shared_ptr<Console> mConsole;
    std::shared_ptr<Audio> mAudio;
    std::shared_ptr<FileDropMgr> mFileDropMgr;
    std::shared_ptr<EventSystem> mEventSystem;
    std::string mConfigPath;
    std::string mMainArchivePath;
    std::string mPatchesArchivePath;
    std::string mName;
    std::string mShortName;
};

} // namespace Vorn
