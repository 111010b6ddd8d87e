/*
 * Draws a titled Dear ImGui window whose visible flag follows a console variable, and offers
 * framed group panels for its content. Draw works out a starting rectangle for a window Dear ImGui
 * does not know yet, then DrawWindow opens it, runs DrawElement and writes the flag back.
 * BeginGroupPanel and EndGroupPanel must be called in pairs inside a window, as the first narrows
 * the window's layout and the second restores it.
 */
#include "vorn/window/gui/GuiWindow.h"

#include <algorithm>

#include <imgui_internal.h>
#include <spdlog/spdlog.h>

#include "vorn/window/gui/VisibilityVariable.h"

namespace Vorn {

// A size of (-1, -1) stands for no initial size: DrawWindow then sets none and leaves it to Dear
// ImGui.
GuiWindow::GuiWindow(const std::string& visibilityConsoleVariable, const std::string& name)
    : GuiWindow(visibilityConsoleVariable, false, name, ImVec2(-1, -1), 0) {}

GuiWindow::GuiWindow(const std::string& visibilityConsoleVariable, const std::string& name, ImVec2 initialSize)
    : GuiWindow(visibilityConsoleVariable, false, name, initialSize, 0) {}

GuiWindow::GuiWindow(const std::string& visibilityConsoleVariable, const std::string& name, ImVec2 initialSize,
                     uint32_t windowFlags)
    : GuiWindow(visibilityConsoleVariable, false, name, initialSize, windowFlags) {}

GuiWindow::GuiWindow(const std::string& visibilityConsoleVariable, bool isVisible, const std::string& name)
    : GuiWindow(visibilityConsoleVariable, isVisible, name, ImVec2(-1, -1), 0) {}

GuiWindow::GuiWindow(const std::string& visibilityConsoleVariable, bool isVisible, const std::string& name,
                     ImVec2 initialSize)
    : GuiWindow(visibilityConsoleVariable, isVisible, name, initialSize, 0) {}

GuiWindow::GuiWindow(const std::string& visibilityConsoleVariable, bool isVisible, const std::string& name,
                     ImVec2 initialSize, uint32_t windowFlags)
    : GuiElement(isVisible), mName(name), mVisibilityConsoleVariable(visibilityConsoleVariable),
      mInitialSize(initialSize), mWindowFlags(windowFlags) {
    if (!mVisibilityConsoleVariable.empty()) {
        mIsVisible = ReadVisibilityVariable(mVisibilityConsoleVariable, isVisible, mVisibilityRead);
        SyncVisibilityConsoleVariable();
    }
}

GuiWindow::~GuiWindow() {
    SPDLOG_TRACE("destruct gui window {}", mName);
}

std::string GuiWindow::GetName() {
    return mName;
}

// Retries the read until mVisibilityRead is set; after that the flag in memory leads and the
// variable is only written.
void GuiWindow::ReadStoredVisibility() {
    if (mVisibilityRead) {
        return;
    }
    mIsVisible = ReadVisibilityVariable(mVisibilityConsoleVariable, mIsVisible, mVisibilityRead);
    SyncVisibilityConsoleVariable();
}

namespace {

// Dear ImGui puts a new window this far in from the corner; each window
// already open moves the next new one this much further.
constexpr float kFirstUseOffset = 60.0f;
// With two windows open the next one starts at 60 + 2 * 30 = 120 on both axes.
constexpr float kCascadeStep = 30.0f;

// Titled windows shown in the last frame: the GUI's windows, not the host,
// the game view, the overlay, popups or child regions.
int OpenTitledWindows() {
    int count = 0;
    for (const ImGuiWindow* window : GImGui->Windows) {
        const ImGuiWindowFlags kinds = ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Popup |
                                       ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoTitleBar;
        // WasActive refers to the previous frame, so the count does not depend on which windows
        // have been drawn so far in this one. Dear ImGui's fallback debug window is left out.
        if (window->WasActive && !window->IsFallbackWindow && (window->Flags & kinds) == 0) {
            count++;
        }
    }
    return count;
}

} // namespace

void GuiWindow::Draw() {
    ReadStoredVisibility();
    const ImVec2 area = ImGui::GetIO().DisplaySize;
    // New means neither a live window nor an entry in the loaded settings; either one already has
    // a place, which must not be overridden.
    const bool firstUse = ImGui::FindWindowByName(mName.c_str()) == nullptr &&
                          ImGui::FindWindowSettings(ImHashStr(mName.c_str())) == nullptr;
    if (!mIsVisible || !firstUse || area.x <= 0.0f || area.y <= 0.0f) {
        DrawWindow(nullptr, mInitialSize);
        return;
    }
    // The first rectangle lies inside the game window, below the menu bar
    // where there is room, and clear of the windows already open.
    const float menuBar = ImGui::GetFrameHeight();
    // Room for the menu bar is kept only if the area is more than twice its height. With a bar of
    // 19, a height of 720 reserves 19 and a height of 30 reserves nothing.
    const float reserved = area.y > menuBar * 2.0f ? menuBar : 0.0f;
    ImVec2 size = mInitialSize;
    if (size.x > 0.0f && size.y > 0.0f) {
        size = ImVec2(std::min(size.x, area.x), std::min(size.y, area.y - reserved));
    }
    const float offset = kFirstUseOffset + kCascadeStep * static_cast<float>(OpenTitledWindows());
    ImVec2 position(offset, offset);
    if (size.x > 0.0f && size.y > 0.0f) {
        // Pulls the window back so that its far edges stay inside. In a 1280 x 720 area, a 1200 x
        // 400 window with offset 90 lands at x = min(90, 80) = 80 and y = 90. The outer max keeps
        // it below the menu bar.
        position = ImVec2(std::max(0.0f, std::min(offset, area.x - size.x)),
                          std::max(reserved, std::min(offset, area.y - size.y)));
    }
    DrawWindow(&position, size);
}

void GuiWindow::DrawWindow(const ImVec2* firstUsePosition, ImVec2 firstUseSize) {
    // Repeated here for callers that come straight to DrawWindow; after a successful read it
    // returns at once.
    ReadStoredVisibility();
    if (!mIsVisible) {
        // Forgetting the draw while hidden makes the window take the focus again when it is next
        // shown.
        mWasDrawn = false;
        return;
    }
    if (!mWasDrawn) {
        // A window opened in front of those already open.
        ImGui::SetNextWindowFocus();
        mWasDrawn = true;
    }
    if (firstUsePosition != nullptr) {
        // Like the focus and size requests, this applies to the next Begin and so has to come
        // before it.
        ImGui::SetNextWindowPos(*firstUsePosition, ImGuiCond_FirstUseEver);
    }
    if (firstUseSize.x != -1 || firstUseSize.y != -1) {
        ImGui::SetNextWindowSize(firstUseSize, ImGuiCond_FirstUseEver);
    }
    // Dear ImGui clears mIsVisible when the user clicks the close button. Begin returns false when
    // the window is collapsed or fully clipped, and then the content is skipped.
    if (ImGui::Begin(mName.c_str(), &mIsVisible, static_cast<ImGuiWindowFlags>(mWindowFlags))) {
        DrawElement();
    }
    // Needed whatever Begin returned, or Dear ImGui's window stack goes out of balance.
    ImGui::End();
    // Carries a click on the close button over to the console variable.
    SyncVisibilityConsoleVariable();
}

void GuiWindow::SetVisibility(bool visible) {
    mIsVisible = visible;
    SyncVisibilityConsoleVariable();
}

void GuiWindow::SyncVisibilityConsoleVariable() {
    if (mVisibilityConsoleVariable.empty()) {
        return;
    }
    SyncVisibilityVariable(mVisibilityConsoleVariable, mIsVisible);
}

// Opens four nested groups that EndGroupPanel closes, with the label on the first line and the
// content below it. A negative size.x takes the width that is available. Panels may be nested.
void GuiWindow::BeginGroupPanel(const char* label, const ImVec2& size) {
    ImGui::BeginGroup();
    // Read before the pushes below set the spacing to zero.
    const ImVec2 itemSpacing = ImGui::GetStyle().ItemSpacing;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    // With zero frame padding this is just the font size. EndGroupPanel computes it the same way,
    // so the font must be the same at both calls for the window's edges to be restored exactly.
    const float frameHeight = ImGui::GetFrameHeight();
    ImGui::BeginGroup();

    ImVec2 effectiveSize = size;
    if (size.x < 0.0f) {
        effectiveSize.x = ImGui::GetContentRegionAvail().x;
    }
    // An item without height that makes the group at least as wide as the panel.
    ImGui::Dummy(ImVec2(effectiveSize.x, 0.0f));

    ImGui::Dummy(ImVec2(frameHeight * 0.5f, 0.0f));
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(frameHeight * 0.5f, 0.0f));
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::TextUnformatted(label);
    // Must directly follow the text, since it asks for the rectangle of the last item.
    const ImRect labelRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::Dummy(ImVec2(0.0f, frameHeight + itemSpacing.y));
    ImGui::BeginGroup();

    // The caller's widgets get their normal padding and spacing back.
    ImGui::PopStyleVar(2);

    // The widgets inside stay clear of the frame's right edge.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->ContentRegionRect.Max.x -= frameHeight * 0.5f;
    window->WorkRect.Max.x -= frameHeight * 0.5f;
    window->InnerRect.Max.x -= frameHeight * 0.5f;
    window->Size.x -= frameHeight;

    // Held at zero or above because Dear ImGui measures a negative item width from the right edge.
    ImGui::PushItemWidth(std::max(0.0f, ImGui::CalcItemWidth() - frameHeight));
    // A stack, so that a nested panel does not overwrite the label of the one around it.
    mGroupPanelLabelStack.push_back({labelRect.Min, labelRect.Max});
}

void GuiWindow::EndGroupPanel(float minHeight) {
    ImGui::PopItemWidth();
    const ImVec2 itemSpacing = ImGui::GetStyle().ItemSpacing;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    const float frameHeight = ImGui::GetFrameHeight();

    // Closes the content group and then the label group; the outer two follow further down.
    ImGui::EndGroup();
    ImGui::EndGroup();
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::Dummy(ImVec2(frameHeight * 0.5f, 0.0f));
    // Bottom margin: with font size 13 and spacing 4 it is 13 - 6.5 - 4 = 2.5, unless minHeight is
    // larger.
    ImGui::Dummy(ImVec2(0.0f, std::max(minHeight, frameHeight - frameHeight * 0.5f - itemSpacing.y)));
    ImGui::EndGroup();

    // EndGroup has made the whole group the last item, so these are the panel's bounds.
    const ImVec2 itemMin = ImGui::GetItemRectMin();
    const ImVec2 itemMax = ImGui::GetItemRectMax();
    ImRect labelRect(mGroupPanelLabelStack.back().Min, mGroupPanelLabelStack.back().Max);
    mGroupPanelLabelStack.pop_back();
    labelRect.Min.x -= itemSpacing.x;
    labelRect.Max.x += itemSpacing.x;

    // The frame starts half a text height below the group's top, so its upper edge runs level with
    // the label. At font size 13 the insets are 1.625 and 6.5.
    const ImVec2 halfFrame(frameHeight * 0.25f * 0.5f, frameHeight * 0.5f);
    const ImRect frame(ImVec2(itemMin.x + halfFrame.x, itemMin.y + halfFrame.y),
                       ImVec2(itemMax.x - halfFrame.x, itemMax.y));
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const ImU32 borderColor = ImGui::GetColorU32(ImGuiCol_Border);
    // Four clipped copies of one rectangle leave its top edge open where the label stands.
    for (int side = 0; side < 4; side++) {
        ImVec2 clipMin(-FLT_MAX, -FLT_MAX);
        ImVec2 clipMax(FLT_MAX, FLT_MAX);
        switch (side) {
        case 0: // left of the label
            clipMax.x = labelRect.Min.x;
            break;
        case 1: // right of the label
            clipMin.x = labelRect.Max.x;
            break;
        case 2: // above the label
            clipMin.x = labelRect.Min.x;
            clipMax.x = labelRect.Max.x;
            clipMax.y = labelRect.Min.y;
            break;
        default: // below the label
            clipMin.x = labelRect.Min.x;
            clipMax.x = labelRect.Max.x;
            clipMin.y = labelRect.Max.y;
            break;
        }
        // Intersected with the current clip rectangle, so the border cannot spill out of a
        // scrolled or smaller window.
        ImGui::PushClipRect(clipMin, clipMax, true);
        drawList->AddRect(frame.Min, frame.Max, borderColor, halfFrame.x, 0, 1.0f);
        ImGui::PopClipRect();
    }

    ImGui::PopStyleVar(2);

    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Undoes the narrowing from BeginGroupPanel by the same amounts; without it, each panel would
    // leave the window narrower for what follows.
    window->ContentRegionRect.Max.x += frameHeight * 0.5f;
    window->WorkRect.Max.x += frameHeight * 0.5f;
    window->InnerRect.Max.x += frameHeight * 0.5f;
    window->Size.x += frameHeight;

    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    ImGui::EndGroup();
}

} // namespace Vorn
