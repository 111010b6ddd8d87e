// A game port's skeleton on libquenzel: start-up, the frame loop and
// shut-down, drawing one display list a frame in the runtime's window.
//   usage: minimal_port [FRAMES]   (no FRAMES: until the window is closed)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <imgui.h>
#include <spdlog/spdlog.h>

#include "vorn/Context.h"
#include "vorn/audio/Audio.h"
#include "vorn/audio/AudioSettings.h"
#include "vorn/config/Config.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/debug/Console.h"
#include "vorn/fast/F3DGfx.h"
#include "vorn/fast/Fast3dWindow.h"
#include "vorn/fast/resource/DisplayList.h"
#include "vorn/fast/resource/DisplayListXML.h"
#include "vorn/n64/Os.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/window/gui/Gui.h"
#include "vorn/window/gui/GuiMenuBar.h"
#include "vorn/window/gui/InputEditorWindow.h"

namespace {

// The game's own resource type code for display lists: each port picks its
// own (here four letters, "MPDL"), and its extractor writes the same one.
constexpr uint32_t kDisplayListType = 0x4D50444C; // "MPDL"
// The backend pair that shows pixels on Linux: OpenGL on an SDL2 window.
constexpr int32_t kOpenGlBackend = 2;
const OSMesg kRetraceMessage = reinterpret_cast<OSMesg>(uintptr_t{1});
// The game's frame buffer: the address names the image its commands draw
// into (the window shows it); the depth image is another one.
uint16_t gFramebuffer[320 * 240];

// The game's command macros, as the SDK lays them out, widened to the
// runtime's 16-byte commands: the opcode in bits 24-31 of w0.
constexpr Gfx gsSPLoadUcode(uint32_t ucode) {
    return {uint64_t{0xDD} << 24 | ucode, 0};
}
// gsDPSetColorImage(G_IM_FMT_RGBA, G_IM_SIZ_16b, width, image): w1 a host pointer.
inline Gfx gsDPSetColorImage(uint32_t width, const void* image) {
    return {uint64_t{0xFF} << 24 | 2u << 19 | (width - 1), reinterpret_cast<uintptr_t>(image)};
}
constexpr Gfx gsDPSetScissor(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) { // G_SC_NON_INTERLACE
    return {uint64_t{0xED} << 24 | (ulx << 2) << 12 | uly << 2, (lrx << 2) << 12 | lry << 2};
}
constexpr Gfx gsDPSetCycleTypeFill() { // gsDPSetOtherMode(G_CYC_FILL, 0)
    return {uint64_t{0xEF} << 24 | 3u << 20, 0};
}
constexpr Gfx gsDPSetFillColor(uint32_t packed) {
    return {uint64_t{0xF7} << 24, packed};
}
constexpr Gfx gsDPFillRectangle(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    return {uint64_t{0xF6} << 24 | (lrx << 2) << 12 | lry << 2, (ulx << 2) << 12 | uly << 2};
}
constexpr Gfx gsSPEndDisplayList() { // F3DEX2's end
    return {uint64_t{0xDF} << 24, 0};
}
// gsSPSegment(segment, base): addresses of that segment resolve against base.
inline Gfx gsSPSegment(uint32_t segment, const void* base) { // G_MOVEWORD, G_MW_SEGMENT
    return {uint64_t{0xDB} << 24 | 6u << 16 | segment * 4, reinterpret_cast<uintptr_t>(base)};
}
constexpr Gfx gsSPDisplayList(uint64_t address) { // F3DEX2's call
    return {uint64_t{0xDE} << 24, address};
}
// A segmented address: the segment (0-15) from bit 24, an even offset below
// 2^24, and bit 0 set (host pointers are even).
constexpr uint64_t SegmentedAddress(uint64_t segment, uint64_t offset) {
    return segment << 24 | offset | 1;
}
// Two RGBA5551 pixels in one word, as the fill colour takes them.
constexpr uint32_t Rgba5551(uint32_t r, uint32_t g, uint32_t b) {
    const uint32_t pixel = (r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1 | 1;
    return pixel << 16 | pixel;
}

// The game's data: two lists, each filling the screen, one after the other.
// The frame calls one through segment 6, which points at the first.
Gfx gFills[] = {
    gsDPSetFillColor(Rgba5551(0xF8, 0xA0, 0x10)), gsDPFillRectangle(0, 0, 319, 239), gsSPEndDisplayList(), // amber
    gsDPSetFillColor(Rgba5551(0x10, 0xA0, 0x98)), gsDPFillRectangle(0, 0, 319, 239), gsSPEndDisplayList(), // teal
};
constexpr uint32_t kFillSegment = 6;
constexpr uint64_t kAmberOffset = 0;
constexpr uint64_t kTealOffset = 3 * sizeof(Gfx); // 0x30

// F1 shows and hides it; its menu opens the runtime's windows.
class PortMenuBar : public Vorn::GuiMenuBar {
public:
    PortMenuBar() : Vorn::GuiMenuBar("gOpenMenuBar.port", true) {}

protected:
    void InitElement() override {}
    void UpdateElement() override {}
    void DrawElement() override {
        if (!ImGui::BeginMenuBar()) {
            return;
        }
        if (ImGui::BeginMenu("Windows")) {
            auto gui = Vorn::Context::GetRawInstance()->GetWindow()->GetGui();
            for (const char* name : {"Console", "Stats", "Input Editor"}) {
                if (auto window = gui->GetGuiWindow(name); window && ImGui::MenuItem(name)) {
                    window->ToggleVisibility();
                }
            }
            ImGui::EndMenu();
        }
        ImGui::EndMenuBar();
    }
};

} // namespace

int main(int argc, char** argv) {
    const long frameLimit = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;

    // 1. The context, then logging, settings and console variables: the
    // window and the control deck read them when they are built.
    Vorn::Context* context = Vorn::Context::CreateUninitializedInstance("Minimal Port", "port", "port.json");
    if (!context->InitLogging() || !context->InitConfiguration() || !context->InitConsoleVariables()) {
        std::fprintf(stderr, "minimal_port: the settings did not start (see logs/Minimal Port.log)\n");
        return 1;
    }
    // The log starts at warning; info adds the runtime's start-up lines.
    context->GetLogger()->set_level(spdlog::level::info);
    if (auto config = context->GetConfig(); !config->Contains("Window.Backend.Id")) {
        config->SetInt("Window.Backend.Id", kOpenGlBackend);
        config->SetString("Window.Backend.Name", "OpenGL");
    }
    auto variables = context->GetConsoleVariables();
    variables->RegisterInteger("gPort.FramesDrawn", 0);

    // 2. The window, the control deck, then every other part, with the
    // archives: the game's own first, the runtime's shaders in f3d.k2a last.
    auto window = std::make_shared<Fast::Fast3dWindow>();
    auto controlDeck = std::make_shared<QNZ::ControlDeck>();
    std::vector<std::string> archives;
    for (const char* name : {"port.k2a", "f3d.k2a"}) {
        if (const std::string path = Vorn::Context::LocateFileAcrossAppDirs(name); std::filesystem::exists(path)) {
            archives.push_back(path);
        }
    }
    if (!context->Init(archives, {}, 1, Vorn::AudioSettings{}, window, controlDeck) || !window->IsRunning()) {
        // The window names why it did not start (no display, no f3d.k2a); any
        // other failure is in its log.
        const std::string why = window->GetInitFailure();
        std::fprintf(stderr, "minimal_port: the runtime did not start: %s\n",
                     why.empty() ? "see logs/Minimal Port.log" : why.c_str());
        return 1;
    }
    // No sound device: the null player takes the samples, and the backend says so.
    if (context->GetAudio()->GetCurrentAudioBackend() == Vorn::AudioBackend::NUL) {
        std::printf("minimal_port: sound is off\n");
    }

    // 3. The game's resource types: binary and XML display lists under one code.
    const auto loader = context->GetResourceManager()->GetResourceLoader();
    loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryDisplayListV0>(), 0, "DisplayList",
                                    kDisplayListType, 0);
    loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryXMLDisplayListV0>(), 1, "DisplayList",
                                    kDisplayListType, 0);

    // 4. The GUI: a window of the game's own beside the runtime's, the menu
    // bar, and a console command.
    auto gui = window->GetGui();
    gui->AddGuiWindow(
        std::make_shared<QNZ::InputEditorWindow>("gOpenWindows.Input Editor", "Input Editor", ImVec2(620, 560)));
    gui->SetMenuBar(std::make_shared<PortMenuBar>());
    context->GetConsole()->AddCommand(
        "port_hello", {[](std::shared_ptr<Vorn::Console>, std::vector<std::string>, std::string* output) {
                           if (output != nullptr) {
                               *output = "hello from the port";
                           }
                           return 0;
                       },
                       "Says hello",
                       {}});

    // 5. The retrace: an SDL timer posts a message every 16 ms once the
    // manager runs; the controllers report on the same queue.
    SDL_InitSubSystem(SDL_INIT_TIMER);
    OSMesgQueue retraceQueue{};
    OSMesg retraceMessages[4]{};
    osCreateMesgQueue(&retraceQueue, retraceMessages, 4);
    osCreateViManager(254);
    osViSetEvent(&retraceQueue, kRetraceMessage, 1);
    uint8_t controllerBits = 0;
    OSContStatus controllerStatus[4]{};
    osContInit(&retraceQueue, &controllerBits, controllerStatus);

    // One frame after another: wait for the retrace (queues never block, so
    // the game polls), read the pads, drain the window's events, build the
    // frame's list and hand it to the window.
    OSContPad pads[4]{};
    Gfx list[8];
    long frames = 0;
    while (window->IsRunning() && (frameLimit <= 0 || frames < frameLimit)) {
        for (int waited = 0; waited < 50 && osRecvMesg(&retraceQueue, nullptr, 0) != 0; waited++) {
            SDL_Delay(1);
        }
        osContGetReadData(pads);
        window->HandleEvents();

        // The A button (0x8000) turns the screen from teal to amber.
        const bool pressed = (pads[0].button & 0x8000) != 0;
        Gfx* command = list;
        *command++ = gsSPLoadUcode(ucode_f3dex2);
        *command++ = gsSPSegment(kFillSegment, gFills);
        *command++ = gsDPSetColorImage(320, gFramebuffer);
        *command++ = gsDPSetScissor(0, 0, 320, 240);
        *command++ = gsDPSetCycleTypeFill();
        // Teal: SegmentedAddress(6, 0x30) is 0x06000031, gFills + 0x30 once resolved.
        *command++ = gsSPDisplayList(SegmentedAddress(kFillSegment, pressed ? kAmberOffset : kTealOffset));
        *command++ = gsSPEndDisplayList();
        window->DrawAndRunGraphicsCommands(list, {});
        frames++;
    }

    // Shut-down: save the settings, then tear the context down (its log is
    // flushed and the window closed with it). The runtime's threads are not
    // stopped for the C++ run-time's own clean-up, so the process ends at
    // once, as tolvane ends.
    variables->SetInteger("gPort.FramesDrawn", static_cast<int32_t>(frames));
    variables->Save();
    std::printf("minimal_port: %ld frames drawn\n", frames);
    std::fflush(stdout);
    variables = nullptr;
    Vorn::Context::DestroyInstance();
    std::_Exit(0);
}
