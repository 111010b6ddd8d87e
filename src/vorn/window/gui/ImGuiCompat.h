#pragma once

// The one place where the GUI meets the difference between the Dear ImGui
// it was designed against (the docking branch, with dock spaces and
// multi-viewports) and the Dear ImGui it is built with. Every docking or
// viewport call sits behind IMGUI_HAS_DOCK / IMGUI_HAS_VIEWPORT in
// ImGuiCompat.cpp; nothing else in the runtime tests them.
//
// What stands in where the build has no docking:
// - the dock space "main_dock" holding "Main Game": the game view is placed
//   every frame on the dock host's content rectangle (below its menu bar)
//   and sent behind every other window, so it never covers a GUI window and
//   the pointer over the game area hovers it;
// - ImGuiConfigFlags_DockingEnable and ImGuiWindowFlags_NoDocking: left out;
// - the dock host's SetNextWindowViewport: left out (one viewport);
// - multi-viewports: not offered, so the floating OS windows are never drawn.

#include <imgui.h>
#include <imgui_internal.h>

namespace Vorn::ImGuiCompat {

#ifdef IMGUI_HAS_DOCK
inline constexpr bool kHasDocking = true;
#else
inline constexpr bool kHasDocking = false;
#endif
#ifdef IMGUI_HAS_VIEWPORT
inline constexpr bool kHasViewports = true;
#else
inline constexpr bool kHasViewports = false;
#endif

// The configuration flags the GUI adds at start: no mouse-cursor changes,
// and docking where it exists.
ImGuiConfigFlags ShellConfigFlags();
// The flag that turns multi-viewports on; 0 without viewports.
ImGuiConfigFlags ViewportsConfigFlag();
// Whether multi-viewports are switched on in this context's configuration.
bool ViewportsEnabled();
// Updates and renders the OS windows of multi-viewport mode; nothing
// without viewports.
void UpdateAndRenderPlatformWindows();

// The flags of the full-window dock host "Main - Deck".
ImGuiWindowFlags DeckWindowFlags(bool withMenuBar);
// Next window goes to the main viewport (docking builds only).
void SetNextWindowToMainViewport();
// Called right after the dock host's Begin: docking builds make the dock
// space `dockSpaceName` (on first use with "Main Game" docked into it, no tab
// bar); every build returns the rectangle the game view fills, in screen
// pixels (the host's content region).
ImRect DockSpaceForGameView(const char* dockSpaceName);

// The flags of the game view "Main Game".
ImGuiWindowFlags GameViewFlags();
// Before the game view's Begin: without docking, its position and size
// (always) on the rectangle DockSpaceForGameView gave.
void PlaceGameView(const ImRect& gameViewRect);
// After the game view's Begin: without docking, the game view and then the
// dock host go to the back of the display order.
void KeepGameViewBehind();

// Right after the EndPopup of a modal popup whose window is `modal`. In the
// frame a modal appears, Dear ImGui 1.86 finds no place behind it for a
// window that appears later in the same frame (the game view on the first
// frame, a window just shown) and aborts on an assertion. Until its next
// Begin, such a modal is left out of the open-popup stack's window field,
// so later windows of that frame do not look for it; the popup itself stays
// open, and it is not shown in its first frame anyway.
void ShieldAppearingModal(ImGuiWindow* modal);

// IsItemHovered with ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_NoSharedDelay:
// the last item has been hovered for the normal tooltip delay (0.40 s),
// counted from when the pointer came onto this item.
bool IsItemHoveredDelayNormal();
// The item flag ImGuiItemFlags_ButtonRepeat: buttons between the pair
// repeat while held.
void PushButtonRepeatFlag();
void PopButtonRepeatFlag();
// The item flag ImGuiItemFlags_Disabled alone: items between the pair take
// no input but are drawn as usual (BeginDisabled also greys them).
void PushInactiveItemFlag();
void PopInactiveItemFlag();

} // namespace Vorn::ImGuiCompat
