#include "vorn/window/gui/GameOverlay.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <imgui.h>
#include <imgui_internal.h>
#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/factory/FontFactory.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

GameOverlay::GameOverlay() = default;

GameOverlay::~GameOverlay() {
    SPDLOG_TRACE("destruct game overlay");
}

void GameOverlay::Init() {
    const auto resources = ActiveResourceManager();
    if (const auto loader = resources != nullptr ? resources->GetResourceLoader() : nullptr) {
        loader->RegisterResourceFactory(std::make_shared<ResourceFactoryBinaryFontV0>(), 0, "Font", 0x464F4E54, 0);
    }
}

void GameOverlay::TextDrawNotification(float lifetime, bool /*flag*/, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    const std::string key =
        ::StringHelper::Sprintf("NotificationID:%d%d", std::rand(), static_cast<int>(mOverlays.size()));
    mOverlays[key] = Overlay{2, text, lifetime, lifetime};
    mNeedsCleanup = true;
}

const std::map<std::string, GameOverlay::Overlay>& GameOverlay::GetOverlays() const {
    return mOverlays;
}

void GameOverlay::Draw() {}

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
