/*
 * Draws text over the whole game window: console variable values run down the left edge, and
 * fading notifications stack up from the bottom right. Both kinds of entry live in one map, which
 * Draw walks from start to end, taking a fixed step off the life of each notification it shows.
 * Fonts go into Dear ImGui's atlas and are kept by name, so they are loaded between frames, while
 * text is drawn and measured with the chosen font or Dear ImGui's own. Init registers the font
 * factory that LoadFont relies on, so it comes first. Draw needs an open Dear ImGui frame.
 */
#include "vorn/window/gui/GameOverlay.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <imgui.h>
#include <imgui_internal.h>
#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/resource/ResourceIdentifier.h"
#include "vorn/resource/ResourceInitData.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/factory/FontFactory.h"
#include "vorn/resource/type/Font.h"
#include "vorn/utils/StringHelper.h"
#include "vorn/window/gui/Gui.h"
#include "vorn/window/gui/TrueTypeCheck.h"

namespace Vorn {

namespace {

constexpr uint32_t kFontType = 0x464F4E54;
// Taken off once per draw, not per second, so the time on screen follows the frame rate: a
// lifetime of 10 lasts about 10 / 0.05 = 200 draws, a little over three seconds at 60 frames a
// second.
constexpr float kNotificationStep = 0.05f;
// The overlay window covers the whole viewport, so it must not take mouse or navigation input from
// the windows beneath it, and a drawn background would hide the game.
constexpr ImGuiWindowFlags kOverlayFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs |
    ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;

// Type, version and format repeat what Init registers the font factory with, so change them
// together.
std::shared_ptr<ResourceInitData> FontInitData(const std::string& path) {
    auto initData = std::make_shared<ResourceInitData>();
    initData->Path = path;
    initData->Type = kFontType;
    initData->ResourceVersion = 0;
    initData->Format = 0;
    initData->ByteOrder = Endianness::Little;
    initData->Id = 0;
    initData->IsCustom = false;
    return initData;
}

// Dear ImGui keeps the atlas locked from NewFrame to the end of the frame.
bool FontAtlasLocked() {
    // No context counts as locked. The null test has to come first, since GetIO needs a current
    // context.
    const ImGuiContext* imgui = ImGui::GetCurrentContext();
    return imgui == nullptr || imgui->WithinFrameScope || ImGui::GetIO().Fonts->Locked;
}

// Rounds up to a whole pixel by adding just under one and cutting the fraction: 12.3 becomes
// 13.29999 and then 13, while 12.0 becomes 12.99999 and stays 12. This holds for widths of zero or
// more; below that the cast cuts towards zero instead of down.
float WholePixels(float width) {
    return static_cast<float>(static_cast<int>(width + 0.99999f));
}

} // namespace

GameOverlay::GameOverlay() = default;

GameOverlay::~GameOverlay() {
    SPDLOG_TRACE("destruct game overlay");
}

// The factory goes to the loader of the engine active at the call, so Gui calls this again when it
// adopts another engine's windows. Without a resource manager or loader it does nothing.
void GameOverlay::Init() {
    const auto resources = ActiveResourceManager();
    if (const auto loader = resources != nullptr ? resources->GetResourceLoader() : nullptr) {
        loader->RegisterResourceFactory(std::make_shared<ResourceFactoryBinaryFontV0>(), 0, "Font", kFontType, 0);
    }
}

// A name with no font falls back to Dear ImGui's current font, so callers inside a frame need no
// null test.
ImFont* GameOverlay::CurrentFont() {
    const auto it = mFonts.find(mCurrentFont);
    if (it != mFonts.end() && it->second != nullptr) {
        return it->second;
    }
    return ImGui::GetFont();
}

// TextDrawNotification raises the flag, so the map is swept at the first draw after a new
// notification instead of at every draw. Spent entries stay in the map until then, and Draw skips
// them.
void GameOverlay::CleanupNotifications() {
    if (!mNeedsCleanup) {
        return;
    }
    std::erase_if(mOverlays, [](const auto& entry) {
        return entry.second.Kind == OverlayKind::Notification && entry.second.Remaining <= 0.0f;
    });
    mNeedsCleanup = false;
}

void GameOverlay::Draw() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos, ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(viewport->Size, ImGuiCond_Always);
    ImGui::Begin("GameOverlay", nullptr, kOverlayFlags);

    CleanupNotifications();
    float lineY = 50.0f;
    float stackOffset = 0.0f;
    const ImVec4 white(1, 1, 1, 1);
    // The map is ordered by key, so notifications stack in the order of their generated keys and
    // not by age.
    for (auto& [key, overlay] : mOverlays) {
        if (overlay.Kind == OverlayKind::ConsoleVariable) {
            ConsoleVariable* variables = ActiveConsoleVariablesRaw();
            // For this kind Content holds the variable's name. It is looked up again at each draw,
            // so the shown value follows changes.
            const auto variable = variables != nullptr ? variables->Get(overlay.Content.c_str()) : nullptr;
            const char* name = overlay.Content.c_str();
            if (variable) {
                switch (variable->mType) {
                case CVarValueType::Integer:
                    TextDraw(30, lineY, true, white, "%s %d", name, variable->mInteger);
                    break;
                case CVarValueType::Float:
                    TextDraw(30, lineY, true, white, "%s %.2f", name, static_cast<double>(variable->mFloat));
                    break;
                case CVarValueType::String:
                    TextDraw(30, lineY, true, white, "%s %s", name,
                             variable->mString != nullptr ? variable->mString : "");
                    break;
                case CVarValueType::Color:
                    TextDraw(30, lineY, true, white, "%s (%u, %u, %u, %u)", name, variable->mColor.r,
                             variable->mColor.g, variable->mColor.b, variable->mColor.a);
                    break;
                case CVarValueType::Color24:
                    TextDraw(30, lineY, true, white, "%s (%u, %u, %u)", name, variable->mColor24.r,
                             variable->mColor24.g, variable->mColor24.b);
                    break;
                }
            }
            // The line is used up even when the variable is not found, so the entries below keep
            // their places.
            lineY += 30.0f;
        } else if (overlay.Kind == OverlayKind::Notification && overlay.Remaining > 0.0f) {
            // A new notification has both fields equal, so alpha begins at 1 and falls towards 0:
            // with a lifetime of 10, 4 left gives 0.4. The test for time left also keeps a
            // lifetime of zero away from this division.
            const float alpha = overlay.Remaining / overlay.Lifetime;
            ImFont* font = CurrentFont();
            const float width =
                WholePixels(font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, overlay.Content.c_str()).x);
            // Right-aligned with a margin of 40 pixels. On a viewport 720 high the first line sits
            // at y 680 and the next at 650. The text goes through "%s" because it may hold percent
            // signs of its own.
            TextDraw(viewport->Size.x - width - 40.0f, viewport->Size.y - 40.0f - stackOffset, true,
                     ImVec4(1, 1, 1, alpha), "%s", overlay.Content.c_str());
            stackOffset += 30.0f;
            overlay.Remaining -= kNotificationStep;
        }
    }
    ImGui::End();
}

// Coordinates are relative to the window open at the call; Draw places its window at the
// viewport's corner, so there they are viewport pixels. Text beyond 1023 bytes is cut off.
void GameOverlay::TextDraw(float x, float y, bool shadow, ImVec4 color, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);

    ImGui::PushStyleColor(ImGuiCol_Text, color);
    ImGui::PushFont(CurrentFont());
    if (shadow) {
        ImGui::SetCursorPos(ImVec2(x + 1.0f, y + 1.0f));
        // The shadow takes the text's own alpha so that both fade together, and it is submitted
        // first so that the text lands on top.
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, color.w));
        ImGui::TextUnformatted(text);
        ImGui::PopStyleColor();
    }
    ImGui::SetCursorPos(ImVec2(x, y));
    ImGui::TextUnformatted(text);
    ImGui::PopFont();
    ImGui::PopStyleColor();
}

// Stores the finished text, not the format, with the lifetime as both the total and the time left.
// With a lifetime of zero or less the text is never drawn and goes at the next sweep.
void GameOverlay::TextDrawNotification(float lifetime, bool /*flag*/, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The random number and the map's size together make a clash unlikely; on a clash the new
    // notification replaces the old one.
    const std::string key =
        StringHelper::Sprintf("NotificationID:%d%d", std::rand(), static_cast<int>(mOverlays.size()));
    mOverlays[key] = Overlay{OverlayKind::Notification, text, lifetime, lifetime};
    mNeedsCleanup = true;
}

// Drops notifications whatever time they have left; console variable entries stay.
void GameOverlay::ClearNotifications() {
    std::erase_if(mOverlays, [](const auto& entry) { return entry.second.Kind == OverlayKind::Notification; });
}

const std::map<std::string, Overlay>& GameOverlay::GetOverlays() const {
    return mOverlays;
}

// On success the name stands for the new font, while an earlier font of that name stays in the
// atlas. On failure the map is untouched, so the earlier font remains in use.
void GameOverlay::AddFont(const std::string& name, float size, const void* data, uint64_t dataSize) {
    // The atlas reads the font at its next build, trusting every offset in it.
    if (const std::string problem = TrueTypeCheck::Problem(data, dataSize); !problem.empty()) {
        SPDLOG_ERROR("Failed to load font: {}: {}", name, problem);
        return;
    }
    ImFontConfig config;
    // The bytes belong to the resource, which the resource cache keeps alive.
    config.FontDataOwnedByAtlas = false;
    ImFont* font =
        ImGui::GetIO().Fonts->AddFontFromMemoryTTF(const_cast<void*>(data), static_cast<int>(dataSize), size, &config);
    if (font == nullptr) {
        SPDLOG_ERROR("Failed to load font: {}", name);
        return;
    }
    mFonts[name] = font;
}

void GameOverlay::LoadFont(const std::string& name, float size, const std::string& path) {
    if (FontAtlasLocked()) {
        // Dear ImGui cannot take a font in the middle of its frame.
        SPDLOG_ERROR("Failed to load font: {}", name);
        return;
    }
    const auto resources = ActiveResourceManager();
    const auto resource = resources ? resources->LoadResource(path, false, FontInitData(path)) : nullptr;
    // A missing manager, a failed load and a resource of another type all end as null here, so one
    // test covers them.
    const auto font = std::dynamic_pointer_cast<Font>(resource);
    if (!font || font->Data == nullptr) {
        SPDLOG_ERROR("Failed to load font: {}", name);
        return;
    }
    AddFont(name, size, font->Data, font->DataSize);
}

// Same steps as the path version, but the lookup uses the whole identifier; the init data carries
// just its path.
void GameOverlay::LoadFont(const std::string& name, float size, const ResourceIdentifier& identifier) {
    if (FontAtlasLocked()) {
        SPDLOG_ERROR("Failed to load font: {}", name);
        return;
    }
    const auto resources = ActiveResourceManager();
    const auto resource =
        resources ? resources->LoadResource(identifier, false, FontInitData(identifier.Path)) : nullptr;
    const auto font = std::dynamic_pointer_cast<Font>(resource);
    if (!font || font->Data == nullptr) {
        SPDLOG_ERROR("Failed to load font: {}", name);
        return;
    }
    AddFont(name, size, font->Data, font->DataSize);
}

// An unknown name leaves the earlier choice in place. A known one is written to
// gSettings.OverlayFont, and the saving is left to the Gui, which does it at the end of a frame.
void GameOverlay::SetCurrentFont(const std::string& name) {
    if (!mFonts.contains(name)) {
        SPDLOG_ERROR("Failed to set current font: {}", name);
        return;
    }
    mCurrentFont = name;
    if (const auto variables = ActiveConsoleVariables()) {
        variables->SetString("gSettings.OverlayFont", name.c_str());
    }
    if (const auto gui = ActiveGui()) {
        gui->SaveConsoleVariablesNextFrame();
    }
}

void GameOverlay::DrawSettings() {
    ImGui::Text("Overlays Text Font");
    if (ImGui::BeginCombo("##TextFont", mCurrentFont.c_str())) {
        for (const auto& [name, font] : mFonts) {
            // SetCurrentFont changes the chosen name and not mFonts, so calling it inside this
            // loop leaves the iteration valid.
            if (ImGui::Selectable(name.c_str(), name == mCurrentFont)) {
                SetCurrentFont(name);
            }
        }
        ImGui::EndCombo();
    }
}

// Measures a single line, since a wrap width of 0 turns wrapping off.
float GameOverlay::GetStringWidth(const char* text) {
    if (text == nullptr) {
        return 0.0f;
    }
    ImFont* font = CurrentFont();
    return WholePixels(font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text).x);
}

// Works like Dear ImGui's CalcTextSize, but with the overlay's font. Null or empty text still has
// the height of one line. Without textEnd the text must be null-terminated.
ImVec2 GameOverlay::CalculateTextSize(const char* text, const char* textEnd, bool hideTextAfterDoubleHash,
                                      float wrapWidth) {
    ImFont* font = CurrentFont();
    if (text == nullptr) {
        return ImVec2(0.0f, font->FontSize);
    }
    if (textEnd == nullptr) {
        textEnd = text + std::strlen(text);
    }
    if (hideTextAfterDoubleHash) {
        // The first double hash ends the visible part: "Save##1" is measured as "Save". Testing at
        // + 1 keeps at[1] inside the range.
        for (const char* at = text; at + 1 < textEnd; at++) {
            if (at[0] == '#' && at[1] == '#') {
                textEnd = at;
                break;
            }
        }
    }
    if (text == textEnd) {
        return ImVec2(0.0f, font->FontSize);
    }
    ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, wrapWidth, text, textEnd, nullptr);
    size.x = WholePixels(size.x);
    return size;
}

float GameOverlay::GetScreenWidth() {
    return ImGui::GetMainViewport()->Size.x;
}

float GameOverlay::GetScreenHeight() {
    return ImGui::GetMainViewport()->Size.y;
}

// Returns 0 until the overlay window has been created. Dear ImGui derives the ID from the window's
// name, so the cached value holds in every context. Gui uses it to pass over the overlay when it
// shuts off mouse input.
uint32_t GameOverlay::GetID() {
    // One overlay window for every GUI of the process.
    static ImGuiID overlayId = 0;
    if (overlayId == 0 && ImGui::GetCurrentContext() != nullptr) {
        if (const ImGuiWindow* window = ImGui::FindWindowByName("GameOverlay")) {
            overlayId = window->ID;
        }
    }
    return overlayId;
}

} // namespace Vorn
