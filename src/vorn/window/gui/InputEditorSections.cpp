// The input editor's stick sections with their preview and options, and the
// rumble, gyro and LED sections.

#include <imgui.h>
#include <imgui_internal.h>

#include "vorn/controller/controldevice/controller/Controller.h"
#include "vorn/controller/controldevice/controller/ControllerGyro.h"
#include "vorn/controller/controldevice/controller/ControllerLED.h"
#include "vorn/controller/controldevice/controller/ControllerRumble.h"
#include "vorn/controller/controldevice/controller/ControllerStick.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerGyroMapping.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerLEDMapping.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerRumbleMapping.h"
#include "vorn/utils/StringHelper.h"
#include "vorn/window/gui/ImGuiCompat.h"
#include "vorn/window/gui/InputEditorGlyphs.h"
#include "vorn/window/gui/InputEditorValueControl.h"
#include "vorn/window/gui/InputEditorWindow.h"

namespace QNZ {

using namespace InputEditor;

// Reads the stick's present position, draws the preview beside the four direction lines, then the
// foldable settings. previewNumber goes only into ImGui labels, to keep the ids of two sticks in
// one tab apart; DrawPortTab passes 0 for the left stick and 1 for the right.
void InputEditorWindow::DrawStickSection(uint8_t port, uint8_t stick, int32_t previewNumber, ImVec4 color) {
    const auto controller = ControllerOfPort(port);
    // Any value other than LEFT_STICK picks the right stick. With no controller on the port the
    // pointer stays null and the section draws nothing at all.
    const auto stickPart =
        controller ? (stick == Vorn::LEFT_STICK ? controller->GetLeftStick() : controller->GetRightStick()) : nullptr;
    if (!stickPart) {
        return;
    }
    int8_t x = 0;
    int8_t y = 0;
    stickPart->Process(x, y);
    // With a deadzone of 0 the dot follows every position other than the exact centre.
    DrawAnalogPreview(StringHelper::Sprintf("##AnalogPreview%d", previewNumber).c_str(), ImVec2(x, y), 0.0f, false);

    ImGui::SameLine();
    // The group makes the four lines one block to the right of the preview. Without it the second
    // line would start again at the window's left edge.
    ImGui::BeginGroup();
    DrawStickDirectionLine(kIconUp, port, stick, Vorn::UP, color);
    DrawStickDirectionLine(kIconDown, port, stick, Vorn::DOWN, color);
    DrawStickDirectionLine(kIconLeft, port, stick, Vorn::LEFT, color);
    DrawStickDirectionLine(kIconRight, port, stick, Vorn::RIGHT, color);
    ImGui::EndGroup();

    // Once opens the node the first time it is drawn in a run; after that the user's own folding
    // is kept.
    ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    // A closed node pushes nothing onto ImGui's id stack, so this return must not be paired with a
    // TreePop.
    if (!ImGui::TreeNode(StringHelper::Sprintf("Analog Stick Options##%d", previewNumber).c_str())) {
        return;
    }
    ImGui::TextUnformatted("Sensitivity:");
    // The lambdas hold their own copy of the stick pointer. The maximum of 200 still fits a
    // uint8_t, so the cast in the setter loses nothing; a maximum above 255 would wrap. ImGui
    // takes the reset button's id only from "###" onward.
    DrawInputEditorValueControl({StringHelper::Sprintf("Sensitivity%d", previewNumber), 200, "%d%%",
                                 stickPart->GetSensitivityPercentage(),
                                 [stickPart](int32_t value) { stickPart->SetSensitivity(static_cast<uint8_t>(value)); },
                                 StringHelper::Sprintf("Reset to Default###resetStickSensitivity%d", previewNumber),
                                 [stickPart] { return stickPart->SensitivityIsDefault(); },
                                 [stickPart] { stickPart->ResetSensitivityToDefault(); }});
    ImGui::TextUnformatted("Deadzone:");
    DrawInputEditorValueControl(
        {StringHelper::Sprintf("Deadzone%d", previewNumber), 100, "%d%%", stickPart->GetDeadzonePercentage(),
         [stickPart](int32_t value) { stickPart->SetDeadzone(static_cast<uint8_t>(value)); },
         StringHelper::Sprintf("Reset to Default###resetStickDeadzone%d", previewNumber),
         [stickPart] { return stickPart->DeadzoneIsDefault(); }, [stickPart] { stickPart->ResetDeadzoneToDefault(); }});
    ImGui::TextUnformatted("Notch Snap Angle:");
    // The two escaped bytes are the degree sign in UTF-8, so the slider reads for instance "30°".
    DrawInputEditorValueControl(
        {StringHelper::Sprintf("NotchProximityThreshold%d", previewNumber), 45, "%d\xc2\xb0",
         stickPart->GetNotchSnapAngle(),
         [stickPart](int32_t value) { stickPart->SetNotchSnapAngle(static_cast<uint8_t>(value)); },
         StringHelper::Sprintf("Reset to Default###resetStickSnap%d", previewNumber),
         [stickPart] { return stickPart->NotchSnapAngleIsDefault(); },
         [stickPart] { stickPart->ResetNotchSnapAngleToDefault(); }});
    ImGui::TreePop();
}

// Draws a square frame, an eight-sided gate and a dot inside a child window of its own. The
// position is in stick units with y pointing up, 85 being the full reach of an axis. The gyro form
// is narrower and has no X/Y readout.
void InputEditorWindow::DrawAnalogPreview(const char* label, ImVec2 position, float deadzone, bool gyro) {
    const float u = InputEditorUnit();
    // EndChild has to follow whatever BeginChild returns, which is why the result is not tested.
    ImGui::BeginChild(label, ImVec2((gyro ? 78.0f : 96.0f) * u, 85.0f * u), false, ImGuiWindowFlags_None);
    const ImVec2 start = ImGui::GetCursorPos();
    ImVec2 cursor(10.0f * u, 10.0f * u);
    // When the child's cursor starts at (0, 0), a stick's drawing begins at (18, 0) units and a
    // gyro's at (10, 10). The 18 units leave room for the readout, which starts 8 units further
    // left.
    if (start.x == 0.0f && !gyro) {
        cursor.x = 18.0f * u;
    }
    if (start.y == 0.0f && !gyro) {
        cursor.y = 0.0f;
    }
    ImGui::SetCursorPos(cursor);

    ImDrawList* drawList = ImGui::GetWindowDrawList();
    // The draw list works in screen coordinates, unlike SetCursorPos, which is relative to the
    // window. Drawing through the list does not move the cursor, so the readout below can still
    // measure from the same point.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 frameMin(p.x + 2.0f * u, p.y + 2.0f * u);
    // Five font heights are 65 units. The middle of the frame is therefore 2 + 32.5 = 34.5 units
    // from p, which is the gate's centre in x; in y the gate sits one unit higher.
    const float side = ImGui::GetFontSize() * 5.0f;
    drawList->AddRect(frameMin, ImVec2(frameMin.x + side, frameMin.y + side), IM_COL32(100, 100, 100, 255), 0.0f, 0,
                      1.5f);

    // The Nintendo 64 gate: its axes reach 85, its diagonals 69 on each axis.
    const ImVec2 c(p.x + 34.5f * u, p.y + 33.5f * u);
    const float r = 22.5f * u;
    // At the default font r is 22.5 pixels and d is 22.5 * 69 / 85, about 18.3, so the corners on
    // the diagonals lie further out than a plain diamond's would.
    const float d = r * 69.0f / 85.0f;
    const ImU32 gate = IM_COL32(130, 130, 130, 255);
    // The gate is filled as four quads that meet at the centre, each from one diagonal over an
    // axis tip to the next diagonal: bottom, right, top, left, since screen y grows downward.
    drawList->AddQuadFilled(c, ImVec2(c.x - d, c.y + d), ImVec2(c.x, c.y + r), ImVec2(c.x + d, c.y + d), gate);
    drawList->AddQuadFilled(c, ImVec2(c.x + d, c.y + d), ImVec2(c.x + r, c.y), ImVec2(c.x + d, c.y - d), gate);
    drawList->AddQuadFilled(c, ImVec2(c.x + d, c.y - d), ImVec2(c.x, c.y - r), ImVec2(c.x - d, c.y - d), gate);
    drawList->AddQuadFilled(c, ImVec2(c.x - d, c.y - d), ImVec2(c.x - r, c.y), ImVec2(c.x - d, c.y + d), gate);

    ImVec2 dot = c;
    // Comparing squares avoids a square root. At or inside the deadzone the dot stays in the
    // centre.
    if (position.x * position.x + position.y * position.y > deadzone * deadzone) {
        // 85 stick units are scaled to the radius r: x = 34 moves the dot 34 * 22.5 / 85 = 9 units
        // to the right. y is subtracted because up is positive for the stick but negative on
        // screen. Nothing is clamped, so a larger reading draws the dot outside the gate.
        dot = ImVec2(c.x + position.x * r / 85.0f, c.y - position.y * r / 85.0f);
    }
    drawList->AddCircleFilled(dot, 5.0f * u, IM_COL32(34, 51, 76, 255), 7);

    if (!gyro) {
        const ImVec2 at = ImGui::GetCursorPos();
        // The frame ends 67 units down, so 72 puts the text below it. One line of 13 units then
        // ends at 85, the height of the child window.
        ImGui::SetCursorPos(ImVec2(at.x - 8.0f * u, at.y + 72.0f * u));
        ImGui::Text("X:%3d, Y:%3d", static_cast<int>(position.x), static_cast<int>(position.y));
    }
    ImGui::EndChild();
}

// Puts a small button on the line of the item drawn just before it, so a caller must draw that
// item first. Returns true in the frame of the click. The labels passed in carry a unique part
// after "###", as the visible glyph is the same for many buttons.
bool InputEditorWindow::DrawSquareSectionButton(const std::string& label) {
    const float side = 20.0f * InputEditorUnit();
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(1.0f, 0.5f));
    const bool clicked = ImGui::Button(label.c_str(), ImVec2(side, side));
    ImGui::PopStyleVar();
    return clicked;
}

// Lists each rumble mapping with a name chip, a remove button, a test button and, when unfolded,
// the two motor intensities. The test button only sets the shared countdown and mapping;
// UpdateElement is what drives the motors.
void InputEditorWindow::DrawRumbleSection(uint8_t port) {
    const auto controller = ControllerOfPort(port);
    const auto rumble = controller ? controller->GetRumble() : nullptr;
    if (!rumble) {
        return;
    }
    const float u = InputEditorUnit();
    for (const auto& [id, mapping] : rumble->GetAllRumbleMappings()) {
        const std::string deviceName = mapping->GetPhysicalDeviceName();
        ImGui::AlignTextToFramePadding();
        ImGui::SetNextItemOpen(true, ImGuiCond_Once);
        // Blanks as wide as the chip's text keep the node's arrow clear of it.
        const bool open = ImGui::TreeNode((std::string(deviceName.size(), ' ') + "###Rumble" + id).c_str());
        // A fixed offset from the left sets the chip over the node's blank label, so the arrow
        // stays in front of it.
        ImGui::SameLine(30.0f * u);
        ImVec4 color;
        ImVec4 hovered;
        // The helper fills both colors, but only the first is used here, as this chip serves as a
        // label and its click result is ignored.
        GetButtonColorsForPhysicalDeviceType(mapping->GetPhysicalDeviceType(), color, hovered);
        Vorn::ImGuiCompat::PushInactiveItemFlag();
        ImGui::PushStyleColor(ImGuiCol_Button, color);
        ImGui::Button(deviceName.c_str());
        ImGui::PopStyleColor();
        Vorn::ImGuiCompat::PopInactiveItemFlag();
        DrawRemoveRumbleMappingButton(port, id);

        ImGui::SameLine();
        // One test runs at a time for the whole window, so while it lasts the buttons of all
        // mappings read "Stop". The id begins at "###" and leaves the word out, so the button
        // remains the same item for ImGui when its text changes.
        const char* action = TestingRumble() ? "Stop" : "Test";
        if (ImGui::Button(StringHelper::Sprintf("%s###rumbleTestButton%s", action, id.c_str()).c_str())) {
            // During a test a press on any mapping's button only ends that test; testing another
            // mapping takes a second press.
            if (TestingRumble()) {
                // Whichever mapping the running test belongs to.
                if (mTestedRumbleMapping) {
                    mTestedRumbleMapping->StopRumble();
                }
                // This must be the same value as kIdle in InputEditorWindow.cpp, because
                // TestingRumble compares the countdown with it.
                mRumbleTestCountdown = INT32_MAX;
                mTestedRumbleMapping.reset();
            } else {
                // Framerate is in frames per second, so the count lasts about one second: at 60
                // frames per second UpdateElement runs 60 times before it stops the motor.
                mRumbleTestCountdown = static_cast<int32_t>(ImGui::GetIO().Framerate);
                mTestedRumbleMapping = mapping;
            }
        }

        if (open) {
            // Before C++20 a lambda cannot capture a structured binding, so the lambdas below
            // capture this copy instead.
            const auto rumbleMapping = mapping;
            ImGui::TextUnformatted("Small Motor Intensity:");
            DrawInputEditorValueControl(
                {StringHelper::Sprintf("Small Motor Intensity%s", id.c_str()), 100, "%d%%",
                 rumbleMapping->GetHighFrequencyIntensityPercentage(),
                 [rumbleMapping](int32_t value) {
                     // The small motor is the high-frequency one and the large motor the
                     // low-frequency one. Each change is saved at once, so dragging the slider
                     // saves at every value it passes.
                     rumbleMapping->SetHighFrequencyIntensity(static_cast<uint8_t>(value));
                     rumbleMapping->SaveToConfig();
                 },
                 StringHelper::Sprintf("Reset to Default###resetHighFrequencyIntensity%s", id.c_str()),
                 [rumbleMapping] { return rumbleMapping->HighFrequencyIntensityIsDefault(); },
                 [rumbleMapping] {
                     rumbleMapping->ResetHighFrequencyIntensityToDefault();
                     rumbleMapping->SaveToConfig();
                 }});
            ImGui::TextUnformatted("Large Motor Intensity:");
            DrawInputEditorValueControl(
                {StringHelper::Sprintf("Large Motor Intensity%s", id.c_str()), 100, "%d%%",
                 rumbleMapping->GetLowFrequencyIntensityPercentage(),
                 [rumbleMapping](int32_t value) {
                     rumbleMapping->SetLowFrequencyIntensity(static_cast<uint8_t>(value));
                     rumbleMapping->SaveToConfig();
                 },
                 StringHelper::Sprintf("Reset to Default###resetLowFrequencyIntensity%s", id.c_str()),
                 [rumbleMapping] { return rumbleMapping->LowFrequencyIntensityIsDefault(); },
                 [rumbleMapping] {
                     rumbleMapping->ResetLowFrequencyIntensityToDefault();
                     rumbleMapping->SaveToConfig();
                 }});
            ImGui::Dummy(ImVec2(0.0f, 20.0f * u));
            // Belongs inside the test for open, since only an open node has pushed an id.
            ImGui::TreePop();
        }
    }
    ImGui::AlignTextToFramePadding();
    ImGui::BulletText("Add rumble device");
    DrawAddRumbleMappingButton(port);
}

// The popup is drawn in every frame and not just after the click, since ImGui popups have to be
// submitted for as long as they are open. The port in the id gives each port a popup of its own.
void InputEditorWindow::DrawAddRumbleMappingButton(uint8_t port) {
    const std::string popupId = StringHelper::Sprintf("addRumbleMappingPopup##%d", port);
    if (DrawSquareSectionButton(StringHelper::Sprintf("%s###addRumbleMapping%d", kIconPlus, port))) {
        ImGui::OpenPopup(popupId.c_str());
        // The offset applies to the next window begun, so nothing that begins a window may come
        // between this call and DrawRecordingPopup.
        OffsetMappingPopup();
    }
    // The lambda captures only the port and looks the controller up at each call, so it keeps no
    // controller alive. It yields true once a raw press has produced a mapping, and false when the
    // port has no controller.
    DrawRecordingPopup(popupId, "Press any button\nor move any axis\nto add rumble device", [port] {
        const auto controller = ControllerOfPort(port);
        return controller && controller->GetRumble()->AddRumbleMappingFromRawPress();
    });
}

void InputEditorWindow::DrawRemoveRumbleMappingButton(uint8_t port, const std::string& id) {
    if (DrawSquareSectionButton(StringHelper::Sprintf("%s###removeRumbleMapping%s", kIconCross, id.c_str()))) {
        if (const auto controller = ControllerOfPort(port)) {
            controller->GetRumble()->ClearRumbleMapping(id);
        }
    }
}

// A gyro has a single mapping, not a list: without one only the add line is drawn, and with one
// only that mapping and its settings.
void InputEditorWindow::DrawGyroSection(uint8_t port) {
    const auto controller = ControllerOfPort(port);
    const auto gyro = controller ? controller->GetGyro() : nullptr;
    if (!gyro) {
        return;
    }
    const auto mapping = gyro->GetGyroMapping();
    if (!mapping) {
        ImGui::AlignTextToFramePadding();
        ImGui::BulletText("Add gyro device");
        DrawAddGyroMappingButton(port);
        return;
    }
    const float u = InputEditorUnit();
    const std::string id = mapping->GetGyroMappingId();
    ImGui::AlignTextToFramePadding();
    ImGui::BulletText("%s", mapping->GetPhysicalDeviceName().c_str());
    DrawRemoveGyroMappingButton(port, id);

    float x = 0.0f;
    float y = 0.0f;
    // The reading is taken anew in each frame. It enters the preview with its axes swapped, y
    // across and x up, and scaled by 85 / 21: a reading of 10.5 becomes 42.5, half way to the
    // gate's edge.
    mapping->UpdatePad(x, y);
    // The gyro preview leaves 10 units of space at its top; moving up by 8 takes most of that
    // back. The 8 units added after SameLine bring the settings down to their normal height again.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 8.0f * u);
    // A reading of 21 reaches the gate's edge.
    DrawAnalogPreview(StringHelper::Sprintf("###GyroPreview%s", id.c_str()).c_str(),
                      ImVec2(y * 85.0f / 21.0f, x * 85.0f / 21.0f), 0.0f, true);

    ImGui::SameLine();
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 8.0f * u, ImGui::GetCursorPosY() + 8.0f * u));
    // Keeps the label, the control and the button in one column beside the preview.
    ImGui::BeginGroup();
    ImGui::TextUnformatted("Sensitivity:");
    DrawInputEditorValueControl({StringHelper::Sprintf("GyroSensitivity%s", id.c_str()), 100, "%d%%",
                                 mapping->GetSensitivityPercent(),
                                 [mapping](int32_t value) {
                                     mapping->SetSensitivity(static_cast<uint8_t>(value));
                                     mapping->SaveToConfig();
                                 },
                                 StringHelper::Sprintf("Reset to Default###resetGyroSensitivity%s", id.c_str()),
                                 [mapping] { return mapping->SensitivityIsDefault(); },
                                 [mapping] {
                                     mapping->ResetSensitivityToDefault();
                                     mapping->SaveToConfig();
                                 }});
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 8.0f * u);
    // The plain label is enough as an id, because a port shows at most one gyro mapping. The new
    // calibration is saved straight away, like the sensitivity.
    if (ImGui::Button("Recalibrate")) {
        mapping->Recalibrate();
        mapping->SaveToConfig();
    }
    ImGui::EndGroup();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 8.0f * u);
}

void InputEditorWindow::DrawAddGyroMappingButton(uint8_t port) {
    const std::string popupId = StringHelper::Sprintf("addGyroMappingPopup##%d", port);
    if (DrawSquareSectionButton(StringHelper::Sprintf("%s###addGyroMapping%d", kIconPlus, port))) {
        ImGui::OpenPopup(popupId.c_str());
        OffsetMappingPopup();
    }
    // Works like the rumble popup, but the press sets the one gyro mapping instead of adding to a
    // list.
    DrawRecordingPopup(popupId, "Press any button\nor move any axis\nto add gyro device", [port] {
        const auto controller = ControllerOfPort(port);
        return controller && controller->GetGyro()->SetGyroMappingFromRawPress();
    });
}

// The id serves only to name the button; ClearGyroMapping needs none, as there is just one mapping
// to clear.
void InputEditorWindow::DrawRemoveGyroMappingButton(uint8_t port, const std::string& id) {
    if (DrawSquareSectionButton(StringHelper::Sprintf("%s###removeGyroMapping%s", kIconCross, id.c_str()))) {
        if (const auto controller = ControllerOfPort(port)) {
            controller->GetGyro()->ClearGyroMapping();
        }
    }
}

// Lists the LED mappings, each with a choice of color source and, for a set color, a picker.
// Changes go straight to the mapping, which is read again in the next frame.
void InputEditorWindow::DrawLEDSection(uint8_t port) {
    const auto controller = ControllerOfPort(port);
    const auto led = controller ? controller->GetLED() : nullptr;
    if (!led) {
        return;
    }
    const float u = InputEditorUnit();
    for (const auto& [id, mapping] : led->GetAllLEDMappings()) {
        ImGui::AlignTextToFramePadding();
        ImGui::SetNextItemOpen(true, ImGuiCond_Once);
        const bool open = ImGui::TreeNode(
            StringHelper::Sprintf("%s##LED%s", mapping->GetPhysicalDeviceName().c_str(), id.c_str()).c_str());
        // Drawn before the test for open, so that a folded mapping can be removed too.
        DrawRemoveLEDMappingButton(port, id);
        if (!open) {
            // A closed node has pushed no id, so skipping the TreePop at the end of the loop is
            // required here.
            continue;
        }
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("LED Color:");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(80.0f * u);
        // The index of a name is itself the value stored as the color source, so this order has to
        // agree with the LED_COLOR_SOURCE values.
        const char* sources[] = {"Off", "Set", "Game"};
        int source = mapping->GetColorSource();
        if (ImGui::Combo(StringHelper::Sprintf("###ledColorSource%s", mapping->GetLEDMappingId().c_str()).c_str(),
                         &source, sources, IM_ARRAYSIZE(sources))) {
            mapping->SetColorSource(static_cast<uint8_t>(source));
        }
        // Asks the mapping again instead of using the value read before the combo, so the picker
        // can follow a choice made in this same frame.
        if (mapping->GetColorSource() == Vorn::LED_COLOR_SOURCE_SET) {
            ImGui::SameLine();
            const Color_RGB8 saved = mapping->GetSavedColor();
            // ImGui edits colors as floats from 0 to 1, so the bytes are divided by 255 here and
            // multiplied back after an edit. The cast drops the fraction: 1.0 gives 255 and 0.5
            // gives 127.
            float color[3] = {saved.r / 255.0f, saved.g / 255.0f, saved.b / 255.0f};
            if (ImGui::ColorEdit3(StringHelper::Sprintf("###ledSavedColor%s", id.c_str()).c_str(), color,
                                  ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
                Color_RGB8 picked;
                picked.r = static_cast<uint8_t>(color[0] * 255.0f);
                picked.g = static_cast<uint8_t>(color[1] * 255.0f);
                picked.b = static_cast<uint8_t>(color[2] * 255.0f);
                mapping->SetSavedColor(picked);
            }
        }
        ImGui::TreePop();
    }
    ImGui::AlignTextToFramePadding();
    ImGui::BulletText("Add LED device");
    DrawAddLEDMappingButton(port);
}

void InputEditorWindow::DrawAddLEDMappingButton(uint8_t port) {
    const std::string popupId = StringHelper::Sprintf("addLEDMappingPopup##%d", port);
    if (DrawSquareSectionButton(StringHelper::Sprintf("%s###addLEDMapping%d", kIconPlus, port))) {
        ImGui::OpenPopup(popupId.c_str());
        OffsetMappingPopup();
    }
    // As in the other add popups, the result tells whether the press led to a mapping; here it is
    // added to the LED list.
    DrawRecordingPopup(popupId, "Press any button\nor move any axis\nto add LED device", [port] {
        const auto controller = ControllerOfPort(port);
        return controller && controller->GetLED()->AddLEDMappingFromRawPress();
    });
}

void InputEditorWindow::DrawRemoveLEDMappingButton(uint8_t port, const std::string& id) {
    // The mapping id after "###" keeps the crosses of several LED mappings apart, though they look
    // alike.
    if (DrawSquareSectionButton(StringHelper::Sprintf("%s###removeLEDMapping%s", kIconCross, id.c_str()))) {
        if (const auto controller = ControllerOfPort(port)) {
            controller->GetLED()->ClearLEDMapping(id);
        }
    }
}

} // namespace QNZ
