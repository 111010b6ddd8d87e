/*
 * Runs one sample game engine for a host: start-up, frames, suspending, resuming and shutdown,
 * plus a ROM extraction that needs none of these. Init comes first, since it stores the host's
 * services table and creates or shares the runtime context that the rest works on. RunFrame then
 * waits for the retrace, reads input, moves the player, plays sound and paints, and its result
 * tells the host whether a transfer was asked for. A transfer record carries a running count to
 * the other engine, whose Resume reads it and updates the shared save. Two file-level pointers
 * name the engine that a crash report describes.
 */
#include "SampleEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <SDL2/SDL.h>
#include <spdlog/logger.h>

#include "SampleMenuBar.h"
#include "SampleWindows.h"
#include "TvRelayApi.h"
#include "vorn/AbiId.gen.h"
#include "vorn/Context.h"
#include "vorn/audio/Audio.h"
#include "vorn/bridge/CrashHandlerBridge.h"
#include "vorn/bridge/LogBridge.h"
#include "vorn/config/Config.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/debug/Console.h"
#include "vorn/events/EventSystem.h"
#include "vorn/fast/Fast3dWindow.h"
#include "vorn/fast/resource/DisplayList.h"
#include "vorn/fast/resource/DisplayListXML.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/fast/resource/Vertex.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/window/gui/ConsoleWindow.h"
#include "vorn/window/gui/Gui.h"
#include "SampleResourceTypes.h"

// A macro, so that the logged file and line are the caller's and not those of Log.
#define SAMPLE_LOG(level, ...) Log(__FILE__, __LINE__, level, __VA_ARGS__)

namespace Sample {

namespace {

// The engine's own data (what its extractor wrote, then its scene archive
// "<key>.k2a"), then the runtime's shader archive f3d.k2a; the build places
// both archives beside the programs.
std::vector<std::string> SampleArchivePaths(const EngineDescription& description) {
    std::vector<std::string> paths = {description.mDataFolder};
    for (const std::string& name : {std::string(description.mKey) + ".k2a", std::string("f3d.k2a")}) {
        const std::string path = Vorn::Context::LocateFileAcrossAppDirs(name);
        std::error_code error;
        // The overload with an error code gives false for a path it cannot examine instead of
        // throwing, so a missing archive is left out of the list and the start goes on.
        if (std::filesystem::is_regular_file(path, error)) {
            paths.push_back(path);
        }
    }
    return paths;
}

// The resource types of the engines' archives.
constexpr uint32_t kTextureType = SampleResourceTypes::kTexture;
constexpr uint32_t kVertexType = SampleResourceTypes::kVertex;
// One type per kind of resource, whether stored as binary or as XML.
constexpr uint32_t kDisplayListType = SampleResourceTypes::kDisplayList;
// The backend pair that shows pixels here: OpenGL on an SDL2 window.
constexpr int32_t kOpenGlBackend = 2;

// The runtime's log levels (the logging library's numbers).
constexpr int kRuntimeInfo = 2;
constexpr int kRuntimeWarning = 3;
constexpr int kRuntimeError = 4;

constexpr int32_t kNoBlock = 0;
constexpr OSPri kViManagerPriority = 254;
// The retrace timer ticks every 16 ms; a frame never waits much longer for it.
constexpr int kRetraceWaitLimitMs = 50;
// WaitForRetrace takes whatever message arrives and does not compare it with this value; only the
// arrival counts.
const OSMesg kRetraceMessage = reinterpret_cast<OSMesg>(static_cast<uintptr_t>(0x5652)); // "VR"

constexpr uint32_t kButtonStart = 0x1000;
constexpr int32_t kDefaultStripes = 8;
constexpr int32_t kMaxStripes = 64;
// Paint's progress runs from 1/120 at frame 0 to 120/120 at frame 119, then starts over at frame
// 120.
constexpr uint64_t kProgressFrames = 120;

// A crash report holds at most this many characters and its NUL.
constexpr uint64_t kCrashReportLimit = Vorn::CrashHandler::TextCapacity - 1;
constexpr const char* kStripesVariable = "gSample.Stripes";
constexpr const char* kVisitsVariable = "gSample.Visits";

// Values read from transfer records and shared saves come through here too, so an unknown kind
// still has to give printable text.
const char* KindName(TvEngineKind kind) {
    switch (kind) {
    case TvEngineKindKelv:
        return "kelv";
    case TvEngineKindDorr:
        return "dorr";
    default:
        return "none";
    }
}

// What listeners of "Sample.Resumed" receive.
struct ResumedEvent : IEvent {
    // Borrowed from the engine's description. The event itself lives on Resume's stack, so a
    // listener that wants to keep something has to copy it.
    const char* mDisplayName;
    uint32_t mResumes;
    bool mWithTransfer;
};

// The cast holds because Resume passes a ResumedEvent under this event's id; anything else that
// calls the event must pass the same type.
void OnResumed(IEvent* event) {
    const auto* resumed = static_cast<const ResumedEvent*>(event);
    qnzprintf(__FILE__, __LINE__, kRuntimeInfo, "%s resumed (resume %u of this run, %s)", resumed->mDisplayName,
              resumed->mResumes, resumed->mWithTransfer ? "by a transfer" : "by a switch");
}

// Unset, unreadable, zero and negative settings all become 0, which the caller takes as "off":
// "2.5" gives 2.5, while "abc" and "-1" give 0.
double ReadSecondsKnob(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr) {
        return 0;
    }
    const double value = std::strtod(text, nullptr);
    return value > 0 ? value : 0;
}

// The engine whose state a crash report shows: the one that became active last.
const SampleEngine* sCrashReporter = nullptr;
// AppendCrashState tests only the engine pointer before it uses both, so the two must be set
// together, as ReportCrashes does.
const EngineDescription* sCrashReporterDescription = nullptr;

// Anything that is not positive becomes 0, which the transfer limit takes as "no limit". Text
// after the digits is ignored: "3x" gives 3.
uint32_t ReadCountKnob(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr) {
        return 0;
    }
    const long value = std::strtol(text, nullptr, 10);
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

// Writes the lowest byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
// Transfer records and shared saves are read back with GetU32, so both functions must keep this
// order.
void PutU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The bytes are widened before they are shifted; as plain ints, a top byte of 0x80 or more would
// be shifted into the sign bit.
uint32_t GetU32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// The low half goes first, so the eight bytes together are little-endian as well.
void PutU64(uint8_t* at, uint64_t value) {
    PutU32(at, static_cast<uint32_t>(value));
    PutU32(at + 4, static_cast<uint32_t>(value >> 32));
}

// Writes a file of the extraction, replacing its content: only a regular file
// or a new one, so a FIFO or a device at the name is refused at once, never
// waited on (the open does not block, and the truncation follows the check).
bool WriteExtractedFile(const std::filesystem::path& path, const std::function<bool(int)>& write, std::string& error) {
    // A FIFO without a reader makes this open fail at once. With a reader the open succeeds, and
    // the check for a regular file below turns it away.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat status {};
    bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    error = ok ? "" : "not a regular file";
    // The order matters: old content is cut only once the file has proved to be regular, and
    // clearing the status flags takes O_NONBLOCK away before the writer runs. The first step that
    // fails skips the rest.
    if (ok && (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0 || !write(fd))) {
        error = std::strerror(errno);
        ok = false;
    }
    // Closing can report a write error that came late, so it counts as a failure too. An earlier
    // reason is kept and not overwritten.
    if (::close(fd) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    return ok;
}

// A write may take fewer bytes than it was offered, so the loop goes on with the rest: if 60 of
// 100 bytes are taken, the next round offers 40. A result of 0 ends it as a failure, since
// repeating it might never finish.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        // A signal interrupted the call before it wrote anything; the same bytes are offered
        // again.
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

} // namespace

SampleEngine::SampleEngine(const EngineDescription& description)
    : mDescription(description), mScene(description), mSound(description.mTuneHz) {
    mAbi.size = sizeof(TvEngineAbi);
    mAbi.api_version = TV_ENGINE_API_VERSION;
    mAbi.kind = description.mKind;
    mAbi.display_name = description.mDisplayName;
    mAbi.runtime_abi_id = QNZ_ABI_ID;
}

// Points into this object, and the display name in the table is borrowed from the description, so
// both must outlive the host's use of it.
const TvEngineAbi* SampleEngine::GetAbi() {
    return &mAbi;
}

// Returns 0 when frames can run and 1 otherwise. The services table is stored first because Log
// reaches the host through it, and the context comes before everything that registers with it.
// When creating the context fails, mContext is still left for Shutdown to tear down.
int SampleEngine::Init(const TvHostServices* services, int argc, char** argv) {
    if (services == nullptr || services->size < sizeof(TvHostServices)) {
        // Nothing to log through yet: no runtime, no host log.
        std::fprintf(stderr, "%s: the host's services table is missing or too short\n", mDescription.mKey);
        return 1;
    }
    mServices = services;
    mMuted = services->muted != 0;
    ReadTransferKnobs();

    // The data folder is the engine's resource archive: a plain folder that
    // an extractor fills.
    std::error_code error;
    // Made before the context starts, because this folder is the first entry in the list of
    // archives the context opens.
    std::filesystem::create_directories(mDescription.mDataFolder, error);

    // A null first context means that this engine starts first and must create the window and
    // control deck that a later engine shares.
    const bool first = services->first_context == nullptr;
    if (!(first ? CreateFirstContext() : CreateSharedContext(services->first_context))) {
        return 1;
    }
    // Active until the host says otherwise.
    mActive = true;
    mActiveSince = std::chrono::steady_clock::now();
    // The runtime writes only warnings and worse until an engine asks for more.
    if (const auto logger = mContext->GetLogger()) {
        logger->set_level(spdlog::level::info);
    }
    LogResourceTypes();
    RegisterVariables();
    RegisterCommands();
    RegisterEvents();
    ReportCrashes();
    // Creates the message queue that osContInit and the input receive below, so it has to run
    // before them.
    StartRetrace();
    // SDL keeps the bare pointer to this engine. Shutdown has to remove the watch with the same
    // function and pointer before the engine goes away.
    SDL_AddEventWatch(&SampleEngine::WatchEvents, this);
    mWatchingEvents = true;
    if (osContInit(&mRetraceQueue, &mControllerBits, mControllerStatus) != 0) {
        SAMPLE_LOG(Level::Warning, "no controllers: the runtime has no control deck");
    }
    mInput.Init(&mRetraceQueue);
    // Only the first engine starts its hook, yet RunFrame and Shutdown call Step and Stop in
    // either engine, so both calls must accept a hook that was not started.
    if (first) {
        mPadHook.Start([this](bool warning, const std::string& line) {
            SAMPLE_LOG(warning ? Level::Warning : Level::Info, "%s", line.c_str());
        });
    }

    SAMPLE_LOG(Level::Info, "%s ready: %s runtime context, started as %s, sound %s", mDescription.mDisplayName,
               first ? "its own" : "a shared", argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0] : "?",
               SoundState());
    if (mTransferSeconds > 0) {
        const std::string limit = mTransferLimit > 0 ? ", up to transfer " + std::to_string(mTransferLimit) : "";
        SAMPLE_LOG(Level::Info, "asks for a transfer after %.1f s of play%s", mTransferSeconds, limit.c_str());
    }
    // Gives no result on purpose of the flow: without a relay the engine plays offline and Init
    // still succeeds.
    ConnectRelay();
    return 0;
}

bool SampleEngine::CreateFirstContext() {
    // The window and the control deck read this engine's settings and console
    // variables when they are built, so the context and those two parts come
    // first; the rest of the start-up then takes the window and the deck.
    mContext = Vorn::Context::CreateUninitializedInstance(mDescription.mDisplayName, mDescription.mShortName,
                                                          mDescription.mSettingsFile);
    // Stops at the first part that fails. The flag then skips both the backend defaults and the
    // context's own Init below.
    const bool settingsReady = mContext->InitLogging(spdlog::level::debug, spdlog::level::warn) &&
                               mContext->InitConfiguration() && mContext->InitConsoleVariables();
    if (const auto config = settingsReady ? mContext->GetConfig() : nullptr;
        config && !config->Contains("Window.Backend.Id")) {
        // The samples draw through OpenGL on an SDL2 window unless the
        // settings file says otherwise.
        config->SetInt("Window.Backend.Id", kOpenGlBackend);
        config->SetString("Window.Backend.Name", "OpenGL");
    }
    mWindow = std::make_shared<Fast::Fast3dWindow>();
    auto controlDeck = std::make_shared<QNZ::ControlDeck>();
    if (!settingsReady ||
        !mContext->Init(SampleArchivePaths(mDescription), {}, 1, Vorn::AudioSettings{}, mWindow, controlDeck)) {
        mContext = nullptr;
    }
    if (mContext == nullptr) {
        // Logging works here although mContext is null, because Log uses the runtime's logging
        // call and the host's table, not this pointer.
        SAMPLE_LOG(Level::Error, "the runtime did not start (see logs/%s.log)", mDescription.mDisplayName);
        // The half-started context stays active; Shutdown still tears it
        // down, so that its log reaches the file.
        mContext = Vorn::Context::GetRawInstance();
        mWindow = nullptr;
        return false;
    }
    // The window names why it did not start: no display (SDL's unseen
    // fallback drivers included), no shader templates, ...
    if (!mWindow->IsRunning()) {
        SAMPLE_LOG(Level::Error, "no game window: %s", mWindow->GetInitFailure().c_str());
        return false;
    }
    RegisterResourceReaders();
    ShowMenuBar();
    return true;
}

bool SampleEngine::CreateSharedContext(void* firstContext) {
    // The first engine's context takes care of the logger, window, audio,
    // control deck and crash handler; this one builds the rest for itself.
    mContext =
        Vorn::Context::CreateSharedInstance(mDescription.mDisplayName, mDescription.mShortName,
                                            mDescription.mSettingsFile, static_cast<Vorn::Context*>(firstContext));
    if (!mContext->Init(SampleArchivePaths(mDescription), {}, 1, Vorn::AudioSettings{}, nullptr, nullptr)) {
        SAMPLE_LOG(Level::Error, "the shared runtime context did not start (see the runtime log)");
        return false;
    }
    // The cast gives null when the shared window is of another type, which is then handled like a
    // missing window.
    mWindow = std::dynamic_pointer_cast<Fast::Fast3dWindow>(mContext->GetWindow());
    if (!mWindow || !mWindow->IsRunning()) {
        SAMPLE_LOG(Level::Error, "the first engine left no game window to share");
        return false;
    }
    RegisterResourceReaders();
    return true;
}

void SampleEngine::RegisterResourceReaders() {
    const auto resources = mContext->GetResourceManager();
    const auto loader = resources ? resources->GetResourceLoader() : nullptr;
    if (!loader) {
        SAMPLE_LOG(Level::Warning, "the runtime has no resource loader; the scene draws without its archive");
        return;
    }
    // The second argument tells binary readers (0) from XML readers (1). Display lists get both,
    // under one type, so the archive may store them either way.
    loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryDisplayListV0>(), 0, "DisplayList",
                                    kDisplayListType, 0);
    loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryXMLDisplayListV0>(), 1, "DisplayList",
                                    kDisplayListType, 0);
    loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryXMLVertexV0>(), 1, "Vertex", kVertexType, 0);
    loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryTextureV0>(), 0, "Texture",
                                    kTextureType, 0);
}

// One line naming every type the loader reads, the runtime's and the
// engine's, each as NAME:FORMAT:CODE:VERSION (the code in hexadecimal).
void SampleEngine::LogResourceTypes() {
    const auto resources = mContext->GetResourceManager();
    const auto loader = resources ? resources->GetResourceLoader() : nullptr;
    if (!loader) {
        return;
    }
    std::string types;
    for (const Vorn::ResourceLoader::RegisteredType& type : loader->GetRegisteredTypes()) {
        // An entry longer than 127 characters is cut here and still ends in a NUL. The joined line
        // has no limit of its own until Log cuts it at 1023 characters.
        char text[128];
        std::snprintf(text, sizeof(text), "%s%s:%u:%08X:%u", types.empty() ? "" : ", ", type.Name.c_str(), type.Format,
                      type.Type, type.Version);
        types += text;
    }
    SAMPLE_LOG(Level::Info, "the resource loader reads %s", types.c_str());
}

// Both engines draw in the same window and so in the same GUI. Resume calls this again to put the
// bar of the engine that takes over in place of the other's; the bar object is built once and
// reused.
void SampleEngine::ShowMenuBar() {
    const auto gui = mWindow ? mWindow->GetGui() : nullptr;
    if (!gui) {
        return;
    }
    if (!mMenuBar) {
        mMenuBar = std::make_shared<SampleMenuBar>(mDescription);
    }
    gui->SetMenuBar(mMenuBar);
    SampleWindows::AddGameWindows(*gui);
}

// SDL calls this as events enter its queue, so it only notes the key, and HandleEvents makes the
// request at its place in the frame. The watch stays installed during a suspend, hence the test of
// mActive. Key repeats are skipped so that holding T counts once. SDL ignores the result of a
// watch.
int SampleEngine::WatchEvents(void* engine, SDL_Event* event) {
    auto* self = static_cast<SampleEngine*>(engine);
    if (self->mActive && event->type == SDL_KEYDOWN && event->key.repeat == 0 &&
        event->key.keysym.scancode == SDL_SCANCODE_T && !self->KeysGoToGui()) {
        self->mTransferKeyPressed = true;
    }
    return 0;
}

bool SampleEngine::KeysGoToGui() const {
    // A T typed into the console's command line is text, not a request: the
    // control deck knows when the GUI holds the keyboard.
    const auto deck = mContext ? mContext->GetControlDeck() : nullptr;
    // Without a control deck the answer is false, and T counts as a request.
    return deck && deck->KeyboardGameInputBlocked();
}

void SampleEngine::RegisterVariables() {
    const auto variables = mContext->GetConsoleVariables();
    // Frames run without the variables too: Paint falls back to kDefaultStripes, and Resume skips
    // its visit count.
    if (!variables) {
        return;
    }
    variables->RegisterInteger(kStripesVariable, kDefaultStripes);
    variables->RegisterInteger(kVisitsVariable, 0);
}

void SampleEngine::RegisterCommands() {
    const auto console = mContext->GetConsole();
    if (!console) {
        SAMPLE_LOG(Level::Warning, "the runtime has no command console; no commands registered");
        return;
    }
    // Both commands hold a bare pointer to this engine, so the engine has to live as long as the
    // console can run them.
    console->AddCommand("sample_status",
                        {[this](std::shared_ptr<Vorn::Console>, std::vector<std::string>, std::string* output) {
                             if (output != nullptr) {
                                 *output = Status();
                             }
                             return 0;
                         },
                         "Shows what the sample engine is doing",
                         {}});
    console->AddCommand("sample_transfer",
                        {[this](std::shared_ptr<Vorn::Console>, std::vector<std::string>, std::string* output) {
                             const bool requested = RequestTransfer("console");
                             if (output != nullptr) {
                                 *output = requested ? "transfer requested" : "no transfer now";
                             }
                             return requested ? 0 : 1;
                         },
                         "Moves the player to the other engine after this frame",
                         {}});
    // Runs during Init, before the input is set up and before the first frame, so Status must not
    // rely on either.
    std::string status;
    console->Run("sample_status", &status);
}

void SampleEngine::RegisterEvents() {
    const auto events = mContext->GetEventSystem();
    if (!events) {
        SAMPLE_LOG(Level::Warning, "the runtime has no event system; no events registered");
        return;
    }
    mResumedEvent = events->RegisterEvent("Sample.Resumed");
    // The listener is a plain function with no engine bound to it, so the event has to carry
    // everything it prints.
    events->RegisterListener(mResumedEvent, &OnResumed, EventPriority::Normal, __FILE__, __LINE__);
}

// Only warns when the timers are missing: WaitForRetrace stops waiting after its limit, so frames
// still run.
void SampleEngine::StartRetrace() {
    if (SDL_InitSubSystem(SDL_INIT_TIMER) < 0) {
        SAMPLE_LOG(Level::Warning, "no SDL timers (%s): frames run unpaced", SDL_GetError());
    }
    osCreateMesgQueue(&mRetraceQueue, mRetraceMessages, static_cast<int32_t>(std::size(mRetraceMessages)));
    osCreateViManager(kViManagerPriority);
    // The queue must exist before it is named here. The 1 asks for a message at every retrace.
    osViSetEvent(&mRetraceQueue, kRetraceMessage, 1);
}

void SampleEngine::ReadTransferKnobs() {
    mTransferSeconds = ReadSecondsKnob("TOLVANE_SAMPLE_TRANSFER_SECONDS");
    mTransferLimit = ReadCountKnob("TOLVANE_SAMPLE_TRANSFER_LIMIT");
}

void SampleEngine::ConnectRelay() {
    const char* target = std::getenv("TOLVANE_SAMPLE_RELAY");
    const TvRelayApi* relay = mServices->relay;
    if (target == nullptr || *target == '\0' || relay == nullptr || relay->connect == nullptr) {
        return;
    }
    const std::string text = target;
    // The last colon splits the text, so a host may contain colons itself: "::1:8000" gives host
    // "::1" and port 8000.
    const size_t colon = text.rfind(':');
    char* end = nullptr;
    const long port = colon == std::string::npos ? 0 : std::strtol(text.c_str() + colon + 1, &end, 10);
    // Refuses a missing colon, an empty host (":80"), text after the digits ("host:80x") and ports
    // outside 1 to 65535. "host:" is caught by the range, since its empty port reads as 0.
    if (colon == 0 || colon == std::string::npos || end == nullptr || *end != '\0' || port <= 0 || port > 65535) {
        SAMPLE_LOG(Level::Warning, "TOLVANE_SAMPLE_RELAY \"%s\" is not HOST:PORT; playing offline", target);
        return;
    }
    const std::string host = text.substr(0, colon);
    // Both engines name the same server and hello: the second only confirms
    // the connection the first asked for.
    static constexpr char kHello[] = "HELLO tolvane-samples";
    // The length leaves out the NUL of the hello. Any result other than 1 means the connection is
    // not used for this address.
    if (relay->connect(relay, host.c_str(), static_cast<uint16_t>(port), kHello, sizeof(kHello) - 1) == 1) {
        SAMPLE_LOG(Level::Info, "playing through the relay server %s:%ld", host.c_str(), port);
    } else {
        SAMPLE_LOG(Level::Warning, "the host's relay connection serves another server; %s:%ld not used", host.c_str(),
                   port);
    }
}

// Does nothing when there is no relay, so callers need not ask whether the engine plays offline.
void SampleEngine::SendToRelay(const std::string& packet) {
    const TvRelayApi* relay = mServices != nullptr ? mServices->relay : nullptr;
    if (relay != nullptr && relay->send != nullptr) {
        relay->send(relay, packet.data(), static_cast<uint32_t>(packet.size()));
    }
}

// A missing context or window means that start-up failed or Shutdown has run, and gives a fatal
// result. A closed window ends the frame before the player moves or anything is painted, so that
// frame is not counted.
int SampleEngine::RunFrame() {
    if (mContext == nullptr || mWindow == nullptr) {
        return TvFrameResultFatal;
    }
    // Cleared before any of the frame's sources can ask, so a frame sends at most one request.
    mRequestedThisFrame = false;
    WaitForRetrace();

    // Kept now because the read below overwrites the pads.
    const uint32_t previousButtons = mPads[0].button;
    mPadHook.Step();
    osContGetReadData(mPads);
    if (!HandleEvents()) {
        SAMPLE_LOG(Level::Info, "the window was closed after %llu frames", static_cast<unsigned long long>(mFrames));
        return TvFrameResultExited;
    }
    // Only the press counts, not the holding: 0x0000 then 0x1000 asks for a transfer, while 0x1000
    // in both frames does not.
    if ((mPads[0].button & kButtonStart) != 0 && (previousButtons & kButtonStart) == 0) {
        RequestTransfer("Start button");
    }
    MovePlayer();
    MaybeRequestTransfer();

    PlaySound();
    // Repeated every frame because the GUI may not have been there earlier; it returns early once
    // the window is in place.
    mDebugger.Register(mContext);
    Paint();
    mFrames++;
    // Looked at last, so a request made while the frame was painting still ends this frame with a
    // transfer.
    return mRequestedThisFrame ? TvFrameResultTransfer : TvFrameResultContinue;
}

void SampleEngine::WaitForRetrace() {
    OSMesg message = nullptr;
    // Polls without blocking and sleeps 1 ms between tries, so a timer that never ticks slows a
    // frame but cannot hang it. After a frame of 40 ms, two ticks may be queued: the first ends
    // this wait at once and the loop below drops the second.
    for (int waited = 0; waited < kRetraceWaitLimitMs; waited++) {
        if (osRecvMesg(&mRetraceQueue, &message, kNoBlock) == 0) {
            break;
        }
        SDL_Delay(1);
    }
    // Retraces that passed while the frame ran late are not made up for.
    while (osRecvMesg(&mRetraceQueue, nullptr, kNoBlock) == 0) {
    }
}

bool SampleEngine::HandleEvents() {
    // The window hands keys and buttons to the control deck and its GUI, and
    // ends its run on a close or quit; the watch sees T go by.
    mWindow->HandleEvents();
    // Tested after the window has handled its events, since that is when SDL runs the watch that
    // sets this flag. If key and menu both ask in one frame, RequestTransfer refuses the second.
    if (mTransferKeyPressed) {
        mTransferKeyPressed = false;
        RequestTransfer("key T");
    }
    if (mMenuBar && mMenuBar->TakeTransferRequest()) {
        RequestTransfer("menu");
    }
    return mWindow->IsRunning();
}

// The edge count is read before and after the update. A difference means that this frame brought a
// new bump, and only then is a line logged.
void SampleEngine::MovePlayer() {
    const uint32_t bumps = mInput.Bumps();
    mInput.Update(mPads[0], mPlayer);
    if (mInput.Bumps() != bumps) {
        SAMPLE_LOG(Level::Info, "the player ran into the %s edge (%s); the pad rumbles", mInput.LastEdge(),
                   SampleInput::Describe(mPlayer).c_str());
    }
}

void SampleEngine::MaybeRequestTransfer() {
    if (mTransferSeconds <= 0 || mRequestedThisActivation) {
        return;
    }
    // Compares the count that came with the last transfer, not this engine's own requests. With a
    // limit of 4, an engine that arrived by transfer 3 still asks for transfer 4, and the one that
    // arrives by transfer 4 stays.
    if (mTransferLimit > 0 && mHop >= mTransferLimit) {
        return;
    }
    // Resume restarts this clock, so time spent suspended does not count. The steady clock is not
    // moved by changes to the system time.
    const std::chrono::duration<double> active = std::chrono::steady_clock::now() - mActiveSince;
    if (active.count() >= mTransferSeconds) {
        RequestTransfer("timer");
    }
}

// The key, the Start button, the menu, the timer and the console all end up here. False means that
// nothing was sent, because the engine is suspended or has already asked in this frame.
bool SampleEngine::RequestTransfer(const char* reason) {
    // One request per frame; the host keeps only the first anyway.
    if (!mActive || mRequestedThisFrame) {
        return false;
    }
    // Starts out as all zeros, so fields not set below hold 0. The size tells the reader how much
    // of the record is filled.
    TvTransferRequest request{};
    request.size = sizeof(request);
    request.from = mDescription.mKind;
    request.to = mDescription.mOtherKind;
    request.entrance = mDescription.mEntrance;
    request.flags = 0;
    request.file_slot = 0;
    std::snprintf(request.file_name, sizeof(request.file_name), "SAMPLE");
    request.age = 0;
    request.form = 0;
    const uint32_t hop = mHop + 1;
    // The count takes the first four bytes and the tag follows it. ArriveWith reads the count only
    // behind a matching tag, so the two positions must agree there.
    PutU32(request.engine_defined_60, hop);
    std::memcpy(request.engine_defined_60 + 4, kRequestTag, sizeof(kRequestTag));

    SAMPLE_LOG(Level::Info, "asking for transfer %u to %s (%s): entrance 0x%X, save slot %d", hop, KindName(request.to),
               reason, request.entrance, request.file_slot);
    mServices->request_transfer(mServices->host, &request);
    mRequestedThisFrame = true;
    // Stays set until the next Resume, so the timer asks once per activation. The other sources
    // look only at the flag for the frame and may ask again later.
    mRequestedThisActivation = true;
    mTransfersRequested++;
    return true;
}

// Clearing mActive stops requests and the watch for T. The runtime's active context is left as it
// is; the engine that resumes sets its own.
void SampleEngine::Suspend() {
    if (mContext == nullptr) {
        return;
    }
    mActive = false;
    // A rumble must not outlast the engine's turn.
    mInput.Stop();
    qnzprintf(__FILE__, __LINE__, kRuntimeInfo, "%s suspended after %llu frames", mDescription.mDisplayName,
              static_cast<unsigned long long>(mFrames));
}

// The host passes null for a plain switch without a transfer. This engine's context is made active
// first, so that the steps after it work on the right one.
void SampleEngine::Resume(const TvTransferRequest* request) {
    if (mContext == nullptr) {
        return;
    }
    Vorn::Context::SetActiveInstance(mContext);
    ReportCrashes();
    ShowMenuBar();
    // Drops a T that was noted before the suspend but not yet handled; otherwise the first frame
    // would ask to leave again.
    mTransferKeyPressed = false;
    // The retrace event is one for the whole process: it now paces this engine.
    osViSetEvent(&mRetraceQueue, kRetraceMessage, 1);
    // Ticks left in the queue from the last activation would let the first frame start without
    // waiting.
    while (osRecvMesg(&mRetraceQueue, nullptr, kNoBlock) == 0) {
    }
    mActive = true;
    mActiveSince = std::chrono::steady_clock::now();
    mRequestedThisActivation = false;
    mResumes++;
    if (const auto variables = mContext->GetConsoleVariables()) {
        variables->SetInteger(kVisitsVariable, variables->GetInteger(kVisitsVariable, 0) + 1);
    }

    if (request != nullptr) {
        // The host's records are whole, but read no further than the writer filled.
        TvTransferRequest copy{};
        // The smaller of the two sizes bounds the copy. With a short record, the fields beyond its
        // end stay zero.
        std::memcpy(&copy, request, std::min<size_t>(request->size, sizeof(copy)));
        // The name is printed as text later, so it needs an end even when the writer filled the
        // whole field.
        copy.file_name[sizeof(copy.file_name) - 1] = '\0';
        // A record that ends before the file name is taken to name no slot. Zero would point to a
        // slot that is in use, while -1 makes ArriveWith leave out the commit.
        if (request->size < offsetof(TvTransferRequest, file_name)) {
            copy.file_slot = -1;
        }
        if (copy.entrance == kBouncedEntrance) {
            // A bounced copy names the engine it could not reach as its source.
            SAMPLE_LOG(Level::Warning,
                       "transfer to %s came back: that engine is not running or already active; "
                       "timed transfers stop",
                       KindName(copy.from));
            // Turns the timer off for the rest of the run; otherwise it would ask again after
            // every bounce. ArriveWith is skipped as well, so the shared save and the count stay
            // unchanged.
            mTransferSeconds = 0;
        } else {
            ArriveWith(copy);
        }
    }

    if (const auto events = mContext->GetEventSystem(); events && mResumedEvent >= 0) {
        ResumedEvent event;
        event.mDisplayName = mDescription.mDisplayName;
        event.mResumes = mResumes;
        event.mWithTransfer = request != nullptr;
        events->CallEvent(mResumedEvent, &event, __FILE__, __LINE__, __func__);
    }
}

void SampleEngine::ReportCrashes() {
    // The crash handler keeps one callback for the process: the active engine's.
    sCrashReporter = this;
    sCrashReporterDescription = &mDescription;
    CrashHandlerRegisterCallback(&SampleEngine::AppendCrashState);
}

// The callback is given no engine, so the state comes from the static pointers. A report that is
// already full is left alone.
void SampleEngine::AppendCrashState(char* buffer, uint64_t* length) {
    const SampleEngine* engine = sCrashReporter;
    if (engine == nullptr || buffer == nullptr || length == nullptr || *length >= kCrashReportLimit) {
        return;
    }
    // No allocation here: the process is crashing.
    const int written =
        std::snprintf(buffer + *length, kCrashReportLimit - *length,
                      "%s (%s): %llu frames, %s, last transfer %u, transfers asked for: %u\n",
                      sCrashReporterDescription->mDisplayName, sCrashReporterDescription->mKey,
                      static_cast<unsigned long long>(engine->mFrames), engine->mActive ? "active" : "suspended",
                      engine->mHop, engine->mTransfersRequested);
    // snprintf returns the length it wanted, not what it wrote. If 10 characters of room remain,
    // it writes at most 9 and a NUL, and the minimum adds at most 9, so the length stops at the
    // NUL.
    if (written > 0) {
        *length += std::min<uint64_t>(static_cast<uint64_t>(written), kCrashReportLimit - 1 - *length);
    }
}

void SampleEngine::ArriveWith(const TvTransferRequest& request) {
    uint32_t hop = 0;
    // Without the tag these bytes may mean something else, so the count falls back to 0, and the
    // timer's limit counts from there.
    if (std::memcmp(request.engine_defined_60 + 4, kRequestTag, sizeof(kRequestTag)) == 0) {
        hop = GetU32(request.engine_defined_60);
    }
    mHop = hop;
    SAMPLE_LOG(Level::Info, "arrived from %s at entrance 0x%X with save slot %d (\"%s\"), transfer %u",
               KindName(request.from), request.entrance, request.file_slot, request.file_name, hop);

    TvSharedSave* save = mServices->get_shared_save(mServices->host, request.file_slot);
    if (save == nullptr) {
        SAMPLE_LOG(Level::Error, "the host gave no shared save for slot %d", request.file_slot);
        return;
    }
    // Has to come before any access to the payload, because the offsets below hold only for this
    // kind, version and size of save.
    if (std::memcmp(save->magic, kSharedSaveMagic, sizeof(save->magic)) != 0 || save->version != kSharedSaveVersion ||
        save->size != kSharedSaveSize) {
        SAMPLE_LOG(Level::Warning, "shared save slot %d is of a kind this engine does not know; left alone",
                   request.file_slot);
        return;
    }
    // The payload holds one part per engine kind, counted from 1: kind 1 starts at offset 0 and
    // kind 2 at kSavePartSize. The description must therefore name a real kind for both engines.
    const int otherPart = (mDescription.mOtherKind - 1) * static_cast<int>(kSavePartSize);
    const uint32_t otherArrivals = GetU32(save->payload + otherPart + 4);
    SAMPLE_LOG(Level::Info, "shared save slot %d: generation %u, last written by %s; arrivals of %s there: %u",
               request.file_slot, save->generation, KindName(save->last_writer), KindName(mDescription.mOtherKind),
               otherArrivals);

    uint8_t* part = save->payload + (mDescription.mKind - 1) * kSavePartSize;
    // Read before the part is wiped below; the other way round, the count would start at 1 on each
    // arrival.
    const uint32_t arrivals = GetU32(part + 4) + 1;
    std::memset(part, 0, kSavePartSize);
    // Takes exactly four characters, so the key must have that many; "kelv" is stored as "KELV".
    for (int i = 0; i < 4; i++) {
        part[i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(mDescription.mKey[i])));
    }
    // The layout of a part is the key at 0, arrivals at 4, entrance at 8, transfer count at 12 and
    // frames at 16 to 23, so a part needs at least 24 bytes. The other engine reads the arrivals
    // at offset 4 and must agree.
    PutU32(part + 4, arrivals);
    PutU32(part + 8, request.entrance);
    PutU32(part + 12, hop);
    PutU64(part + 16, mFrames);
    save->generation++;
    save->last_writer = mDescription.mKind;
    // All changes were made in place in the host's save, so the commit comes last. Without a valid
    // slot they are not committed.
    if (request.file_slot >= 0) {
        mServices->commit_shared_save(mServices->host, request.file_slot);
    }
    char packet[96];
    std::snprintf(packet, sizeof(packet), "ARRIVED %s from %s entrance 0x%X transfer %u", mDescription.mKey,
                  KindName(request.from), request.entrance, hop);
    SendToRelay(packet);
}

void SampleEngine::Paint() {
    const auto variables = mContext->GetConsoleVariables();
    // The variable can be set to any number, so it is brought into range before the scene sees it:
    // 0 becomes 1 and 500 becomes 64.
    const int32_t count = std::clamp(
        variables ? variables->GetInteger(kStripesVariable, kDefaultStripes) : kDefaultStripes, 1, kMaxStripes);
    // The band fills up every 120 frames: the engine is running.
    const double progress = static_cast<double>(mFrames % kProgressFrames + 1) / kProgressFrames;
    if (mMenuBar) {
        mMenuBar->SetFrames(mFrames);
    }
    if (!mScenePrepared) {
        // Set before the attempt, so a scene with missing parts is reported once and not prepared
        // again in each frame.
        mScenePrepared = true;
        if (!mScene.Prepare(mContext, *mWindow, mPlayer)) {
            SAMPLE_LOG(Level::Warning, "the scene draws without what it misses: %s", mScene.Missing().c_str());
        }
    }
    mScene.Build(count, progress, mPlayer);
    // The list goes to the debugger only after Build has finished it, because a capture copies it
    // as it stands.
    mWindow->DrawAndRunGraphicsCommands(mDebugger.ListToDraw(mScene.List()), {});
}

void SampleEngine::PlaySound() {
    if (mMuted) {
        return;
    }
    // The shared audio plays at the first engine's rate.
    const auto audio = mContext->GetAudio();
    const auto player = audio ? audio->GetAudioPlayer() : nullptr;
    if (player) {
        mSound.Pump(player->GetSampleRate());
    }
}

const char* SampleEngine::SoundState() {
    if (mMuted) {
        return "muted by the host";
    }
    // The runtime plays through the null player when no device opened (its
    // warning says why) or when the settings ask for none; that player
    // still reports itself initialized.
    const auto audio = mContext->GetAudio();
    return !audio || audio->GetCurrentAudioBackend() == Vorn::AudioBackend::NUL ? "off" : "on";
}

std::string SampleEngine::Status() {
    char text[512];
    // Starts as zeros and stays so when there is no relay to fill it in, so the line can be
    // printed either way.
    TvRelayStatus relay{};
    relay.size = sizeof(relay);
    if (mServices != nullptr && mServices->relay != nullptr && mServices->relay->status != nullptr) {
        mServices->relay->status(mServices->relay, &relay);
    }
    const char* sound = SoundState();
    // Frames count as played only where a device plays them.
    const std::string played = std::strcmp(sound, "on") == 0
                                   ? " (" + std::to_string(mSound.FramesPlayed()) + " frames played)"
                                   : std::string();
    std::snprintf(text, sizeof(text),
                  "%s: %s, %llu frames, resumes: %u, transfers asked for: %u, timed transfers %s, sound %s%s, "
                  "relay active engine %s, player at %s, pad %s",
                  mDescription.mDisplayName, mActive ? "active" : "suspended", static_cast<unsigned long long>(mFrames),
                  mResumes, mTransfersRequested, mTransferSeconds > 0 ? "on" : "off", sound, played.c_str(),
                  KindName(static_cast<TvEngineKind>(relay.active_engine)), SampleInput::Describe(mPlayer).c_str(),
                  mInput.Rumbling() ? "rumbling" : "still");
    return text;
}

// Does nothing when there is no context, so a second call is harmless. The context is made active
// first, because DestroyInstance takes no argument. Saving, logging, stopping the rumble and
// removing the watch all come before it, while the context still exists.
void SampleEngine::Shutdown() {
    if (mContext == nullptr) {
        return;
    }
    Vorn::Context::SetActiveInstance(mContext);
    if (const auto variables = mContext->GetConsoleVariables()) {
        variables->Save();
    }
    SAMPLE_LOG(Level::Info, "%s shutting down after %llu frames; transfers asked for: %u", mDescription.mDisplayName,
               static_cast<unsigned long long>(mFrames), mTransfersRequested);
    SAMPLE_LOG(Level::Info, "the player stands at %s; edges run into: %u", SampleInput::Describe(mPlayer).c_str(),
               mInput.Bumps());
    mInput.Stop();
    mPadHook.Stop();
    if (mWatchingEvents) {
        SDL_DelEventWatch(&SampleEngine::WatchEvents, this);
        mWatchingEvents = false;
    }
    // Saves the settings and flushes the log; the window goes with the last
    // context that holds it.
    Vorn::Context::DestroyInstance();
    // A plain pointer, so it has to be cleared by hand. RunFrame, Suspend, Resume and Shutdown all
    // test it to see whether there is still a runtime to work on.
    mContext = nullptr;
    mWindow = nullptr;
    mMenuBar = nullptr;
}

// Untyped, in the form in which Init receives the first engine's context and casts it back. Null
// after Shutdown.
void* SampleEngine::GetContext() {
    return mContext;
}

// Returns 0 on success and -1 on failure, and uses neither the context nor the window. A failure
// does not remove what was already written.
int SampleEngine::ExtractRom(const char* source, const char* destination, uint64_t value, void* pointer) {
    // The sample "extraction": the ROM is copied into a folder archive with a
    // version file naming the game version (`value`); `pointer`, when given,
    // is a uint64_t that receives the number of bytes copied.
    if (source == nullptr || destination == nullptr) {
        return -1;
    }
    std::error_code error;
    const std::filesystem::path folder(destination);
    std::filesystem::create_directories(folder, error);
    std::ifstream in(source, std::ios::binary);
    if (error || !in) {
        SAMPLE_LOG(Level::Error, "cannot extract %s into %s: %s", source, destination,
                   error ? error.message().c_str() : "the ROM cannot be read");
        return -1;
    }
    uint64_t copied = 0;
    std::string reason;
    const bool romWritten = WriteExtractedFile(
        folder / "rom.bin",
        [&](int fd) {
            char buffer[64 * 1024];
            // The last block is usually short: read then reports failure, yet gcount still holds
            // its bytes. A ROM of 100000 bytes comes as 65536 and 34464, and the next try yields 0
            // and ends the loop.
            while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
                if (!WriteAll(fd, buffer, static_cast<size_t>(in.gcount()))) {
                    return false;
                }
                copied += static_cast<uint64_t>(in.gcount());
            }
            // The loop also ends on a read error; only reaching the end of the file counts as a
            // full copy.
            return in.eof();
        },
        reason);
    if (!romWritten) {
        SAMPLE_LOG(Level::Error, "cannot extract %s into %s: %s/rom.bin: %s", source, destination, destination,
                   reason.c_str());
        return -1;
    }
    uint8_t version[5] = {0}; // little-endian, then the game version
    // Only the low 32 bits of the value fit: 0x01020304 gives the file 00 04 03 02 01. It is
    // written after the ROM, so a failed copy leaves no new version file behind.
    PutU32(version + 1, static_cast<uint32_t>(value));
    if (!WriteExtractedFile(
            folder / "version",
            [&](int fd) { return WriteAll(fd, reinterpret_cast<const char*>(version), sizeof(version)); }, reason)) {
        SAMPLE_LOG(Level::Error, "cannot write the version file into %s: %s", destination, reason.c_str());
        return -1;
    }
    // Filled in on success alone; after a failure the caller's variable keeps its value.
    if (pointer != nullptr) {
        *static_cast<uint64_t*>(pointer) = copied;
    }
    SAMPLE_LOG(Level::Info, "extracted %s into %s (%llu bytes, game version %u)", source, destination,
               static_cast<unsigned long long>(copied), static_cast<uint32_t>(value));
    return 0;
}

// Formats the text once and sends it to the runtime's log, then to the host's if Init has stored a
// table with one. Text beyond 1023 characters is cut.
void SampleEngine::Log(const char* file, int line, Level level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);

    const int runtimeLevel = level == Level::Error     ? kRuntimeError
                             : level == Level::Warning ? kRuntimeWarning
                                                       : kRuntimeInfo;
    qnzlog(file, line, runtimeLevel, text);
    if (mServices != nullptr && mServices->log != nullptr) {
        // Holds the longest text of 1023 characters, the separator and the NUL, which leaves 74
        // characters for the key.
        char hostLine[1100];
        std::snprintf(hostLine, sizeof(hostLine), "%s: %s", mDescription.mKey, text);
        // The host gets the engine's own level number, while the runtime got the one translated
        // above.
        mServices->log(mServices->host, static_cast<int>(level), hostLine);
    }
}

} // namespace Sample
