/*
 * Sizes the game image for the view it is shown in, and later draws the finished image there.
 * CalculateGameViewport measures the view and writes the game's size and viewport into the
 * interpreter, where ApplyResolutionChanges may replace the size. DrawGame reads that size back to
 * place the image, with GetIntegerScaleFactor choosing the whole-number scale. Both passes open
 * the same ImGui window through BeginGameView and must close it themselves. The settings are read
 * anew in each pass, and the interpreter is held weakly, so each method copes with its absence.
 */
#include "vorn/fast/Fast3dGui.h"

#include <algorithm>
#include <cmath>

#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/window/Window.h"
#include "vorn/window/gui/GameOverlay.h"
#include "vorn/window/gui/ImGuiCompat.h"

namespace Fast {

namespace {

// These bounds apply to the advanced resolution alone; the low-resolution modes set their sizes
// after the clamp.
constexpr uint32_t kMinGameWidth = 320;
constexpr uint32_t kMaxGameWidth = 8096;
constexpr uint32_t kMinGameHeight = 240;
constexpr uint32_t kMaxGameHeight = 4320;

// Without console variables the caller's fallback stands, so drawing goes on with default
// settings.
int32_t ViewInteger(const char* name, int32_t fallback) {
    Vorn::ConsoleVariable* variables = Vorn::ActiveConsoleVariablesRaw();
    return variables != nullptr ? variables->GetInteger(name, fallback) : fallback;
}

float ViewFloat(const char* name, float fallback) {
    Vorn::ConsoleVariable* variables = Vorn::ActiveConsoleVariablesRaw();
    return variables != nullptr ? variables->GetFloat(name, fallback) : fallback;
}

// A non-negative float truncated to a whole number of pixels.
uint32_t Pixels(float value) {
    return value > 0.0f ? static_cast<uint32_t>(value) : 0;
}

} // namespace

// Leaves the window open: the caller must reach ImGui::End on every path.
void Fast3dGui::BeginGameView() {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    Vorn::ImGuiCompat::PlaceGameView(GetGameViewRect());
    ImGui::Begin("Main Game", nullptr, Vorn::ImGuiCompat::GameViewFlags());
    Vorn::ImGuiCompat::KeepGameViewBehind();
    // Begin has taken the padding and border by now, so the styles can go before they affect
    // anything else. The counts must match the three variables and one colour pushed above.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
}

void Fast3dGui::CalculateGameViewport() {
    if (!IsImGuiStarted()) {
        return;
    }
    BeginGameView();
    const ImVec2 windowPos = ImGui::GetWindowPos();
    // The viewport is stored relative to mDeckWindowPos, not in ImGui's own coordinates.
    const ImVec2 pos(windowPos.x - mDeckWindowPos.x, windowPos.y - mDeckWindowPos.y);
    const ImVec2 size = ImGui::GetContentRegionAvail();
    const auto interpreter = mInterpreter.lock();
    // A window with no area (minimised) leaves the game's size as it was
    // (Dear ImGui still gives its windows a minimum size); so does a view
    // with no area, which every rule below divides by.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const bool hasArea = display.x >= 1.0f && display.y >= 1.0f && size.x >= 1.0f && size.y >= 1.0f;
    if (interpreter && hasArea) {
        const float multiplier = interpreter->mCurDimensions.internal_mul;
        // A 1280x720 view at multiplier 2 gives a 2560x1440 game image, while the viewport below
        // keeps the unscaled 1280x720.
        interpreter->mCurDimensions.width = Pixels(size.x * multiplier);
        interpreter->mCurDimensions.height = Pixels(size.y * multiplier);
        interpreter->mGameWindowViewport = {static_cast<int16_t>(pos.x), static_cast<int16_t>(pos.y), Pixels(size.x),
                                            Pixels(size.y)};

        // Must follow the viewport assignment, because ApplyResolutionChanges compares its aspect
        // ratio with the viewport's shape.
        if (ViewInteger("gSettings.AdvancedResolution.Enabled", 0) != 0) {
            ApplyResolutionChanges();
        }
        // Coming last, a low-resolution mode overrides both the multiplier and the advanced size.
        // Modes 2 and 3 fix the height and take the view's shape: 1280x720 gives 426x240 and
        // 853x480.
        switch (ViewInteger("gSettings.LowResMode", 0)) {
        case 1:
            interpreter->mCurDimensions.width = 320;
            interpreter->mCurDimensions.height = 240;
            break;
        case 2:
            interpreter->mCurDimensions.width = std::max<uint32_t>(1, Pixels(size.x * 240.0f / size.y));
            interpreter->mCurDimensions.height = 240;
            break;
        case 3:
            interpreter->mCurDimensions.width = std::max<uint32_t>(1, Pixels(size.x * 480.0f / size.y));
            interpreter->mCurDimensions.height = 480;
            break;
        default:
            break;
        }
    }
    ImGui::End();
}

// Starts from the size already in mCurDimensions and needs the game view's window to be open,
// since it asks ImGui for the space available in it.
void Fast3dGui::ApplyResolutionChanges() {
    const auto interpreter = mInterpreter.lock();
    if (!interpreter) {
        return;
    }
    const float aspectX = ViewFloat("gSettings.AdvancedResolution.AspectRatioX", 16.0f);
    const float aspectY = ViewFloat("gSettings.AdvancedResolution.AspectRatioY", 9.0f);
    const int32_t verticalPixels = ViewInteger("gSettings.AdvancedResolution.VerticalPixelCount", 480);
    const bool verticalToggle = ViewInteger("gSettings.AdvancedResolution.VerticalResolutionToggle", 0) != 0;
    // A zero or negative ratio switches aspect correction off and also keeps it out of the
    // divisions below.
    const bool aspectValid = aspectX > 0.0f && aspectY > 0.0f;

    uint32_t width = interpreter->mCurDimensions.width;
    uint32_t height = interpreter->mCurDimensions.height;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The pixel count fixes the height and the width follows: 480 lines at 16:9 give 853, or the
    // view's own shape is used when the ratio is not valid.
    if (verticalToggle) {
        height = static_cast<uint32_t>(verticalPixels);
        if (aspectValid) {
            width = Pixels(static_cast<float>(verticalPixels) / aspectY * aspectX);
        } else if (avail.y >= 1.0f) {
            width = Pixels(static_cast<float>(verticalPixels) * avail.x / avail.y);
        }
    } else if (aspectValid) {
        const XYWidthHeight& viewport = interpreter->mGameWindowViewport;
        const float viewportRatio =
            viewport.width == 0 ? 0.0f : static_cast<float>(viewport.height) / static_cast<float>(viewport.width);
        // Shrinks the side that would overflow the view. In a 1280x720 view at multiplier 1, 4:3
        // is taller than the view (0.75 against 0.5625), so the height stays and the width becomes
        // 960; 21:9 is flatter, so the width stays and the height becomes 548.
        if (aspectY / aspectX > viewportRatio) {
            width = Pixels(static_cast<float>(height) / aspectY * aspectX);
        } else {
            height = Pixels(static_cast<float>(width) / aspectX * aspectY);
        }
    }
    // Each side is clamped by itself, which can change the shape: 100 lines at 16:9 make 177x100,
    // which ends as 320x240.
    interpreter->mCurDimensions.width = std::clamp(width, kMinGameWidth, kMaxGameWidth);
    interpreter->mCurDimensions.height = std::clamp(height, kMinGameHeight, kMaxGameHeight);
}

int16_t Fast3dGui::GetIntegerScaleFactor() {
    const auto interpreter = mInterpreter.lock();
    if (!interpreter) {
        return 1;
    }
    const XYWidthHeight& viewport = interpreter->mGameWindowViewport;
    // A zero side (a minimised view, or no game size yet) counts as one pixel.
    const uint32_t gameWidth = std::max<uint32_t>(1, interpreter->mCurDimensions.width);
    const uint32_t gameHeight = std::max<uint32_t>(1, interpreter->mCurDimensions.height);
    const uint32_t viewportWidth = std::max<uint32_t>(1, viewport.width);
    const float gameShape = static_cast<float>(gameHeight) / static_cast<float>(gameWidth);
    const float viewportShape = static_cast<float>(viewport.height) / static_cast<float>(viewportWidth);
    // The tighter side decides, and the division rounds down: a 320x240 game in a 1280x720 view
    // fits 720 / 240 = 3 times. A game larger than the view gives 0.
    const uint32_t fit = gameShape > viewportShape ? viewport.height / gameHeight : viewport.width / gameWidth;

    int16_t factor = 0;
    if (ViewInteger("gSettings.AdvancedResolution.IntegerScale.FitAutomatically", 0) != 0) {
        // A negative ExceedBoundsBy wraps as unsigned and still subtracts: a fit of 3 with -1
        // gives 2.
        factor = static_cast<int16_t>(
            fit + static_cast<uint32_t>(ViewInteger("gSettings.AdvancedResolution.IntegerScale.ExceedBoundsBy", 0)));
    } else {
        factor = static_cast<int16_t>(ViewInteger("gSettings.AdvancedResolution.IntegerScale.Factor", 1));
        // A Factor of 5 with a fit of 3 comes down to 3 unless NeverExceedBounds is 0.
        if (ViewInteger("gSettings.AdvancedResolution.IntegerScale.NeverExceedBounds", 1) != 0 &&
            static_cast<uint32_t>(static_cast<int32_t>(factor)) > fit) {
            factor = static_cast<int16_t>(fit);
        }
    }
    // Raises a fit of 0 to 1, so an image larger than the view is drawn at its own size and
    // overflows.
    return factor <= 0 ? int16_t{1} : factor;
}

void Fast3dGui::DrawGame() {
    if (!IsImGuiStarted()) {
        return;
    }
    BeginGameView();
    if (mGameOverlay) {
        mGameOverlay->Draw();
    }
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    ImVec2 offset(0.0f, 0.0f);
    // Filling the view is the default, which also serves low-resolution modes 2 and 3 because
    // their images already have its shape.
    ImVec2 imageSize = avail;

    const auto interpreter = mInterpreter.lock();
    const float gameWidth = interpreter ? static_cast<float>(interpreter->mCurDimensions.width) : 0.0f;
    const float gameHeight = interpreter ? static_cast<float>(interpreter->mCurDimensions.height) : 0.0f;
    if (ViewInteger("gSettings.LowResMode", 0) == 1) {
        // Mode 1 is shown at 4:3 whatever the view: 1280x720 gives a 960x720 image 160 pixels from
        // the left.
        imageSize = ImVec2(avail.y * 320.0f / 240.0f, avail.y);
        offset = ImVec2(std::floor(avail.x * 0.5f - imageSize.x * 0.5f), 0.0f);
    } else if (ViewInteger("gSettings.AdvancedResolution.Enabled", 0) != 0 && gameWidth > 0.0f && gameHeight > 0.0f) {
        if (ViewInteger("gSettings.AdvancedResolution.PixelPerfectMode", 0) != 0) {
            const float scale = static_cast<float>(GetIntegerScaleFactor());
            imageSize = ImVec2(gameWidth * scale, gameHeight * scale);
            // An image larger than the view gets a negative offset and stays centred: 320x240 at
            // factor 4 in a 1280x720 view starts at y = -120.
            offset = ImVec2(std::floor(avail.x * 0.5f - scale * gameWidth * 0.5f),
                            std::floor(avail.y * 0.5f - scale * gameHeight * 0.5f));
        } else if (ViewInteger("gSettings.AdvancedResolution.IgnoreAspectCorrection", 0) == 0) {
            // Each side is computed as if the other filled the view, and the one that overflows is
            // cut back to the view. A 960x720 game in a 1280x720 view gives width 960 and height
            // 960; y = -120 resets the height to 720, leaving 960x720 at x = 160.
            float width = gameWidth * avail.y / gameHeight;
            float height = gameHeight * avail.x / gameWidth;
            float x = std::floor(avail.x * 0.5f - width * 0.5f);
            float y = std::floor(avail.y * 0.5f - height * 0.5f);
            if (y < 0.0f) {
                y = 0.0f;
                height = avail.y;
            }
            if (x < 0.0f) {
                x = 0.0f;
                width = avail.x;
            }
            imageSize = ImVec2(width, height);
            offset = ImVec2(x, y);
        }
    }

    const auto window = Vorn::ActiveWindow();
    const uint64_t framebuffer = window ? window->GetGfxFrameBuffer() : 0;
    // A framebuffer of 0 means there is no image to show; the window still has to be ended.
    if (framebuffer != 0) {
        ImGui::SetCursorPos(offset);
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(framebuffer)), imageSize, ImVec2(0.0f, 0.0f),
                     ImVec2(1.0f, 1.0f));
    }
    ImGui::End();
}

} // namespace Fast
