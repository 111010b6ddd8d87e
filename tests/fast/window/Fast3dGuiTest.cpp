/*
 * Runs the GUI over the Fast3D window and checks what reaches the interpreter, the renderer and
 * the draw data. The frame tests start a window from a settings string, resize the view, run a
 * frame, then read the game's size from the interpreter and its picture from ImGui's draw data.
 * The decoder tests turn texel bytes into RGBA and compare them with a Python decoder and with
 * fixed results. The remaining tests load textures through the GUI, follow them into the
 * renderer's records, and swap engine states to see which textures travel along.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "GuiKit.h"
#include "fast/window/FramebufferBudget.h"
#include "fast/window/gui/GuiTextureDecode.h"
#include "support/Command.h"
#include "support/LogCapture.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/window/gui/GuiEngineState.h"

namespace {

using GuiKit::GuiFrameTest;

struct ImageRect {
    float x, y, width, height;
};

class Fast3dGuiTest : public GuiFrameTest {
protected:
    // An arbitrary handle for the game's picture. A test stores it in mWindow->mFramebuffer before
    // a frame, and GameImage then finds the picture by looking for a draw command that carries it.
    static constexpr uint64_t kFramebuffer = 0x77;

    // The window hands out a weak reference, so the result is null if the interpreter is gone. A
    // caller that keeps the result also keeps the interpreter alive.
    std::shared_ptr<Fast::Interpreter> Interpreter() { return mWindow->GetInterpreterWeak().lock(); }

    // The rectangle of the game's picture in the last frame's draw data.
    std::optional<ImageRect> GameImage() {
        const ImDrawData* data = ImGui::GetDrawData();
        // ImGui has no draw data until a frame has been rendered, so the null test sits in the
        // loop condition and such a call ends in nullopt.
        for (int list = 0; data != nullptr && list < data->CmdListsCount; list++) {
            const ImDrawList* drawList = data->CmdLists[list];
            for (const ImDrawCmd& cmd : drawList->CmdBuffer) {
                if (cmd.TextureId != reinterpret_cast<ImTextureID>(kFramebuffer)) {
                    continue;
                }
                // The bounds start inside out, so the first vertex sets both corners.
                ImVec2 min(1e9f, 1e9f), max(-1e9f, -1e9f);
                for (unsigned i = 0; i < cmd.ElemCount; i++) {
                    // Indices are relative to the command: its own run starts at IdxOffset, and
                    // VtxOffset is added to every index. Leaving out either would measure some
                    // other command's vertices.
                    const ImVec2 pos = drawList->VtxBuffer[cmd.VtxOffset + drawList->IdxBuffer[cmd.IdxOffset + i]].pos;
                    min = ImVec2(std::min(min.x, pos.x), std::min(min.y, pos.y));
                    max = ImVec2(std::max(max.x, pos.x), std::max(max.y, pos.y));
                }
                return ImageRect{min.x, min.y, max.x - min.x, max.y - min.y};
            }
        }
        return std::nullopt;
    }
};

// The argument is the inside of an object, without outer braces. An empty string is allowed and
// gives an empty gSettings.
std::string Settings(const std::string& gSettings) {
    return "{\"CVars\": {\"gSettings\": {" + gSettings + "}}}";
}

// The game's rendering size and its picture in the view, by view size and
// settings: plain, letterboxed, pillarboxed, low-resolution, clamped,
// integer-scaled and with an invalid aspect ratio.
TEST_F(Fast3dGuiTest, GameSizeAndPictureByResolutionSettings) {
    // The object is left open on purpose: a row appends further keys and closes it with its own
    // brace.
    const std::string advanced = "\"AdvancedResolution\": {\"Enabled\": 1";
    struct Row {
        const char* what;
        uint32_t viewWidth, viewHeight;
        std::string settings;
        float multiplier;
        uint32_t gameWidth, gameHeight;
        ImageRect image;
    };
    // At 16:9, 640 columns give 360 lines, leaving (480 - 360) / 2 = 60 above. In the wide view
    // 400 lines give 711 columns. Low resolution 2 makes 1000 x 240 / 480 = 500 columns. 5000
    // lines would need 8889 columns; the sides are bounded separately to 8096 and 4320, so the
    // picture takes that ratio, 640 x 4320 / 8096 = 341.50 high. With an invalid aspect ratio the
    // view's own is used: 480 x 800 / 400 = 960.
    const Row rows[] = {
        {"plain", 640, 480, "", 1.0f, 640, 480, {0, 0, 640, 480}},
        {"resolution multiplier", 640, 480, "", 2.0f, 1280, 960, {0, 0, 640, 480}},
        {"4:3 view at 16:9 letterboxed", 640, 480, advanced + "}", 1.0f, 640, 360, {0, 60, 640, 360}},
        {"wide view at 16:9 pillarboxed", 1280, 400, advanced + "}", 1.0f, 711, 400, {284, 0, 711, 400}},
        {"low resolution 1 keeps 4:3", 1000, 480, "\"LowResMode\": 1", 1.0f, 320, 240, {180, 0, 640, 480}},
        {"low resolution 2 stretches", 1000, 480, "\"LowResMode\": 2", 1.0f, 500, 240, {0, 0, 1000, 480}},
        {"low resolution 3 stretches", 1000, 480, "\"LowResMode\": 3", 1.0f, 1000, 480, {0, 0, 1000, 480}},
        {"clamped above",
         640,
         480,
         advanced + ", \"VerticalResolutionToggle\": 1, \"VerticalPixelCount\": 5000}",
         1.0f,
         8096,
         4320,
         {0, 69, 640, 341.50198f}},
        {"raised below",
         640,
         480,
         advanced + ", \"VerticalResolutionToggle\": 1, \"VerticalPixelCount\": 100}",
         1.0f,
         320,
         240,
         {0, 0, 640, 480}},
        {"invalid aspect, no toggle",
         640,
         480,
         advanced + ", \"AspectRatioX\": 0.0}",
         1.0f,
         640,
         480,
         {0, 0, 640, 480}},
        {"invalid aspect, toggle",
         800,
         400,
         advanced + ", \"AspectRatioX\": 0.0, \"VerticalResolutionToggle\": 1, \"VerticalPixelCount\": 480}",
         1.0f,
         960,
         480,
         {0, 0, 800, 400}},
        {"integer scale 5 bounded to 3",
         1920,
         1080,
         advanced + ", \"PixelPerfectMode\": 1, \"VerticalResolutionToggle\": 1, \"VerticalPixelCount\": 360, "
                    "\"IntegerScale\": {\"Factor\": 5}}",
         1.0f,
         640,
         360,
         {0, 0, 1920, 1080}},
        {"integer scale 5 unbounded",
         1920,
         1080,
         advanced + ", \"PixelPerfectMode\": 1, \"VerticalResolutionToggle\": 1, \"VerticalPixelCount\": 360, "
                    "\"IntegerScale\": {\"Factor\": 5, \"NeverExceedBounds\": 0}}",
         1.0f,
         640,
         360,
         {-640, -360, 3200, 1800}},
        {"integer scale fitted plus one",
         1920,
         1080,
         advanced + ", \"PixelPerfectMode\": 1, \"VerticalResolutionToggle\": 1, \"VerticalPixelCount\": 360, "
                    "\"IntegerScale\": {\"FitAutomatically\": 1, \"ExceedBoundsBy\": 1}}",
         1.0f,
         640,
         360,
         {-320, -180, 2560, 1440}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Start(Settings(row.settings));
        // A failed ASSERT inside Start returns from Start alone, so the test has to ask for it
        // here before it uses the window.
        ASSERT_FALSE(HasFatalFailure());
        Resize(row.viewWidth, row.viewHeight);
        mWindow->SetResolutionMultiplier(row.multiplier);
        // The handle must be in place before Frame, which draws the picture with it.
        mWindow->mFramebuffer = kFramebuffer;
        Frame();
        const auto interpreter = Interpreter();
        EXPECT_EQ(interpreter->mCurDimensions.width, row.gameWidth);
        EXPECT_EQ(interpreter->mCurDimensions.height, row.gameHeight);
        // The viewport follows the view and not the game's size: with multiplier 2 the game is
        // 1280 x 960 while the viewport stays 640 x 480.
        EXPECT_EQ(interpreter->mGameWindowViewport.width, row.viewWidth);
        EXPECT_EQ(interpreter->mGameWindowViewport.height, row.viewHeight);
        const auto image = GameImage();
        ASSERT_TRUE(image.has_value());
        // A picture larger than the view starts at negative coordinates. Factor 5 makes 640 x 360
        // into 3200 x 1800, which centred in 1920 x 1080 starts at (1920 - 3200) / 2 = -640 and
        // (1080 - 1800) / 2 = -360. Kept within bounds, the factor drops to 1920 / 640 = 3. Fitted
        // plus one it is 4, giving 2560 x 1440 from -320, -180.
        EXPECT_NEAR(image->x, row.image.x, 0.01);
        EXPECT_NEAR(image->y, row.image.y, 0.01);
        EXPECT_NEAR(image->width, row.image.width, 0.01);
        EXPECT_NEAR(image->height, row.image.height, 0.01);
        // The next row calls Start again with other settings, so the window, the GUI and the
        // contexts of this one are torn down first.
        mWindow.reset();
        mGui.reset();
        DestroyAllContexts();
    }
}

// Every road to the game image's size ends inside the framebuffer budget by
// the frame's start, judged on the image the frame really asks for: the
// window, the multiplier, the advanced resolution, the samples and a resize,
// each with the warning naming its key.
TEST_F(Fast3dGuiTest, EveryRoadToTheGameImageStaysWithinTheFramebufferBudget) {
    // Left open like the string in the test above. 4320 lines at 16:9 make 7680 x 4320, or
    // 33177600 pixels; with 8 samples each that is 265420800 samples.
    const std::string advanced =
        "\"AdvancedResolution\": {\"Enabled\": 1, \"VerticalResolutionToggle\": 1, \"VerticalPixelCount\": 4320";
    struct Row {
        const char* road;
        std::string settings;
        uint32_t startWidth, startHeight; // the window at the first frame
        float multiplier;                 // set at run time; 0 leaves the settings' value
        uint32_t samples;                 // set at run time; 0 leaves the settings' value
        uint32_t width, height;           // the window at the measured frame
        const char* warning;
    };
    const Row rows[] = {
        {"advanced resolution with 8 samples", advanced + "}, \"MSAAValue\": 8", 640, 480, 0.0f, 0, 640, 480,
         "\"gSettings.MSAAValue\" 8"},
        {"advanced resolution, widest, with 16 samples", advanced + ", \"AspectRatioX\": 64.0}, \"MSAAValue\": 16", 640,
         480, 0.0f, 0, 640, 480, "\"gSettings.MSAAValue\" 16"},
        {"multiplier", "", 640, 480, 100.0f, 0, 640, 480, "\"gSettings.InternalResolution\" 100"},
        {"samples", "", 640, 480, 0.0f, 1'000'000, 640, 480, "\"gSettings.MSAAValue\" 1000000"},
        {"samples at a larger multiplier", "\"InternalResolution\": 4.0", 640, 480, 0.0f, 64, 640, 480,
         "\"gSettings.MSAAValue\" 64"},
        {"window resized", "\"InternalResolution\": 8.0", 640, 480, 0.0f, 0, 3840, 2160,
         "\"gSettings.InternalResolution\" 8"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.road);
        // The capture must exist before Start, since a value that comes from the settings may
        // already be warned about while the window starts.
        LogCapture log;
        Start(Settings(row.settings));
        ASSERT_FALSE(HasFatalFailure());
        Resize(row.startWidth, row.startHeight);
        const auto interpreter = Interpreter();
        // A first complete frame at the starting size makes the changes below reach an engine that
        // is already running, as a change at run time would.
        Frame();
        interpreter->StartFrame();
        if (row.multiplier != 0.0f) {
            mWindow->SetResolutionMultiplier(row.multiplier);
        }
        if (row.samples != 0) {
            mWindow->SetMsaaLevel(row.samples);
        }
        Resize(row.width, row.height);
        Frame();
        interpreter->StartFrame();
        // The bytes are computed from the size and sample count the interpreter ended up with, not
        // from those the row asked for, together with the size of the window.
        const uint64_t bytes =
            Fast::FramebufferBudget::ImageBytes(row.width, row.height, interpreter->mCurDimensions.width,
                                                interpreter->mCurDimensions.height, interpreter->mMsaaLevel);
        EXPECT_LE(bytes, Fast::FramebufferBudget::kBytes)
            << interpreter->mCurDimensions.width << "x" << interpreter->mCurDimensions.height << " with "
            << interpreter->mMsaaLevel << " samples";
        EXPECT_TRUE(log.Contains(row.warning)) << log.Text();
        mWindow.reset();
        mGui.reset();
        DestroyAllContexts();
    }
}

// A minimised view (no area) and low-resolution modes over a degenerate
// view divide by nothing: the game keeps its size, and a frame without a
// framebuffer draws no picture.
TEST_F(Fast3dGuiTest, MinimisedViewKeepsTheGameSize) {
    Start(Settings("\"LowResMode\": 2, \"AdvancedResolution\": {\"Enabled\": 1, \"PixelPerfectMode\": 1}"));
    ASSERT_FALSE(HasFatalFailure());
    Frame();
    const auto interpreter = Interpreter();
    // The width depends on the view in this mode, so it is noted before the view shrinks. The
    // height is 240 in any case.
    const uint32_t width = interpreter->mCurDimensions.width;
    EXPECT_EQ(interpreter->mCurDimensions.height, 240u);
    EXPECT_FALSE(GameImage().has_value()) << "the frame went straight to the window";
    // With no area there is no ratio to compute from, so the size of the previous frame has to
    // stay. The framebuffer handle is set this time, so the frame also takes the path that has a
    // picture to place.
    Resize(0, 0);
    mWindow->mFramebuffer = kFramebuffer;
    Frame();
    EXPECT_EQ(interpreter->mCurDimensions.width, width);
    EXPECT_EQ(interpreter->mCurDimensions.height, 240u);
    // Dear ImGui keeps its windows at least 32 pixels wide: 32 x 240 / 10000
    // truncates to no column at all.
    Resize(1, 10000);
    Frame();
    EXPECT_EQ(interpreter->mCurDimensions.width, 1u) << "raised to one column, not zero";
    // The view is narrower than the game here, so a plain whole-number division could give 0,
    // which would make the picture vanish.
    EXPECT_GE(mGui->GetIntegerScaleFactor(), 1);
}

// One decoder input. An empty palette means that none is given, and the tint holds a factor for
// each of the four channels, where 1 leaves the channel as it is.
struct DecodeCase {
    uint32_t type, width, height, flags;
    std::vector<uint8_t> data, palette;
    ImVec4 tint;
};

// Every texel format, a palette, ready RGBA, refused formats and short data,
// with tints up to saturation, against the Python decoder.
TEST(GuiTextureDecode, MatchesAnIndependentDecoder) {
    // The seed is fixed and the C++ standard defines this generator's output, so the same bytes
    // are tested in each run.
    std::mt19937 random(26);
    auto bytes = [&](size_t count) {
        std::vector<uint8_t> out(count);
        for (auto& byte : out) {
            byte = static_cast<uint8_t>(random());
        }
        return out;
    };
    const ImVec4 plain(1, 1, 1, 1);
    // The byte counts follow from the format. Type 1 takes 4 bytes a texel, so 5 x 3 needs 60;
    // type 2 takes 2, so 7 x 3 needs 42. Type 3 takes half a byte, so 25 texels need 12.5, rounded
    // up to 13. With flags 1 a texel is 4 bytes whatever the type. The short rows lack one byte:
    // 63 of 64, or 4 where 3 x 3 half bytes need 5. The 10-byte palette has 5 entries, while the
    // indices go up to 7.
    std::vector<DecodeCase> cases = {
        {1, 5, 3, 0, bytes(60), {}, plain},
        {2, 7, 3, 0, bytes(42), {}, ImVec4(0.5f, 2.0f, 1.0f, 0.25f)},
        {3, 5, 5, 0, bytes(13), bytes(32), plain},
        {3, 4, 2, 0, {0x01, 0x23, 0x45, 0x67}, bytes(10), plain}, // indices past a 5-entry palette
        {4, 4, 4, 0, bytes(16), {}, plain},
        {5, 7, 1, 0, bytes(4), {}, ImVec4(3.0f, 1.0f, 0.0f, 1.0f)},
        {6, 3, 3, 0, bytes(9), {}, plain},
        {7, 2, 1, 0, {0x9E}, {}, plain},
        {7, 9, 2, 0, bytes(9), {}, plain},
        {8, 4, 4, 0, bytes(16), {}, plain},
        {9, 3, 2, 0, bytes(12), {}, ImVec4(1.0f, 1.0f, 1.0f, 8.0f)},
        {2, 4, 4, 1, bytes(64), {}, plain},
        {4, 2, 2, 1, bytes(16), {}, plain},
        {11, 2, 2, 0, bytes(16), {}, plain},
        {1, 4, 4, 0, bytes(63), {}, plain},
        {5, 3, 3, 0, bytes(4), {}, plain},
        {2, 4, 4, 1, bytes(63), {}, plain},
    };
    nlohmann::json input = nlohmann::json::array();
    // The Python side reports its pixels in the same form, two lowercase digits a byte, so results
    // can be compared as strings.
    auto hex = [](const std::vector<uint8_t>& data) {
        std::string out;
        for (uint8_t byte : data) {
            out += fmt::format("{:02x}", byte);
        }
        return out;
    };
    for (const DecodeCase& c : cases) {
        input.push_back({{"type", c.type},
                         {"width", c.width},
                         {"height", c.height},
                         {"flags", c.flags},
                         {"data", hex(c.data)},
                         {"palette", hex(c.palette)},
                         {"tint", {c.tint.x, c.tint.y, c.tint.z, c.tint.w}}});
    }
    // The script opens this file by a relative name, so it has to be written before the script
    // runs, in the same working directory.
    WriteFileBytes("cases.json", input.dump());
    int exitCode = -1;
    const std::string output =
        RunPython("import runpy, sys\nsys.argv = ['oracle', 'cases.json']\nrunpy.run_path('" +
                      std::string(QNZ_TEST_SOURCE_DIR) + "/fast/window/gui_texture_oracle.py')\n",
                  &exitCode);
    // If the script fails, its output is shown here and not passed to the JSON parser.
    ASSERT_EQ(exitCode, 0) << output;
    const auto expected = nlohmann::json::parse(output);
    // Results are matched to cases by position, so a dropped entry would shift the ones after it.
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        const DecodeCase& c = cases[i];
        SCOPED_TRACE(fmt::format("case {} type {} {}x{} flags {}", i, c.type, c.width, c.height, c.flags));
        std::vector<uint8_t> rgba;
        const auto result = Fast::DecodeGuiTexture(c.type, c.width, c.height, c.flags, c.data, c.palette, rgba);
        // A null means that the Python decoder refuses the input. It gives no reason, so any
        // result other than Decoded is accepted.
        if (expected[i].is_null()) {
            EXPECT_NE(result, Fast::GuiTextureDecodeResult::Decoded);
            continue;
        }
        ASSERT_EQ(result, Fast::GuiTextureDecodeResult::Decoded);
        // The tint is a separate step that changes the decoded pixels in place, and the Python
        // result already includes it.
        Fast::TintRgba(rgba, c.tint);
        EXPECT_EQ(hex(rgba), expected[i].get<std::string>());
    }
    // A fixed answer that does not rely on the script. 0x9E holds two texels, 9 and 14. The upper
    // three bits are the intensity and the lowest is the alpha: 9 is 1001, intensity 4 and alpha
    // 1, so 4 x 255 / 7 = 145 rounded down, opaque. 14 is 1110, intensity 7 and alpha 0, so 255
    // and transparent.
    std::vector<uint8_t> ia4;
    ASSERT_EQ(Fast::DecodeGuiTexture(7, 2, 1, 0, std::vector<uint8_t>{0x9E}, {}, ia4),
              Fast::GuiTextureDecodeResult::Decoded);
    EXPECT_EQ(ia4, (std::vector<uint8_t>{145, 145, 145, 255, 255, 255, 255, 0}));
}

// The pixel bound of a GUI image, in pixels whatever the format: an image
// of exactly 4096 x 4096 decodes, one pixel row more is refused before
// anything is allocated (its data there in full), as are the largest sides
// a resource may declare, whose product a 32-bit count would wrap.
TEST(GuiTextureDecode, ImagesPastThePixelBoundAreRefusedBeforeDecoding) {
    struct Row {
        uint32_t type, width, height, flags;
        uint64_t dataBytes;
        Fast::GuiTextureDecodeResult result;
    };
    // The bound is 4096 x 4096 = 16777216 pixels, and 16777217 x 1 is one too many. In 32 bits
    // 65536 x 65536 wraps to 0 and 0xFFFFFFFF squared to 1, so both would look small. The last two
    // rows carry just 16 bytes yet must report TooManyPixels, which means that the bound is tested
    // before the length of the data.
    const Row rows[] = {
        {5, 4096, 4096, 0, 4096 * 4096 / 2, Fast::GuiTextureDecodeResult::Decoded},
        {5, 4096, 4097, 0, 4096 * 4097 / 2, Fast::GuiTextureDecodeResult::TooManyPixels},
        {9, 16777217, 1, 0, 16777217ull * 2, Fast::GuiTextureDecodeResult::TooManyPixels},
        {2, 4097, 4096, 1, 4097ull * 4096 * 4, Fast::GuiTextureDecodeResult::TooManyPixels},
        {1, 65536, 65536, 0, 16, Fast::GuiTextureDecodeResult::TooManyPixels},
        {1, 0xFFFFFFFF, 0xFFFFFFFF, 1, 16, Fast::GuiTextureDecodeResult::TooManyPixels},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(fmt::format("type {} {}x{} flags {}", row.type, row.width, row.height, row.flags));
        const std::vector<uint8_t> data(row.dataBytes, 0x5A);
        std::vector<uint8_t> rgba;
        EXPECT_EQ(Fast::DecodeGuiTexture(row.type, row.width, row.height, row.flags, data, {}, rgba), row.result);
        // Decoded output takes 4 bytes a pixel whatever the input format, and a refused image must
        // leave the vector empty.
        EXPECT_EQ(rgba.size(), row.result == Fast::GuiTextureDecodeResult::Decoded ? 4096u * 4096 * 4 : 0u);
    }
}

// A texture in memory, its data held by its buffer.
std::unique_ptr<Fast::Texture> MakeTexture(uint32_t type, uint16_t width, uint16_t height, std::vector<uint8_t> data) {
    auto texture = std::make_unique<Fast::Texture>();
    texture->Type = type;
    texture->Width = width;
    texture->Height = height;
    texture->Buffer = std::make_shared<std::vector<char>>(data.begin(), data.end());
    // The pointer leads into the vector held by Buffer, so Buffer has to be filled first and must
    // not be resized afterwards.
    texture->ImageData = reinterpret_cast<uint8_t*>(texture->Buffer->data());
    texture->ImageDataSize = static_cast<uint32_t>(data.size());
    return texture;
}

// Loading decodes, tints and uploads through the interpreter's renderer with
// no filtering; the name then gives the texture's handle and size; failures
// warn and store nothing; unloading deletes the renderer's texture.
TEST_F(Fast3dGuiTest, GuiTexturesLoadUploadAndUnload) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    const auto ia4 = MakeTexture(7, 2, 1, {0x9E});
    mGui->LoadGuiTexture("arrow", *ia4, "", ImVec4(1, 1, 1, 1));
    ASSERT_TRUE(mGui->HasTextureByName("arrow"));
    EXPECT_EQ(mGui->GetTextureSize("arrow").x, 2.0f);
    EXPECT_EQ(mGui->GetTextureSize("arrow").y, 1.0f);
    void* handle = mGui->GetTextureByName("arrow");
    ASSERT_NE(handle, nullptr);
    // The handle is the renderer's texture id in the form of a pointer, so it goes back through
    // uintptr_t before it is narrowed to 32 bits.
    const uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
    // This is a reference into the renderer's own table, so it must not be read after "arrow" is
    // unloaded further down, when the entry is gone.
    const auto& record = mWindow->mApi->mTextures.at(id);
    EXPECT_EQ(record.pixels, (std::vector<uint8_t>{145, 145, 145, 255, 255, 255, 255, 0}));
    EXPECT_EQ(record.width, 2u);

    LogCapture log;
    // Four texels of half a byte fill these 2 bytes, so the data is complete and the palette is
    // what stops the load: first no path is given, then one that leads nowhere.
    const auto ci4 = MakeTexture(3, 2, 2, {0x01, 0x23});
    mGui->LoadGuiTexture("icon", *ci4, "", ImVec4(1, 1, 1, 1));
    EXPECT_TRUE(log.Contains("ImGui::ResourceLoad: Palette4bpp requires a palette path for asset: icon"));
    mGui->LoadGuiTexture("icon", *ci4, "textures/missing_tlut", ImVec4(1, 1, 1, 1));
    EXPECT_TRUE(log.Contains("ImGui::ResourceLoad: Failed to load palette asset from path: textures/missing_tlut"));
    const auto ci8 = MakeTexture(4, 2, 2, {1, 2, 3, 4});
    mGui->LoadGuiTexture("icon", *ci8, "", ImVec4(1, 1, 1, 1));
    EXPECT_TRUE(log.Contains("ImGui::ResourceLoad: Attempting to load unsupported image type"));
    // 64 x 64 texels of 4 bytes need 16384 bytes, and the texture has 4.
    const auto shortData = MakeTexture(1, 64, 64, {1, 2, 3, 4});
    mGui->LoadGuiTexture("icon", *shortData, "", ImVec4(1, 1, 1, 1));
    // All the attempts so far used the same name, so one look is enough to show that none of them
    // stored anything.
    EXPECT_FALSE(mGui->HasTextureByName("icon"));
    EXPECT_EQ(mGui->GetTextureByName("icon"), nullptr);
    // A name that is not stored gives size 0 and a null handle, so a caller can ask without
    // checking first.
    EXPECT_EQ(mGui->GetTextureSize("icon").x, 0.0f);
    mGui->LoadGuiTexture("icon", "textures/not_there", "", ImVec4(1, 1, 1, 1));
    EXPECT_FALSE(mGui->HasTextureByName("icon"));

    mGui->UnloadTexture("arrow");
    EXPECT_FALSE(mGui->HasTextureByName("arrow"));
    EXPECT_FALSE(mWindow->mApi->mTextures.contains(id));
    // The name is already gone. No expectation follows: what is tested is that the call returns.
    mGui->UnloadTexture("arrow");
}

// An image file from an archive (a PNG written by Python's own encoder) is
// decoded, uploaded as it is and stored under the name; the resource learns
// its renderer texture.
TEST_F(Fast3dGuiTest, RawImageFromAnArchive) {
    int exitCode = -1;
    // The script writes a 3 x 2 image with 8-bit RGBA, 12 bytes a row after a filter byte of 0,
    // and prints the raw pixels as the expected value. One pixel is pure blue with alpha 0, so a
    // decoder that multiplied colour by alpha would turn it black and be noticed.
    const std::string pixels = RunPython(R"(
import os, struct, zlib
pixels = bytes([255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120])
rows = b''.join(b'\0' + pixels[y * 12:(y + 1) * 12] for y in range(2))
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 3, 2, 8, 6, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')
os.makedirs('assets/textures', exist_ok=True)
open('assets/textures/logo.png', 'wb').write(png)
print(pixels.hex(), end='')
)",
                                         &exitCode);
    ASSERT_EQ(exitCode, 0) << pixels;
    // The script must have run by now, because the folder it creates is handed to Start as an
    // archive.
    Start("{}", {}, {"assets"});
    ASSERT_FALSE(HasFatalFailure());
    mGui->LoadTextureFromRawImage("logo", "textures/logo.png");
    ASSERT_TRUE(mGui->HasTextureByName("logo"));
    EXPECT_EQ(mGui->GetTextureSize("logo").x, 3.0f);
    EXPECT_EQ(mGui->GetTextureSize("logo").y, 2.0f);
    const uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mGui->GetTextureByName("logo")));
    std::string uploaded;
    for (uint8_t byte : mWindow->mApi->mTextures.at(id).pixels) {
        uploaded += fmt::format("{:02x}", byte);
    }
    EXPECT_EQ(uploaded, pixels);
    // The id was written into the object the GUI loaded, so finding it here also shows that the
    // manager returns that object and does not read the file anew.
    const auto resource = std::dynamic_pointer_cast<Vorn::GuiTexture>(
        mContext->GetResourceManager()->LoadResource("textures/logo.png", false));
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->Metadata.RendererTextureId, id);
}

// An engine swap carries the GUI textures and the interpreter's masked
// textures: a fresh engine keeps the first engine's GUI textures and starts
// without masked textures; swapping back restores both.
TEST_F(Fast3dGuiTest, SwapCarriesTexturesAndMaskedTextures) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    const auto texture = MakeTexture(6, 1, 1, {0x80});
    mGui->LoadGuiTexture("first", *texture, "", ImVec4(1, 1, 1, 1));
    const auto interpreter = Interpreter();
    // The entry keeps the bare address of this local array, so the array has to outlive it. The
    // check after the second swap compares the address, not the contents.
    uint8_t mask[4] = {1, 1, 1, 1};
    interpreter->mMaskedTextures["__KVA__tex"] = Fast::MaskedTextureEntry{mask, nullptr};

    // This object holds whichever engine is not in use. The first swap moves the running engine's
    // state into it, which is why its BackendState is set afterwards.
    Vorn::GuiEngineState second;
    mGui->SwapEngineWindows(second);
    EXPECT_TRUE(mGui->HasTextureByName("first"));
    EXPECT_TRUE(interpreter->mMaskedTextures.empty());
    ASSERT_NE(second.BackendState, nullptr);
    // Loaded while the fresh engine is in use, so the name belongs to that engine and must be
    // absent once the first one is back.
    mGui->LoadGuiTexture("second", *texture, "", ImVec4(1, 1, 1, 1));

    mGui->SwapEngineWindows(second);
    EXPECT_TRUE(mGui->HasTextureByName("first"));
    EXPECT_FALSE(mGui->HasTextureByName("second"));
    ASSERT_EQ(interpreter->mMaskedTextures.size(), 1u);
    EXPECT_EQ(interpreter->mMaskedTextures.at("__KVA__tex").mask, mask);

    // A third swap brings the other engine back and shows that its state was kept while it was set
    // aside, not rebuilt from the first engine's.
    mGui->SwapEngineWindows(second);
    EXPECT_TRUE(mGui->HasTextureByName("second"));
    EXPECT_TRUE(interpreter->mMaskedTextures.empty());
}

} // namespace
