#include "vorn/window/gui/Gui.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/factory/GuiTextureFactory.h"
#include "vorn/window/gui/GameOverlay.h"
#include "vorn/window/gui/GuiWindow.h"

namespace Vorn {

Gui::Gui() : mGameOverlay(std::make_shared<GameOverlay>()) {}

Gui::Gui(std::vector<std::shared_ptr<GuiWindow>> guiWindows) : Gui() {
    for (auto& window : guiWindows) {
        AddGuiWindow(std::move(window));
    }
}

Gui::~Gui() {
    SPDLOG_TRACE("destruct gui");
}

void Gui::AddGuiWindow(std::shared_ptr<GuiWindow> window) {
    if (!window) {
        return;
    }
    const std::string name = window->GetName();
    mGuiWindows.emplace(name, std::move(window));
}

std::shared_ptr<GameOverlay> Gui::GetGameOverlay() {
    return mGameOverlay;
}

std::shared_ptr<GuiWindow> Gui::GetGuiWindow(const std::string& name) {
    const auto it = mGuiWindows.find(name);
    return it == mGuiWindows.end() ? nullptr : it->second;
}

const std::map<std::string, std::shared_ptr<GuiWindow>>& Gui::GetGuiWindows() const {
    return mGuiWindows;
}

void Gui::AdoptEngineWindows(const std::shared_ptr<Gui>& other) {
    if (!other || other.get() == this) {
        return;
    }
    for (auto& [name, window] : other->mGuiWindows) {
        if (!mGuiWindows.contains(name)) {
            mGuiWindows.emplace(name, std::move(window));
        }
    }
    other->mGuiWindows.clear();
    if (other->mGameOverlay) {
        mGameOverlay = other->mGameOverlay;
    }

    if (mGameOverlay) {
        mGameOverlay->Init();
    }
    for (const char* name : {"Stats", "Console", "FileBrowser"}) {
        if (const auto window = GetGuiWindow(name)) {
            window->Init();
        }
    }

    // The adopting engine's context is the active one: its loader needs the
    // GUI texture type for the windows it now draws.
    const auto resources = ActiveResourceManager();
    if (const auto loader = resources != nullptr ? resources->GetResourceLoader() : nullptr) {
        loader->RegisterResourceFactory(std::make_shared<ResourceFactoryBinaryGuiTextureV0>(), 0, "GuiTexture",
                                        0x47544558, 0);
    }
}

void Gui::StartDraw() {
    ImGuiBackendNewFrame();
    ImGuiWMNewFrame();
    DrawMenu();
    CalculateGameViewport();
}

void Gui::EndDraw() {
    DrawGame();
    DrawFloatingWindows();
    if (mNeedsConsoleVariableSave) {
        if (const auto variables = ActiveConsoleVariables()) {
            variables->Save();
        }
        mNeedsConsoleVariableSave = false;
    }
}

void Gui::ShutDownImGui(Window* /*window*/) {
    ImGuiWMShutdown();
    ImGuiBackendShutdown();
}

void Gui::SaveConsoleVariablesNextFrame() {
    mNeedsConsoleVariableSave = true;
}

void Gui::DrawFloatingWindows() {}

void Gui::DrawGame() {}

void Gui::CalculateGameViewport() {}

void Gui::ImGuiBackendNewFrame() {}

void Gui::ImGuiWMNewFrame() {}

void Gui::ImGuiWMShutdown() {}

void Gui::ImGuiBackendShutdown() {}

void Gui::DrawMenu() {}

bool Gui::GetMenuOrMenubarVisible() {
    return false;
}

bool Gui::IsMouseOverAnyGuiItem() {
    return ImGui::GetCurrentContext() != nullptr && ImGui::IsAnyItemHovered();
}

bool Gui::IsMouseOverActivePopup() {
    const ImGuiContext* imgui = ImGui::GetCurrentContext();
    if (imgui == nullptr || imgui->OpenPopupStack.empty() || imgui->HoveredWindow == nullptr) {
        return false;
    }
    const ImGuiWindow* popup = imgui->OpenPopupStack.back().Window;
    return popup != nullptr && popup->ID == imgui->HoveredWindow->ID;
}

uint32_t Gui::GetMainGameWindowID() {
    if (mMainGameWindowID != 0 || ImGui::GetCurrentContext() == nullptr) {
        return mMainGameWindowID;
    }
    if (const ImGuiWindow* window = ImGui::FindWindowByName("Main Game")) {
        mMainGameWindowID = window->ID;
    }
    return mMainGameWindowID;
}

} // namespace Vorn
