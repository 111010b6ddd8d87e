// A tolvane plug-in's skeleton: the exports the host looks up, the record it
// checks, and a frame that fills the host's window with one colour (another
// while the pad's A button is held). Built as kelv.so (kind 1) and placed
// beside tolvane; a second one would be dorr.so (kind 2) and start from the
// first one's context.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TvEngineApi.h"
#include "vorn/AbiId.gen.h"
#include "vorn/Context.h"
#include "vorn/audio/AudioSettings.h"
#include "vorn/config/Config.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/fast/F3DGfx.h"
#include "vorn/fast/Fast3dWindow.h"
#include "vorn/n64/Os.h"

#define PORT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The host refuses a plug-in whose runtime_abi_id is not the loaded
// libquenzel's own: QNZ_ABI_ID is the one this plug-in is compiled against.
const TvEngineAbi kAbi = {sizeof(TvEngineAbi), TV_ENGINE_API_VERSION, TvEngineKindKelv, 0, "Port Plugin", QNZ_ABI_ID};

Vorn::Context* gContext = nullptr;
std::shared_ptr<Fast::Fast3dWindow> gWindow;
uint16_t gFramebuffer[320 * 240];
// The pads: osContInit takes a queue of the plug-in's own and keeps a pointer
// to the controller bits, so both outlive the call. A plug-in starts no
// retrace of its own: the window paces its frames, and the retrace event is
// one for the whole process, which another engine may have taken.
OSMesgQueue gPadQueue;
OSMesg gPadMessages[1];
uint8_t gControllerBits = 0;
OSContStatus gControllerStatus[4];

// A failed start tells the host why, in the host's log (level 2: an error),
// and returns non-zero; the host then ends with exit code 3.
int StartFailed(const TvHostServices* services, const std::string& why) {
    services->log(services->host, 2, ("Port Plugin did not start: " + why).c_str());
    return 1;
}

} // namespace

PORT_EXPORT const TvEngineAbi* TvEngine_GetAbi(void) {
    return &kAbi;
}

// 0 when the engine runs. The first engine builds the context as a program
// does; a later one gets services->first_context and calls
// Vorn::Context::CreateSharedInstance instead.
PORT_EXPORT int TvEngine_Init(const TvHostServices* services, int, char**) {
    if (services->first_context != nullptr) {
        return StartFailed(services, "this skeleton is the only engine (start tolvane with --only kelv)");
    }
    gContext = Vorn::Context::CreateUninitializedInstance("Port Plugin", "plugin", "plugin.json");
    if (!gContext->InitLogging() || !gContext->InitConfiguration() || !gContext->InitConsoleVariables()) {
        return StartFailed(services, "its log or settings did not start (see logs/Port Plugin.log)");
    }
    if (auto config = gContext->GetConfig(); !config->Contains("Window.Backend.Id")) {
        config->SetInt("Window.Backend.Id", 2); // OpenGL on an SDL2 window
        config->SetString("Window.Backend.Name", "OpenGL");
    }
    gWindow = std::make_shared<Fast::Fast3dWindow>();
    std::vector<std::string> archives;
    // tolvane runs in its own folder, where f3d.k2a lies beside it.
    if (const std::string path = Vorn::Context::LocateFileAcrossAppDirs("f3d.k2a"); std::filesystem::exists(path)) {
        archives.push_back(path);
    }
    if (!gContext->Init(archives, {}, 1, Vorn::AudioSettings{}, gWindow, std::make_shared<QNZ::ControlDeck>()) ||
        !gWindow->IsRunning()) {
        // The window names why it did not start (no display, no f3d.k2a).
        const std::string why = gWindow->GetInitFailure();
        return StartFailed(services, why.empty() ? "see logs/Port Plugin.log" : why);
    }
    osCreateMesgQueue(&gPadQueue, gPadMessages, 1);
    if (osContInit(&gPadQueue, &gControllerBits, gControllerStatus) != 0) {
        return StartFailed(services, "its controllers did not start (see logs/Port Plugin.log)");
    }
    return 0;
}

// One frame a call: the host paces nothing, the window does.
PORT_EXPORT int TvEngine_RunFrame(void) {
    gWindow->HandleEvents();
    if (!gWindow->IsRunning()) {
        return TvFrameResultExited;
    }
    OSContPad pads[4]{};
    osContGetReadData(pads);
    const uint32_t teal = (0x10 >> 3) << 11 | (0xA0 >> 3) << 6 | (0x98 >> 3) << 1 | 1;  // RGBA5551
    const uint32_t amber = (0xF8 >> 3) << 11 | (0xA0 >> 3) << 6 | (0x10 >> 3) << 1 | 1; // A held
    const uint32_t colour = (pads[0].button & 0x8000) != 0 ? amber : teal;
    Gfx list[] = {
        {uint64_t{0xDD} << 24 | ucode_f3dex2, 0},                                           // G_LOAD_UCODE
        {uint64_t{0xFF} << 24 | 2u << 19 | 319, reinterpret_cast<uintptr_t>(gFramebuffer)}, // colour image
        {uint64_t{0xED} << 24, (320u << 2) << 12 | 240u << 2},                              // scissor
        {uint64_t{0xEF} << 24 | 3u << 20, 0},                                               // fill cycle
        {uint64_t{0xF7} << 24, colour << 16 | colour},                                      // fill colour
        {uint64_t{0xF6} << 24 | (319u << 2) << 12 | 239u << 2, 0},                          // fill rectangle
        {uint64_t{0xDF} << 24, 0},                                                          // end
    };
    gWindow->DrawAndRunGraphicsCommands(list, {});
    return TvFrameResultContinue;
}

// Another engine takes the window until Resume; the active context follows.
PORT_EXPORT void TvEngine_Suspend(void) {}

PORT_EXPORT void TvEngine_Resume(const TvTransferRequest*) {
    Vorn::Context::SetActiveInstance(gContext);
}

// The host ends the process after this without any clean-up: save here.
PORT_EXPORT void TvEngine_Shutdown(void) {
    if (gContext != nullptr) {
        gContext->GetConsoleVariables()->Save();
    }
}

PORT_EXPORT void* TvEngine_GetContext(void) {
    return gContext;
}
