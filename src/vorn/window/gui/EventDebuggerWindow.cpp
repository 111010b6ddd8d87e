/*
 * Shows the active event system as a tree: one node per registered event, opening into a table of
 * callers with their call counts and a table of listeners with their priorities. Each frame works
 * on a fresh copy of the registrations, so only the expand or collapse request lives from one
 * frame to the next. A button sets that request in one frame, and the next frame carries it out
 * and clears it.
 */
#include "vorn/window/gui/EventDebuggerWindow.h"

#include <unordered_map>

#include <imgui.h>

#include "vorn/ActiveContext.h"
#include "vorn/events/EventSystem.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

namespace {

// For the whole process, as the tree's open state is Dear ImGui's.
struct EventTreeRequests {
    bool ExpandAll = false;
    bool CollapseAll = false;
};

EventTreeRequests& TreeRequests() {
    static EventTreeRequests requests;
    return requests;
}

constexpr ImGuiTableFlags kEventTableFlags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable |
                                             ImGuiTableFlags_Hideable | ImGuiTableFlags_Borders |
                                             ImGuiTableFlags_SizingFixedFit;

} // namespace

void EventDebuggerWindow::InitElement() {
    // The static outlives any one window, so a request left over from an earlier one is dropped
    // here.
    TreeRequests() = EventTreeRequests{};
}

void EventDebuggerWindow::UpdateElement() {}

void EventDebuggerWindow::DrawElement() {
    const auto events = ActiveEventSystem();
    // A listener added while the tree is drawn must not move the map under it.
    std::unordered_map<int32_t, EventRegistration> registrations;
    // Without an event system the map stays empty and only the two buttons are drawn.
    if (events) {
        registrations = events->GetRegistrations();
    }
    EventTreeRequests& requests = TreeRequests();
    // Read before the buttons are handled: a click in this frame leaves pending false, so its
    // request survives the reset at the end. The next frame finds it, applies it to each node and
    // clears it.
    const bool pending = requests.ExpandAll || requests.CollapseAll;
    if (ImGui::Button("Expand All")) {
        requests.ExpandAll = true;
        requests.CollapseAll = false;
    }
    ImGui::SameLine();
    if (ImGui::Button("Collapse All")) {
        requests.CollapseAll = true;
        requests.ExpandAll = false;
    }
    for (auto& [id, registration] : registrations) {
        // The label is also the node's Dear ImGui ID. The event id in it keeps two events of the
        // same name apart, as in "Tick (ID: 3) [2]" and "Tick (ID: 7) [2]".
        std::string label =
            StringHelper::Sprintf("%s (ID: %d) [%d]", registration.name != nullptr ? registration.name : "", id,
                                  static_cast<int>(registration.listeners.size()));
        if (pending) {
            // ExpandAll alone covers both cases: for a collapse it is false, which closes the
            // node. ImGuiCond_Always overrides the state the user left.
            ImGui::SetNextItemOpen(requests.ExpandAll, ImGuiCond_Always);
        }
        if (ImGui::TreeNode(label.c_str())) {
            DrawEventCallerInfo(label, registration);
            DrawEventListenerInfo(label, registration);
            ImGui::TreePop();
        }
    }
    if (pending) {
        requests = EventTreeRequests{};
    }
}

void DrawEventCallerInfo(std::string& label, EventRegistration& registration) {
    ImGui::Text("Total Callers Registered: %zu", registration.callers.size());
    const std::string table = "Table##" + label;
    // EndTable may only follow a BeginTable that returned true, hence the early return.
    if (!ImGui::BeginTable(table.c_str(), 3, kEventTableFlags, ImVec2(0, 0), 0.0f)) {
        return;
    }
    ImGui::TableSetupColumn("ID", ImGuiTableColumnFlags_WidthFixed, 16);
    ImGui::TableSetupColumn("Registration Info", ImGuiTableColumnFlags_WidthStretch, 8);
    ImGui::TableSetupColumn("# Calls", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableHeadersRow();
    int index = 0;
    for (const auto& [key, caller] : registration.callers) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::Text("%d", index++);
        ImGui::TableNextColumn();
        ImGui::TextWrapped("%s:%d ", caller.file != nullptr ? caller.file : "", caller.line);
        ImGui::TableNextColumn();
        ImGui::Text("%llu", static_cast<unsigned long long>(caller.calls));
    }
    ImGui::EndTable();
}

void DrawEventListenerInfo(std::string& label, const EventRegistration& registration) {
    ImGui::Text("Total Listeners Registered: %zu", registration.listeners.size());
    const std::string table = "Table##" + label;
    if (!ImGui::BeginTable(table.c_str(), 3, kEventTableFlags, ImVec2(0, 0), 0.0f)) {
        return;
    }
    ImGui::TableSetupColumn("ID", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("Listener Info", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Priority", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableHeadersRow();
    int index = 0;
    for (const EventListener& listener : registration.listeners) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::Text("%d", index++);
        ImGui::TableNextColumn();
        ImGui::TextWrapped("%s:%d ", listener.file != nullptr ? listener.file : "", listener.line);
        ImGui::TableNextColumn();
        switch (listener.priority) {
        case EventPriority::Low:
            ImGui::TextColored(ImVec4(0.75f, 0.75f, 0.75f, 1.0f), "Low");
            break;
        case EventPriority::Normal:
            ImGui::TextColored(ImVec4(1.0f, 1.0f, 0.0f, 1.0f), "Normal");
            break;
        case EventPriority::High:
            ImGui::TextColored(ImVec4(1.0f, 0.0f, 0.0f, 1.0f), "High");
            break;
        // A priority outside the three leaves its cell empty.
        default:
            break;
        }
    }
    ImGui::EndTable();
}

} // namespace Vorn
