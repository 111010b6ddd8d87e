// A game port's skeleton on libquenzel: start-up, the frame loop and
// shut-down, drawing one display list a frame in the runtime's window, with
// a textured quad and a lit, fogged lantern from the port's own archive (XML
// lists and vertices), a tone, a setting and a save kept between runs.
//   usage: minimal_port [FRAMES]   (no FRAMES: until the window is closed)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <imgui.h>
#include <spdlog/spdlog.h>

#include "vorn/Context.h"
#include "vorn/audio/Audio.h"
#include "vorn/audio/AudioSettings.h"
#include "vorn/bridge/AudioPlayerBridge.h"
#include "vorn/config/Config.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/debug/Console.h"
#include "vorn/fast/F3DGfx.h"
#include "vorn/fast/Fast3dWindow.h"
#include "vorn/fast/RspState.h"
#include "vorn/fast/resource/DisplayList.h"
#include "vorn/fast/resource/DisplayListXML.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/fast/resource/Vertex.h"
#include "vorn/n64/Os.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/window/gui/Gui.h"
#include "vorn/window/gui/GuiMenuBar.h"
#include "vorn/window/gui/InputEditorWindow.h"

namespace {

// The game's own resource type codes: each port picks its own (here four
// letters), and its extractor writes the same ones.
constexpr uint32_t kDisplayListType = 0x4D50444C; // "MPDL"
constexpr uint32_t kVertexType = 0x4D505658;      // "MPVX"
constexpr uint32_t kTextureType = 0x4D505458;     // "MPTX"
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

// The port's data, as its extractor would write it: a folder archive (a K2A
// holds the same files). An XML resource's root element is the name its
// type is registered under.
//
// Vertices: X, Y, Z are the position in model units; S, T the texture
// coordinate in texels times 32 (10.5 fixed point: 256 is texel 8); R, G, B,
// A the colour (or the normal, under lighting). An attribute left out is 0.
// This quad is 160 x 120 units with the 8 x 8 texture twice across each way.
const char* const kQuadVertices = R"(<Vertex Version="0">
    <Vtx X="0" Y="0" Z="0" S="0" T="0" R="255" G="255" B="255" A="255"/>
    <Vtx X="160" Y="0" Z="0" S="512" T="0" R="255" G="255" B="255" A="255"/>
    <Vtx X="160" Y="120" Z="0" S="512" T="512" R="255" G="160" B="160" A="255"/>
    <Vtx X="0" Y="120" Z="0" S="0" T="512" R="160" G="160" B="255" A="255"/>
</Vertex>
)";
// The quad's list: one cycle, the texture times the vertex colour, no depth
// test. Texture's S and T scale the vertices' coordinates (65535 is 1.0);
// the texture block wraps (MaskS and MaskT: 2^3 texels).
const char* const kQuadList = R"(<DisplayList Version="0">
    <PipeSync/>
    <SetCycleType G_CYC_1CYCLE="1"/>
    <SetRenderMode Mode1="G_RM_OPA_SURF" Mode2="G_RM_NOOP"/>
    <SetCombineLERP A0="G_CCMUX_TEXEL0" B0="G_CCMUX_0" C0="G_CCMUX_SHADE" D0="G_CCMUX_0"
                    Aa0="G_ACMUX_0" Ab0="G_ACMUX_0" Ac0="G_ACMUX_0" Ad0="G_ACMUX_1"
                    A1="G_CCMUX_TEXEL0" B1="G_CCMUX_0" C1="G_CCMUX_SHADE" D1="G_CCMUX_0"
                    Aa1="G_ACMUX_0" Ab1="G_ACMUX_0" Ac1="G_ACMUX_0" Ad1="G_ACMUX_1"/>
    <ClearGeometryMode G_ZBUFFER="1" G_LIGHTING="1" G_CULL_BOTH="1" G_FOG="1"/>
    <SetGeometryMode G_SHADE="1" G_SHADING_SMOOTH="1"/>
    <Texture Level="0" Tile="0" On="1" S="65535" T="65535"/>
    <LoadTextureBlock Path="port/checker" Format="0" Size="2" Width="8" Height="8" MaskS="3" MaskT="3"/>
    <LoadVertices Path="port/quad-vertices" VertexOffset="0" VertexBufferIndex="0" Count="4"/>
    <Triangles2 Flag0="0" V00="0" V01="1" V02="2" Flag1="0" V10="0" V11="2" V12="3"/>
    <EndDisplayList/>
</DisplayList>
)";
// The lantern, under lighting: R, G, B are each vertex's normal (-128 to
// 127). Its front faces the viewer (normal towards -Z), its side faces right;
// a second lantern stands far off (Z 120, where the fog is whole).
const char* const kLanternVertices = R"(<Vertex Version="0">
    <Vtx X="0" Y="0" Z="0" R="0" G="0" B="-127" A="255"/>
    <Vtx X="40" Y="0" Z="0" R="0" G="0" B="-127" A="255"/>
    <Vtx X="40" Y="60" Z="0" R="0" G="0" B="-127" A="255"/>
    <Vtx X="0" Y="60" Z="0" R="0" G="0" B="-127" A="255"/>
    <Vtx X="40" Y="0" Z="0" R="127" G="0" B="0" A="255"/>
    <Vtx X="56" Y="0" Z="0" R="127" G="0" B="0" A="255"/>
    <Vtx X="56" Y="60" Z="0" R="127" G="0" B="0" A="255"/>
    <Vtx X="40" Y="60" Z="0" R="127" G="0" B="0" A="255"/>
    <Vtx X="-230" Y="0" Z="120" R="0" G="0" B="-127" A="255"/>
    <Vtx X="-200" Y="0" Z="120" R="0" G="0" B="-127" A="255"/>
    <Vtx X="-200" Y="40" Z="120" R="0" G="0" B="-127" A="255"/>
    <Vtx X="-230" Y="40" Z="120" R="0" G="0" B="-127" A="255"/>
</Vertex>
)";
// The lantern's list. Fog is the blender's work, as on the console: two
// cycles, the fog blender in the first (G_RM_FOG_SHADE_A), the surface in the
// second (a G_RM_*2 name), and the combiner's second cycle passing the first
// one's colour on. G_FOG makes each vertex's alpha its fog amount, from its
// clip-space depth: FogPosition's Min and Max (0 to 1000) span that depth from
// -1 to 1, so here the fog begins at depth 0 and is whole from 0.8 on.
// LightColor sets the colours of light 1 and of the ambient light (light 2,
// after the one directional light); the directions come from the frame.
const char* const kLanternList = R"(<DisplayList Version="0">
    <PipeSync/>
    <SetCycleType G_CYC_2CYCLE="1"/>
    <SetRenderMode Mode1="G_RM_FOG_SHADE_A" Mode2="G_RM_AA_ZB_OPA_SURF2"/>
    <SetCombineLERP A0="G_CCMUX_0" B0="G_CCMUX_0" C0="G_CCMUX_0" D0="G_CCMUX_SHADE"
                    Aa0="G_ACMUX_0" Ab0="G_ACMUX_0" Ac0="G_ACMUX_0" Ad0="G_ACMUX_1"
                    A1="G_CCMUX_0" B1="G_CCMUX_0" C1="G_CCMUX_0" D1="G_CCMUX_COMBINED"
                    Aa1="G_ACMUX_0" Ab1="G_ACMUX_0" Ac1="G_ACMUX_0" Ad1="G_ACMUX_COMBINED"/>
    <SetFogColor R="40" G="60" B="120" A="255"/>
    <FogPosition Min="500" Max="900"/>
    <ClearGeometryMode G_ZBUFFER="1" G_CULL_BOTH="1"/>
    <SetGeometryMode G_SHADE="1" G_SHADING_SMOOTH="1" G_LIGHTING="1" G_FOG="1"/>
    <LightColor N="1" Col="0xFFC86400"/>
    <LightColor N="2" Col="0x30201000"/>
    <LoadVertices Path="port/lantern-vertices" VertexOffset="0" VertexBufferIndex="0" Count="12"/>
    <Triangles2 Flag0="0" V00="0" V01="1" V02="2" Flag1="0" V10="0" V11="2" V12="3"/>
    <Triangles2 Flag0="0" V00="4" V01="5" V02="6" Flag1="0" V10="4" V11="6" V12="7"/>
    <Triangles2 Flag0="0" V00="8" V01="9" V02="10" Flag1="0" V10="8" V11="10" V12="11"/>
    <EndDisplayList/>
</DisplayList>
)";

// A binary resource: the 64-byte header (byte 0 the byte order, 0 little-
// endian; at 4 the type code; at 8 the version), then the body.
std::string BinaryResource(uint32_t type, const std::vector<uint32_t>& words, const std::vector<uint8_t>& bytes) {
    std::string file(64, '\0');
    for (int i = 0; i < 4; i++) {
        file[4 + i] = static_cast<char>(type >> (8 * i));
    }
    for (const uint32_t word : words) {
        for (int i = 0; i < 4; i++) {
            file += static_cast<char>(word >> (8 * i));
        }
    }
    return file + std::string(bytes.begin(), bytes.end());
}

// Writes the data folder when it is missing; one that is there is the port's own.
void WritePortData(const std::filesystem::path& folder) {
    if (std::filesystem::exists(folder)) {
        return;
    }
    std::filesystem::create_directories(folder / "port");
    const auto write = [&](const char* path, const std::string& bytes) {
        std::ofstream(folder / path, std::ios::binary) << bytes;
    };
    // A version 0 texture: type 2 (RGBA16), width, height, image size, then the
    // texels, RGBA5551 high byte first: white and teal squares.
    std::vector<uint8_t> texels;
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            const uint16_t texel = ((x / 4 + y / 4) % 2 == 0) ? 0xFFFF : 0x1527;
            texels.push_back(static_cast<uint8_t>(texel >> 8));
            texels.push_back(static_cast<uint8_t>(texel));
        }
    }
    write("port/checker", BinaryResource(kTextureType, {2, 8, 8, static_cast<uint32_t>(texels.size())}, texels));
    write("port/quad-vertices", kQuadVertices);
    write("port/quad", kQuadList);
    write("port/lantern-vertices", kLanternVertices);
    write("port/lantern", kLanternList);
}

// A 4 x 4 matrix as the console holds it (MtxS): each element s15.16 fixed
// point, row after row, the rows multiplying a row vector (x, y, z, 1) from
// the right, so the translation is the last row. The 16 integer halves come
// first, two to a 32-bit word (the even element in the high half), then the
// 16 fractions the same way.
MtxS FixedPointMatrix(const float (&m)[4][4]) {
    MtxS out{};
    auto* words = reinterpret_cast<uint32_t*>(&out);
    for (int k = 0; k < 16; k++) {
        const auto value = static_cast<uint32_t>(static_cast<int32_t>(m[k / 4][k % 4] * 65536.0f));
        const int shift = (k & 1) == 0 ? 16 : 0;
        words[k / 2] |= (value >> 16) << shift;
        words[8 + k / 2] |= (value & 0xFFFF) << shift;
    }
    return out;
}

// The projection takes the game's units to the clip square (-1 to 1): here
// screen pixels, y downwards, for an image of 320 x 240, and a depth of -128
// to 128 units, which the fog reads. The model-views place the quad (80
// pixels across, 60 down) and the lantern.
const MtxS gProjection =
    FixedPointMatrix({{2.0f / 320, 0, 0, 0}, {0, -2.0f / 240, 0, 0}, {0, 0, 1.0f / 128, 0}, {-1, 1, 0, 1}});
const MtxS gModelView = FixedPointMatrix({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {80, 60, 0, 1}});
const MtxS gLanternModelView = FixedPointMatrix({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {250, 150, 0, 1}});
// The lantern's lights, in the console's records: a direction (-127 to 127)
// points towards the light, in the model-view's space; light 1 shines from
// the viewer. Their colours are left to the lantern's list (LightColor).
const Fast::F3DLight gLanternLight = {.l = {{0, 0, 0}, 0, {0, 0, 0}, 0, {0, 0, -127}, 0}};
const Fast::F3DLight gLanternAmbient = {};
// The viewport takes the clip square to the image: scale, then translation,
// x, y, z and a pad, in quarter pixels (z: 511 of the depth range). This is
// the whole 320 x 240 image.
const Fast::F3DVp_t gViewport = {{320 * 2, 240 * 2, 511, 0}, {320 * 2, 240 * 2, 511, 0}};

// gsSPViewport(v): G_MOVEMEM (0xDC) of 16 bytes to index 8 (G_MV_VIEWPORT).
inline Gfx gsSPViewport(const Fast::F3DVp_t* viewport) {
    return {uint64_t{0xDC} << 24 | ((16 - 1) / 8) << 19 | 8, reinterpret_cast<uintptr_t>(viewport)};
}
// gsSPMatrix(m, params): G_MTX (0xDA) of 64 bytes; the parameters are
// G_MTX_PROJECTION 4 (else the model-view), G_MTX_LOAD 2 (else multiply),
// G_MTX_PUSH 1, stored with the push bit flipped as F3DEX2 does.
constexpr uint32_t kMtxProjection = 4, kMtxLoad = 2;
inline Gfx gsSPMatrix(const MtxS* matrix, uint32_t params) {
    return {uint64_t{0xDA} << 24 | ((64 - 1) / 8) << 19 | (params ^ 1), reinterpret_cast<uintptr_t>(matrix)};
}
// gsSPNumLights(n): G_MOVEWORD, G_MW_NUMLIGHT: n directional lights, and
// the ambient one after them (light n + 1).
constexpr Gfx gsSPNumLights(uint32_t lights) {
    return {uint64_t{0xDB} << 24 | 2u << 16, lights * 24};
}
// gsSPLight(light, n): G_MOVEMEM of the 16-byte record to G_MV_LIGHT (10) at
// (n + 1) * 24 bytes, for light n (1 is the first).
inline Gfx gsSPLight(const Fast::F3DLight* light, uint32_t n) {
    return {uint64_t{0xDC} << 24 | ((16 - 1) / 8) << 19 | ((n + 1) * 24 / 8) << 8 | 10,
            reinterpret_cast<uintptr_t>(light)};
}
// The runtime's call of a display list by its resource path (G_DL_KVA_FILEPATH).
inline Gfx gsSPDisplayListPath(const char* path) {
    return {uint64_t{0x27} << 24, reinterpret_cast<uintptr_t>(path)};
}

// The port's sound: a sine tone, topped up each frame to what the player
// wants queued. The player takes interleaved signed 16-bit frames, two
// samples each (left, right) under the stereo setting, at the rate given to
// Context::Init in its AudioSettings; the device converts to its own.
void PlayTone(float hz, int32_t sampleRate, uint64_t& played) {
    const int32_t wanted = AudioPlayerGetDesiredBuffered() - AudioPlayerBuffered();
    if (wanted <= 0) {
        return;
    }
    std::vector<int16_t> samples(static_cast<size_t>(wanted) * 2);
    for (size_t i = 0; i < samples.size(); i += 2, played++) {
        const double phase = std::fmod(hz * static_cast<double>(played) / sampleRate, 1.0);
        samples[i] = samples[i + 1] = static_cast<int16_t>(std::lround(4000 * std::sin(6.283185307179586 * phase)));
    }
    AudioPlayerPlayFrame(reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * sizeof(int16_t));
}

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
    // The port's console variables: the settings file keeps them under
    // "CVars" ({"CVars": {"gPort": {"ToneHz": 440.0}}}), and the console's
    // "set gPort.ToneHz 220.0" changes one while the game runs.
    auto variables = context->GetConsoleVariables();
    variables->RegisterInteger("gPort.FramesDrawn", 0);
    variables->RegisterFloat("gPort.ToneHz", 440.0f);
    std::printf("minimal_port: the last run drew %d frames\n", variables->GetInteger("gPort.FramesDrawn", 0));

    // 2. The window, the control deck, then every other part, with the
    // archives: the game's own first, the runtime's shaders in f3d.k2a last.
    auto window = std::make_shared<Fast::Fast3dWindow>();
    auto controlDeck = std::make_shared<QNZ::ControlDeck>();
    WritePortData("port-data");
    std::vector<std::string> archives;
    for (const char* name : {"port-data", "f3d.k2a"}) {
        if (const std::string path = Vorn::Context::LocateFileAcrossAppDirs(name); std::filesystem::exists(path)) {
            archives.push_back(path);
        }
    }
    // The sound's format: 44,100 frames a second, two channels (the defaults).
    const Vorn::AudioSettings audioSettings;
    if (!context->Init(archives, {}, 1, audioSettings, window, controlDeck) || !window->IsRunning()) {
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

    // 3. The game's resource types: binary and XML display lists under one
    // code, XML vertex lists and binary textures. A resource whose type has
    // no factory fails its load with a line naming the type.
    const auto loader = context->GetResourceManager()->GetResourceLoader();
    loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryDisplayListV0>(), 0, "DisplayList",
                                    kDisplayListType, 0);
    loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryXMLDisplayListV0>(), 1, "DisplayList",
                                    kDisplayListType, 0);
    loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryXMLVertexV0>(), 1, "Vertex", kVertexType, 0);
    loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryTextureV0>(), 0, "Texture",
                                    kTextureType, 0);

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

    // 6. The save: the EEPROM is the file default.sav in the working folder,
    // 64 blocks of 8 bytes, and `address` counts blocks. The port counts its
    // runs in block 1 (bytes 8 to 15); the first write makes the file.
    constexpr uint8_t kRunsBlock = 1;
    uint8_t runs[kEepromBlockSize]{};
    if (osEepromRead(&retraceQueue, kRunsBlock, runs) != 0) {
        std::printf("minimal_port: no save yet\n");
    }
    runs[0]++;
    if (osEepromWrite(&retraceQueue, kRunsBlock, runs) != 0) {
        std::fprintf(stderr, "minimal_port: the save could not be written\n");
    }
    std::printf("minimal_port: run %d\n", runs[0]);

    // One frame after another: wait for the retrace (queues never block, so
    // the game polls), read the pads, drain the window's events, build the
    // frame's list and hand it to the window.
    OSContPad pads[4]{};
    Gfx list[16];
    uint64_t tonePlayed = 0;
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
        // The quad: where the image is, how the game's units reach it, where
        // the quad stands; then its list from the archive, by path.
        *command++ = gsSPViewport(&gViewport);
        *command++ = gsSPMatrix(&gProjection, kMtxProjection | kMtxLoad);
        *command++ = gsSPMatrix(&gModelView, kMtxLoad);
        *command++ = gsSPDisplayListPath("port/quad");
        // The lantern: its place, its lights' directions, then its list.
        *command++ = gsSPMatrix(&gLanternModelView, kMtxLoad);
        *command++ = gsSPNumLights(1);
        *command++ = gsSPLight(&gLanternLight, 1);
        *command++ = gsSPLight(&gLanternAmbient, 2);
        *command++ = gsSPDisplayListPath("port/lantern");
        *command++ = gsSPEndDisplayList();
        window->DrawAndRunGraphicsCommands(list, {});
        PlayTone(variables->GetFloat("gPort.ToneHz", 440.0f), audioSettings.SampleRate, tonePlayed);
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
