#include "vorn/window/gui/ImGuiCompat.h"

namespace Vorn::ImGuiCompat {

ImGuiConfigFlags ShellConfigFlags() {
    ImGuiConfigFlags flags = ImGuiConfigFlags_NoMouseCursorChange;
#ifdef IMGUI_HAS_DOCK
    flags |= ImGuiConfigFlags_DockingEnable;
#endif
    return flags;
}

ImGuiConfigFlags ViewportsConfigFlag() {
#ifdef IMGUI_HAS_VIEWPORT
    return ImGuiConfigFlags_ViewportsEnable;
#else
    return 0;
#endif
}

bool ViewportsEnabled() {
#ifdef IMGUI_HAS_VIEWPORT
    // The context is tested first because GetIO needs one; without a context the answer is false.
    return ImGui::GetCurrentContext() != nullptr &&
           (ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_ViewportsEnable) != 0;
#else
    return false;
#endif
}

void UpdateAndRenderPlatformWindows() {
#ifdef IMGUI_HAS_VIEWPORT
    // The update creates, moves and closes the OS windows that the second call draws, so it has to
    // come first, and both belong after the frame has ended.
    ImGui::UpdatePlatformWindows();
    ImGui::RenderPlatformWindowsDefault();
#endif
}

ImGuiWindowFlags DeckWindowFlags(bool withMenuBar) {
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
                             ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus;
#ifdef IMGUI_HAS_DOCK
    flags |= ImGuiWindowFlags_NoDocking;
#endif
    if (withMenuBar) {
        flags |= ImGuiWindowFlags_MenuBar;
    }
    return flags;
}

void SetNextWindowToMainViewport() {
#ifdef IMGUI_HAS_VIEWPORT
    ImGui::SetNextWindowViewport(ImGui::GetMainViewport()->ID);
#endif
}

ImRect DockSpaceForGameView(const char* dockSpaceName) {
    // Both values are read before DockSpace below, which is an item itself and moves the cursor.
    // With the cursor at (0, 20) and 1280 x 700 available, the rectangle runs from (0, 20) to
    // (1280, 720).
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImRect rect(min, ImVec2(min.x + avail.x, min.y + avail.y));
#ifdef IMGUI_HAS_DOCK
    const ImGuiID id = ImGui::GetID(dockSpaceName);
    // The layout is built only while the node does not exist; rebuilding it every frame would undo
    // any rearrangement by the user.
    if (ImGui::DockBuilderGetNode(id) == nullptr) {
        ImGui::DockBuilderRemoveNode(id);
        ImGui::DockBuilderAddNode(id, ImGuiDockNodeFlags_NoTabBar);
        ImGui::DockBuilderSetNodeSize(id, ImGui::GetMainViewport()->Size);
        ImGui::DockBuilderDockWindow("Main Game", id);
        ImGui::DockBuilderFinish(id);
    }
    ImGui::DockSpace(id, ImVec2(0, 0), ImGuiDockNodeFlags_NoDockingOverCentralNode);
#else
    (void)dockSpaceName;
#endif
    return rect;
}

ImGuiWindowFlags GameViewFlags() {
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground;
#ifndef IMGUI_HAS_DOCK
    // A docked window keeps its place in the dock node; a floating one would
    // come forward when clicked, save a layout of its own and take keyboard
    // navigation.
    flags |= ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNavFocus;
#endif
    return flags;
}

void PlaceGameView(const ImRect& gameViewRect) {
#ifdef IMGUI_HAS_DOCK
    (void)gameViewRect;
#else
    ImGui::SetNextWindowPos(gameViewRect.Min, ImGuiCond_Always);
    ImGui::SetNextWindowSize(gameViewRect.GetSize(), ImGuiCond_Always);
#endif
}

void KeepGameViewBehind() {
#ifndef IMGUI_HAS_DOCK
    ImGuiWindow* gameView = ImGui::GetCurrentWindow();
    // Each call moves its window to the very back, so the one sent last ends lowest. From back to
    // front, A, deck, game becomes game, A, deck and then deck, game, A.
    ImGui::BringWindowToDisplayBack(gameView);
    if (ImGuiWindow* deck = ImGui::FindWindowByName("Main - Deck")) {
        ImGui::BringWindowToDisplayBack(deck);
    }
#endif
}

void ShieldAppearingModal(ImGuiWindow* modal) {
#if IMGUI_VERSION_NUM <= 18600
    // WasActive means the window was already active in the previous frame, so only a modal in its
    // first frame goes on.
    if (modal == nullptr || modal->WasActive) {
        return;
    }
    for (ImGuiPopupData& popup : GImGui->OpenPopupStack) {
        if (popup.Window == modal) {
            popup.Window = nullptr;
        }
    }
#else
    (void)modal;
#endif
}

bool IsItemHoveredDelayNormal() {
#if IMGUI_VERSION_NUM >= 18900
    return ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_NoSharedDelay);
#else
    // The hover timer restarts whenever the hovered item changes, which is
    // what "no shared delay" asks for.
    constexpr float kDelayNormal = 0.40f;
    return ImGui::IsItemHovered() && GImGui->HoveredIdTimer >= kDelayNormal;
#endif
}

void PushButtonRepeatFlag() {
    ImGui::PushItemFlag(ImGuiItemFlags_ButtonRepeat, true);
}

void PopButtonRepeatFlag() {
    // This takes off whichever item flag was pushed last, so the push and pop pairs must nest.
    ImGui::PopItemFlag();
}

void PushInactiveItemFlag() {
    ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
}

void PopInactiveItemFlag() {
    ImGui::PopItemFlag();
}

} // namespace Vorn::ImGuiCompat
