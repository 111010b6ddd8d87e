#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "EngineDescription.h"
#include "PadHook.h"
#include "PlayerState.h"
#include "SampleDebugger.h"
#include "SampleInput.h"
#include "SampleScene.h"
#include "SampleSound.h"
#include "TvEngineApi.h"
#include "TvSharedSave.h"
#include "TvTransferRequest.h"
#include "vorn/n64/Os.h"

union SDL_Event;

namespace Vorn {
class Context;
}
namespace Fast {
class Fast3dWindow;
}

namespace Sample {

class SampleMenuBar;

// What a sample engine writes into its part of a shared save record: the
// payload holds one part per engine kind, 32 bytes each, from byte 0.
// Little-endian: tag ("KELV", "DORR"), arrivals, last entrance, last hop
// (u32 each), frames run by then (u64), 8 bytes of zeros.
inline constexpr size_t kSavePartSize = 32;

// Sample requests carry, in the engine-defined bytes at offset 60, the hop
// number (u32: the how-manieth transfer of the run this is) and the tag "SMPL".
inline constexpr char kRequestTag[4] = {'S', 'M', 'P', 'L'};

// One sample engine: a game port that does no more than a real one needs
// of the runtime and the host. Its runtime context (its own, or shared with
// the first engine's), frames drawn as display lists through the runtime's
// window and its display-list interpreter, a menu bar over them, the
// controller pads, retrace pacing, console commands, console variables, an
// event, and transfers with the shared save record. Every call arrives on
// the host's main thread.
class SampleEngine {
public:
    explicit SampleEngine(const EngineDescription& description);

    const TvEngineAbi* GetAbi();
    int Init(const TvHostServices* services, int argc, char** argv);
    int RunFrame();
    void Suspend();
    void Resume(const TvTransferRequest* request);
    void Shutdown();
    void* GetContext();
    int ExtractRom(const char* source, const char* destination, uint64_t value, void* pointer);

private:
    // Also the host log's levels: 0 plain, 1 warning, 2 error.
    enum class Level { Info, Warning, Error };

    bool CreateFirstContext();
    bool CreateSharedContext(void* firstContext);
    // The display list, vertex and texture readers for this engine's archive.
    void RegisterResourceReaders();
    void LogResourceTypes();
    // The GUI shows the active engine's menu bar.
    void ShowMenuBar();
    // Sees T pressed in the window as SDL queues the key.
    static int WatchEvents(void* engine, SDL_Event* event);
    // True while a GUI window, such as a text field being typed into, holds
    // the keyboard.
    bool KeysGoToGui() const;
    void RegisterCommands();
    void RegisterVariables();
    void RegisterEvents();
    void StartRetrace();
    void ReadTransferKnobs();
    // Plays through the relay server that TOLVANE_SAMPLE_RELAY names
    // (HOST:PORT), over the host's one connection.
    void ConnectRelay();
    // One packet to the relay server; dropped while not connected.
    void SendToRelay(const std::string& packet);

    // Makes this engine's state part of crash reports.
    void ReportCrashes();
    // Adds the engine's state to a crash report; runs on the crashing thread.
    static void AppendCrashState(char* buffer, uint64_t* length);

    void WaitForRetrace();
    bool HandleEvents(); // false when the window was closed
    // Moves the player by this frame's pad; says so when it ran into an edge.
    void MovePlayer();
    void MaybeRequestTransfer();
    bool RequestTransfer(const char* reason);
    void ArriveWith(const TvTransferRequest& request);
    // Tops up the shared audio player's queue with this engine's tune.
    void PlaySound();
    void Paint();
    std::string Status();
    // "muted by the host", "off" (the runtime plays through the null
    // player) or "on": what the ready line and the status say alike.
    const char* SoundState();

    void Log(const char* file, int line, Level level, const char* format, ...) __attribute__((format(printf, 5, 6)));

    const EngineDescription& mDescription;
    TvEngineAbi mAbi{};
    const TvHostServices* mServices = nullptr;
    Vorn::Context* mContext = nullptr;
    // The first engine's window, which a second engine's shared context holds too.
    std::shared_ptr<Fast::Fast3dWindow> mWindow;
    std::shared_ptr<SampleMenuBar> mMenuBar;
    SampleScene mScene;
    bool mScenePrepared = false;
    // Where the player stands; input moves it, the scene draws it there.
    PlayerState mPlayer;
    bool mTransferKeyPressed = false;
    bool mWatchingEvents = false;
    bool mMuted = false; // --muted: the engine plays no sound
    SampleSound mSound;
    SampleDebugger mDebugger;
    bool mActive = false;
    bool mQuitRequested = false;

    OSMesgQueue mRetraceQueue{};
    OSMesg mRetraceMessages[4]{};
    uint8_t mControllerBits = 0; // the control deck keeps its address
    OSContStatus mControllerStatus[4]{};
    OSContPad mPads[4]{};
    SampleInput mInput;
    // The pad test hook; the first engine's only, since the engines share one
    // set of input devices.
    PadHook mPadHook;

    int32_t mResumedEvent = -1;
    uint64_t mFrames = 0;
    uint32_t mResumes = 0;

    // Timed transfers: after mTransferSeconds of being active (0 = never),
    // until a request carries hop number mTransferLimit (0 = no limit).
    double mTransferSeconds = 0;
    uint32_t mTransferLimit = 0;
    uint32_t mHop = 0; // the hop number of the last request seen
    uint32_t mTransfersRequested = 0;
    bool mRequestedThisActivation = false;
    bool mRequestedThisFrame = false;
    std::chrono::steady_clock::time_point mActiveSince;
};

} // namespace Sample
