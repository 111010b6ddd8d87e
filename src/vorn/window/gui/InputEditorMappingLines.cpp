// The input editor's button and stick-direction lines: a mapping button per
// mapping (re-record, axis threshold, remove), the add button, and the
// popups that wait for the raw input.

#include <imgui.h>
#include <imgui_internal.h>

#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/Controller.h"
#include "vorn/controller/controldevice/controller/ControllerButton.h"
#include "vorn/controller/controldevice/controller/ControllerStick.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLAxisDirectionToAnyMapping.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLAxisDirectionToButtonMapping.h"
#include "vorn/controller/physicaldevice/GlobalSDLDeviceSettings.h"
#include "vorn/utils/StringHelper.h"
#include "vorn/window/gui/ImGuiCompat.h"
#include "vorn/window/gui/InputEditorGlyphs.h"
#include "vorn/window/gui/InputEditorValueControl.h"
#include "vorn/window/gui/InputEditorWindow.h"

namespace QNZ {

using namespace InputEditor;

namespace {

// The line breaks shape the popup, since DrawRecordingPopup draws the text without wrapping it.
constexpr const char* kAddMappingText = "Press any button,\nmove any axis,\nor press any key\nto add mapping";
constexpr const char* kEditMappingText = "Press any button,\nmove any axis,\nor press any key\nto edit mapping";

// Types 1 and 2 share the keyboard icon. Any other value outside 0 to 2 gets the bug icon, so a
// mapping of an unlisted type still has a button that can be clicked.
const char* MappingTypeIcon(int8_t mappingType) {
    switch (mappingType) {
    case 0:
        return kIconGamepad;
    case 1:
    case 2:
        return kIconKeyboard;
    default:
        return kIconBug;
    }
}

// The plus button that ends a line.
bool LineAddButton(const std::string& label) {
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(1.0f, 0.5f));
    const bool clicked = ImGui::Button(label.c_str(), ImVec2(20.0f * InputEditorUnit(), 0.0f));
    ImGui::PopStyleVar();
    return clicked;
}

// A glyph button of the mapping's colours, right after the previous item.
bool GlyphButton(const std::string& label, const char* glyph, ImVec4 color, ImVec4 hovered) {
    // Zero spacing makes the glyph button touch the one before it, so a mapping's buttons read as
    // one group.
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(1.0f, 0.5f));
    ImGui::PushStyleColor(ImGuiCol_Button, color);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hovered);
    // The width is measured from the bare glyph because the label also carries an id after "###",
    // which is not drawn. A glyph 14 pixels wide with a unit of 1 gives a button of 24 pixels.
    const float width = ImGui::CalcTextSize(glyph).x + 10.0f * InputEditorUnit();
    const bool clicked = ImGui::Button(label.c_str(), ImVec2(width, 0.0f));
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar();
    return clicked;
}

// The mapping's own button: its type's icon and its input's name in the
// colours of its device; true when clicked.
bool MappingButton(const std::string& idLabel, int8_t mappingType, const std::string& inputName,
                   const std::string& deviceName, ImVec4 color, ImVec4 hovered) {
    // The visible text is kept apart from idLabel so that only what is drawn gets measured. Both
    // callers pass an idLabel starting with "###", which makes ImGui take the button's identity
    // from that part alone; the input's name can then change after a new recording and the button
    // stays the same item.
    const std::string text = StringHelper::Sprintf("%s %s", MappingTypeIcon(mappingType), inputName.c_str());
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.0f, 0.5f));
    ImGui::PushStyleColor(ImGuiCol_Button, color);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hovered);
    const float width = ImGui::CalcTextSize(text.c_str()).x + 12.0f * InputEditorUnit();
    const bool clicked = ImGui::Button((text + idLabel).c_str(), ImVec2(width, 0.0f));
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar();
    if (Vorn::ImGuiCompat::IsItemHoveredDelayNormal()) {
        ImGui::SetTooltip("%s", deviceName.c_str());
    }
    return clicked;
}

} // namespace

// Called every frame, whether or not the popup is open; BeginPopup returns false until the caller
// has opened popupId. While it is open, rawPress is polled once a frame and the popup closes as
// soon as it returns true.
void InputEditorWindow::DrawRecordingPopup(const std::string& popupId, const char* text,
                                           const std::function<bool()>& rawPress) {
    if (!ImGui::BeginPopup(popupId.c_str(), ImGuiWindowFlags_None)) {
        return;
    }
    mInputEditorPopupOpen = true;
    ImGui::TextUnformatted(text);
    // Cancelling lowers the flag before the poll below, so the press that hit Cancel is not
    // recorded as a mapping in the same frame.
    if (ImGui::Button("Cancel")) {
        mInputEditorPopupOpen = false;
        ImGui::CloseCurrentPopup();
    }
    // The order of the tests matters: rawPress can change the mappings, so it runs only when the
    // popup is still wanted and mNavigationCountdown stands at INT32_MAX. With any other countdown
    // value the popup stays up without listening.
    if (mInputEditorPopupOpen && mNavigationCountdown == INT32_MAX && rawPress()) {
        mInputEditorPopupOpen = false;
        ImGui::CloseCurrentPopup();
    }
    // Needed whenever BeginPopup returned true, also after CloseCurrentPopup, which does not end
    // the popup's window.
    ImGui::EndPopup();
}

// Draws one line from left to right: a coloured name tag, a group of buttons for each mapping id
// listed for this port and bitmask, and the add button. The tag is a button only for its looks;
// the disabled block keeps it from being clicked.
void InputEditorWindow::DrawButtonLine(const std::string& label, uint8_t port, uint32_t bitmask, ImVec4 color) {
    const float u = InputEditorUnit();
    // NewLine opens a line of its own, and SameLine then sets the cursor at a fixed offset on it.
    // The tag runs from 32 to 82 units and the mappings start at 86, which leaves a gap of 4 and
    // lines up the columns of all button lines.
    ImGui::NewLine();
    ImGui::SameLine(32.0f * u);
    ImGui::BeginDisabled();
    ImGui::PushStyleColor(ImGuiCol_Button, color);
    ImGui::Button(label.c_str(), ImVec2(50.0f * u, 0.0f));
    ImGui::PopStyleColor();
    ImGui::EndDisabled();
    ImGui::SameLine(86.0f * u);
    // A copy: a removal or a recording in this line may grow the vector.
    const std::vector<std::string> ids = mBitmaskToMappingIds[port][bitmask];
    for (const std::string& id : ids) {
        DrawButtonLineEditMappingButton(port, bitmask, id);
    }
    // No SameLine is needed here: each mapping drawn leaves the cursor on the line, and with an
    // empty list the cursor still stands at 86 units.
    DrawButtonLineAddMappingButton(port, bitmask);
}

void InputEditorWindow::DrawButtonLineAddMappingButton(uint8_t port, uint32_t bitmask) {
    // Port and bitmask together give each line its own popup: port 0 with bitmask 32768 becomes
    // "addButtonMappingPopup##0-32768". OpenPopup and DrawRecordingPopup must get the same string.
    const std::string popupId = StringHelper::Sprintf("addButtonMappingPopup##%d-%d", port, bitmask);
    if (LineAddButton(StringHelper::Sprintf("%s###addButtonMappingButton%d-%d", kIconPlus, port, bitmask))) {
        ImGui::OpenPopup(popupId.c_str());
        OffsetMappingPopup();
    }
    // The controller and button are looked up again at each poll. If either is missing the poll
    // returns false, and the popup goes on waiting until it is cancelled or dismissed.
    DrawRecordingPopup(popupId, kAddMappingText, [port, bitmask] {
        const auto controller = ControllerOfPort(port);
        const auto button = controller ? controller->GetButtonByBitmask(bitmask) : nullptr;
        return button && button->AddOrEditButtonMappingFromRawPress(bitmask, "");
    });
}

// Resolves the id through controller, button and mapping, and draws nothing if any step finds
// none, so an id whose mapping is gone leaves no gap in the line. Past that check the button is
// known to exist, which is why the code below uses it without testing again.
void InputEditorWindow::DrawButtonLineEditMappingButton(uint8_t port, uint32_t bitmask, const std::string& id) {
    const auto controller = ControllerOfPort(port);
    const auto button = controller ? controller->GetButtonByBitmask(bitmask) : nullptr;
    const auto mapping = button ? button->GetButtonMappingById(id) : nullptr;
    if (!mapping) {
        return;
    }
    ImVec4 color;
    ImVec4 hovered;
    GetButtonColorsForPhysicalDeviceType(mapping->GetPhysicalDeviceType(), color, hovered);

    const std::string popupId = StringHelper::Sprintf("editButtonMappingPopup##%s", id.c_str());
    if (MappingButton(StringHelper::Sprintf("###editButtonMappingButton%s", id.c_str()), mapping->GetMappingType(),
                      mapping->GetPhysicalInputName(), mapping->GetPhysicalDeviceName(), color, hovered)) {
        ImGui::OpenPopup(popupId.c_str());
        OffsetMappingPopup();
    }
    // A successful recording changes the controller's mappings in the middle of this call, while
    // the local mapping stays the one found above. The rest of the group is therefore drawn from
    // the earlier mapping for this frame.
    DrawRecordingPopup(popupId, kEditMappingText,
                       [button, bitmask, id] { return button->AddOrEditButtonMappingFromRawPress(bitmask, id); });

    // Only an SDL axis that drives a button has a threshold to set; for any other mapping the cast
    // gives null and the gear is left out.
    if (const auto axis = std::dynamic_pointer_cast<Vorn::SDLAxisDirectionToButtonMapping>(mapping)) {
        // DrawAxisThresholdPopup builds this same string for its BeginPopup. The two must stay
        // equal, or the gear would open a popup that is never drawn.
        const std::string thresholdPopupId = StringHelper::Sprintf("editAxisThresholdPopup##%s", id.c_str());
        if (GlyphButton(StringHelper::Sprintf("%s###editAxisThresholdButton%s", kIconGear, id.c_str()), kIconGear,
                        color, hovered)) {
            ImGui::OpenPopup(thresholdPopupId.c_str());
        }
        // The hover test asks about the last item, so it has to follow the gear button directly.
        if (Vorn::ImGuiCompat::IsItemHoveredDelayNormal()) {
            ImGui::SetTooltip("Edit axis threshold");
        }
        DrawAxisThresholdPopup(id, axis);
    }

    if (GlyphButton(StringHelper::Sprintf("%s###removeButtonMappingButton%s", kIconCross, id.c_str()), kIconCross,
                    color, hovered)) {
        button->ClearButtonMapping(id);
    }
    // Keeps the cursor on this line, 4 units further on, for the next mapping or the add button.
    ImGui::SameLine(0.0f, 4.0f * InputEditorUnit());
}

// The thresholds edited here belong to the deck's global SDL settings, not to this mapping: a
// change made through one stick mapping shows in the popup of every other. The id only keeps popup
// and control names apart, and the axis only decides which of the two thresholds is offered.
void InputEditorWindow::DrawAxisThresholdPopup(const std::string& id,
                                               const std::shared_ptr<Vorn::SDLAxisDirectionToAnyMapping>& axis) {
    if (!ImGui::BeginPopup(StringHelper::Sprintf("editAxisThresholdPopup##%s", id.c_str()).c_str())) {
        return;
    }
    mInputEditorPopupOpen = true;
    ImGui::TextUnformatted("Axis Threshold\n\nThe extent to which the joystick\nmust be moved or the trigger\npressed "
                           "to initiate the assigned\nbutton action.\n\n");

    const auto deck = Vorn::ActiveControlDeck();
    const auto settings = deck ? deck->GetGlobalSDLDeviceSettings() : nullptr;
    // Without a deck or its settings, the popup shows just the explanation and the Close button.
    if (settings && axis) {
        if (axis->AxisIsStick()) {
            ImGui::TextUnformatted("Stick axis threshold:");
            // The current percentage is read anew each frame, and "%d%%" shows a value of 20 as
            // "20%". The callback holds its own copy of the settings pointer and both sets and
            // saves the value, so closing the popup has nothing left to apply.
            DrawInputEditorValueControl({StringHelper::Sprintf("Stick Axis Threshold%s", id.c_str()),
                                         100,
                                         "%d%%",
                                         settings->GetStickAxisThresholdPercentage(),
                                         [settings](int32_t value) {
                                             settings->SetStickAxisThresholdPercentage(value);
                                             settings->SaveToConfig();
                                         },
                                         "",
                                         {},
                                         {}});
        } else if (axis->AxisIsTrigger()) {
            ImGui::TextUnformatted("Trigger axis threshold:");
            DrawInputEditorValueControl({StringHelper::Sprintf("Trigger Axis Threshold%s", id.c_str()),
                                         100,
                                         "%d%%",
                                         settings->GetTriggerAxisThresholdPercentage(),
                                         [settings](int32_t value) {
                                             settings->SetTriggerAxisThresholdPercentage(value);
                                             settings->SaveToConfig();
                                         },
                                         "",
                                         {},
                                         {}});
        }
    }
    if (ImGui::Button("Close")) {
        mInputEditorPopupOpen = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The counterpart of DrawButtonLine for one direction of a stick, with mapping ids looked up by
// port, stick and direction. The tag's width follows the font instead of the editor's unit: a font
// size of 16 gives 32 pixels.
void InputEditorWindow::DrawStickDirectionLine(const char* label, uint8_t port, uint8_t stick,
                                               Vorn::Direction direction, ImVec4 color) {
    const float u = InputEditorUnit();
    ImGui::NewLine();
    ImGui::SameLine();
    ImGui::BeginDisabled();
    ImGui::PushStyleColor(ImGuiCol_Button, color);
    ImGui::Button(label, ImVec2(ImGui::GetFontSize() * 2.0f, 0.0f));
    ImGui::PopStyleColor();
    ImGui::EndDisabled();
    ImGui::SameLine(0.0f, 4.0f * u);
    // Copied for the same reason as in DrawButtonLine: the buttons drawn in the loop can add or
    // remove mappings while it runs.
    const std::vector<std::string> ids = mStickDirectionToMappingIds[port][stick][direction];
    for (const std::string& id : ids) {
        DrawStickDirectionLineEditMappingButton(port, stick, direction, id);
    }
    DrawStickDirectionLineAddMappingButton(port, stick, direction);
}

namespace {

std::shared_ptr<Vorn::ControllerStick> StickOfPort(uint8_t port, uint8_t stick) {
    const auto controller = ControllerOfPort(port);
    if (!controller) {
        return nullptr;
    }
    // Any value other than LEFT_STICK selects the right stick; there is no check for an unknown
    // one.
    return stick == Vorn::LEFT_STICK ? controller->GetLeftStick() : controller->GetRightStick();
}

} // namespace

void InputEditorWindow::DrawStickDirectionLineAddMappingButton(uint8_t port, uint8_t stick, Vorn::Direction direction) {
    // The direction is part of the name because a stick has a line for each direction passed in,
    // and equal names would make them share a popup. Port 0, stick 1 and direction 2 end in
    // "##0-1-2".
    const std::string popupId =
        StringHelper::Sprintf("addStickDirectionMappingPopup##%d-%d-%d", port, stick, static_cast<int>(direction));
    if (LineAddButton(StringHelper::Sprintf("%s###addStickDirectionMappingButton%d-%d-%d", kIconPlus, port, stick,
                                            static_cast<int>(direction)))) {
        ImGui::OpenPopup(popupId.c_str());
        OffsetMappingPopup();
    }
    // The stick is fetched at each poll; while the port has no controller the poll returns false
    // and nothing is recorded.
    DrawRecordingPopup(popupId, kAddMappingText, [port, stick, direction] {
        const auto stickPart = StickOfPort(port, stick);
        return stickPart && stickPart->AddOrEditAxisDirectionMappingFromRawPress(direction, "");
    });
}

// Works like DrawButtonLineEditMappingButton, but without a gear, so an axis threshold is reached
// only from the button lines. A mapping is found only through an existing stick, so the recording
// and the removal below can use stickPart unchecked.
void InputEditorWindow::DrawStickDirectionLineEditMappingButton(uint8_t port, uint8_t stick, Vorn::Direction direction,
                                                                const std::string& id) {
    const auto stickPart = StickOfPort(port, stick);
    const auto mapping = stickPart ? stickPart->GetAxisDirectionMappingById(direction, id) : nullptr;
    if (!mapping) {
        return;
    }
    ImVec4 color;
    ImVec4 hovered;
    GetButtonColorsForPhysicalDeviceType(mapping->GetPhysicalDeviceType(), color, hovered);

    const std::string popupId = StringHelper::Sprintf("editStickDirectionMappingPopup##%s", id.c_str());
    if (MappingButton(StringHelper::Sprintf("###editStickDirectionMappingButton%s", id.c_str()),
                      mapping->GetMappingType(), mapping->GetPhysicalInputName(), mapping->GetPhysicalDeviceName(),
                      color, hovered)) {
        ImGui::OpenPopup(popupId.c_str());
        OffsetMappingPopup();
    }
    DrawRecordingPopup(popupId, kEditMappingText, [stickPart, direction, id] {
        return stickPart->AddOrEditAxisDirectionMappingFromRawPress(direction, id);
    });

    if (GlyphButton(StringHelper::Sprintf("%s###removeStickDirectionMappingButton%s", kIconCross, id.c_str()),
                    kIconCross, color, hovered)) {
        // Direction and id are both needed, as in the lookup above: the stick finds its mappings
        // per direction.
        stickPart->ClearAxisDirectionMapping(direction, id);
    }
    // Without this the next mapping, or the add button, would drop to a new line.
    ImGui::SameLine(0.0f, 4.0f * InputEditorUnit());
}

} // namespace QNZ
