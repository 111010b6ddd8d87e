/*
 * Draws one tab per controller port and runs the timed work behind it. DrawElement builds the
 * tabs, in which each section edits the port's controller directly, while UpdateElement counts
 * frames for the rumble test, for handing input back to the game and for the pause before a popup
 * listens. The countdowns share one idle value, which InitElement sets. While one of the editor's
 * popups is open, game input and gamepad navigation are both blocked.
 */
#include "vorn/window/gui/InputEditorWindow.h"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>
#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/Controller.h"
#include "vorn/controller/controldevice/controller/ControllerButton.h"
#include "vorn/controller/controldevice/controller/ControllerStick.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerRumbleMapping.h"
#include "vorn/controller/physicaldevice/ConnectedPhysicalDeviceManager.h"
#include "vorn/utils/StringHelper.h"
#include "vorn/window/Window.h"
#include "vorn/window/gui/Gui.h"
#include "vorn/window/gui/ImGuiCompat.h"
#include "vorn/window/gui/InputEditorGlyphs.h"
#include "vorn/window/gui/InputEditorValueControl.h"

namespace QNZ {

using namespace InputEditor;

namespace {

// Marks a countdown as not running. UpdateElement tests for it before it decrements, so an idle
// countdown never starts to move by itself.
constexpr int32_t kIdle = INT32_MAX;

// About a third of a second of frames at the present frame rate.
int32_t ThirdOfASecond() {
    // At 60 frames per second this is 20. Below 3 it is 0, which still works: the first decrement
    // gives -1, and anything under 1 counts as finished.
    return static_cast<int32_t>(ImGui::GetIO().Framerate / 3.0f);
}

// A button twice as wide and high as `text`.
bool DoubleSizeButton(const char* label, const char* text) {
    // The size is taken from the visible text alone, because CalcTextSize would by default also
    // measure the "##" part of a label.
    const ImVec2 size = ImGui::CalcTextSize(text);
    return ImGui::Button(label, ImVec2(size.x * 2.0f, size.y * 2.0f));
}

// A modal "Set defaults" question for one device type; true once it was
// answered either way, so that the popup it came from closes too.
bool SetDefaultsModal(const char* title, const char* deviceName, uint8_t port, Vorn::PhysicalDeviceType type) {
    bool answered = false;
    if (ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        // Taken between Begin and End, where the modal is the current window; after EndPopup the
        // same call would return the window around it.
        ImGuiWindow* modal = ImGui::GetCurrentWindow();
        // Ports count from 0 in the code and from 1 on screen.
        ImGui::Text("This will clear all existing mappings for\n%s on port %d.\n\nContinue?", deviceName, port + 1);
        if (ImGui::Button("Cancel")) {
            answered = true;
            ImGui::CloseCurrentPopup();
        }
        if (ImGui::Button("Set defaults")) {
            if (const auto controller = ControllerOfPort(port)) {
                // Clearing has to come first: the other way round it would remove the defaults
                // just added. Mappings of other device types are left alone.
                controller->ClearAllMappingsForDeviceType(type);
                controller->AddDefaultMappings(type);
            }
            answered = true;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
        Vorn::ImGuiCompat::ShieldAppearingModal(modal);
    }
    return answered;
}

} // namespace

InputEditorWindow::~InputEditorWindow() {
    SPDLOG_TRACE("destruct input editor window");
    // SDL keeps a started rumble going with no end of its own; a test cut
    // short by the window going away must not leave the motors running.
    if (mTestedRumbleMapping) {
        mTestedRumbleMapping->StopRumble();
    }
}

// Puts the countdowns at idle and drops any tested mapping, so that the first UpdateElement finds
// no test and no release under way.
void InputEditorWindow::InitElement() {
    mGameInputReleaseCountdown = kIdle;
    mNavigationCountdown = kIdle;
    mRumbleTestCountdown = kIdle;
    mTestedRumbleMapping.reset();
    mInputEditorPopupOpen = false;
    // These are the masks DrawPortTab hands to its button lines, in the same order: A, B, Start,
    // L, R, Z, then the four C directions. The D-pad masks follow its up, down, left, right.
    mButtonsBitmasks = {0x8000, 0x4000, 0x1000, 0x20, 0x10, 0x2000, 0x8, 0x4, 0x2, 0x1};
    mDpadBitmasks = {0x800, 0x400, 0x200, 0x100};
}

bool InputEditorWindow::TestingRumble() {
    return mRumbleTestCountdown != kIdle;
}

// The rumble test comes first, ahead of the early return for an open popup, so a test also runs
// out while a popup is showing.
void InputEditorWindow::UpdateElement() {
    if (mRumbleTestCountdown != kIdle) {
        // Rumble is started again in each frame of the test. With a count of 60 the sixtieth call
        // brings it to 0, stops the motor and lets go of the mapping.
        mRumbleTestCountdown--;
        if (mTestedRumbleMapping) {
            mTestedRumbleMapping->StartRumble();
        }
        if (mRumbleTestCountdown < 1) {
            if (mTestedRumbleMapping) {
                mTestedRumbleMapping->StopRumble();
            }
            mRumbleTestCountdown = kIdle;
            mTestedRumbleMapping.reset();
        }
    }

    const auto deck = Vorn::ActiveControlDeck();
    const auto gui = Vorn::ActiveGui();
    // Both are needed: the flag says that the editor opened a popup, and ImGui confirms that one
    // is still open. Should the popup close without the flag being cleared, input is still
    // released.
    if (mInputEditorPopupOpen && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
        if (deck) {
            deck->BlockGameInput(kGameInputBlockId);
        }
        // Held at its full length while the popup stays open, so the game
        // only hears from the pad again a third of a second after it closed.
        mGameInputReleaseCountdown = ThirdOfASecond();
        // Runs down only while the popup is open, from the value set in the last frame without
        // one, and then rests at idle.
        if (mNavigationCountdown != kIdle) {
            mNavigationCountdown--;
            if (mNavigationCountdown < 1) {
                mNavigationCountdown = kIdle;
            }
        }
        if (gui) {
            gui->BlockGamepadNavigation();
        }
        // Leaving here keeps the code below from unblocking input, or from setting the navigation
        // countdown back to its full length, while the popup is open.
        return;
    }

    // Counts only in frames without a popup. Opening another one before it ends sets it back to
    // full, so the game stays blocked across both.
    if (mGameInputReleaseCountdown != kIdle) {
        mGameInputReleaseCountdown--;
        if (mGameInputReleaseCountdown < 1) {
            if (deck) {
                deck->UnblockGameInput(kGameInputBlockId);
            }
            mGameInputReleaseCountdown = kIdle;
        }
    }
    // The press of the gamepad that confirms the popup's button is still
    // held when the popup opens; it must not become the new mapping.
    mNavigationCountdown = gui && gui->GamepadNavigationEnabled() ? ThirdOfASecond() : kIdle;
    if (gui) {
        gui->UnblockGamepadNavigation();
    }
}

void InputEditorWindow::DrawElement() {
    if (ImGui::BeginTabBar("##ControllerConfigPortTabs", ImGuiTabBarFlags_None)) {
        for (uint8_t port = 0; port < 4; port++) {
            DrawPortTab(port);
        }
        ImGui::EndTabBar();
    }
}

void InputEditorWindow::DrawPortTab(uint8_t port) {
    // BeginTabItem is true only for the selected tab, so the other ports are neither drawn nor
    // have their id lists brought up to date. EndTabItem belongs only to the true case.
    if (!ImGui::BeginTabItem(StringHelper::Sprintf("Port %d###port%d", port + 1, port).c_str())) {
        return;
    }
    DrawClearAllButton(port);
    DrawSetDefaultsButton(port);
    DrawDeviceToggles(port);
    // Placed after the buttons that change whole sets of mappings, so defaults added in this frame
    // enter the lists before the sections are drawn.
    UpdateBitmaskToMappingIds(port);
    UpdateStickDirectionToMappingIds(port);

    // The three header colors pushed here are taken off again by the PopStyleColor(3) at the end;
    // the two counts must agree.
    ImGui::PushStyleColor(ImGuiCol_Header, ImVec4(0.133f, 0.133f, 0.133f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(0.0f, 0.0f, 0.0f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, ImVec4(0.0f, 0.0f, 0.0f, 1.0f));

    const ImVec4 grey(0.4f, 0.4f, 0.4f, 1.0f);
    const ImVec4 yellow(0.5f, 0.314f, 0.0f, 1.0f);
    if (ImGui::CollapsingHeader("Buttons", ImGuiTreeNodeFlags_DefaultOpen)) {
        DrawButtonLine("A", port, 0x8000, ImVec4(0.176f, 0.176f, 0.5f, 1.0f));
        DrawButtonLine("B", port, 0x4000, ImVec4(0.0f, 0.294f, 0.0f, 1.0f));
        DrawButtonLine("Start", port, 0x1000, ImVec4(0.392f, 0.0f, 0.0f, 1.0f));
        DrawButtonLine("L", port, 0x20, grey);
        DrawButtonLine("R", port, 0x10, grey);
        DrawButtonLine("Z", port, 0x2000, grey);
        DrawButtonLine(StringHelper::Sprintf("C %s", kIconUp), port, 0x8, yellow);
        DrawButtonLine(StringHelper::Sprintf("C %s", kIconDown), port, 0x4, yellow);
        DrawButtonLine(StringHelper::Sprintf("C %s", kIconLeft), port, 0x2, yellow);
        DrawButtonLine(StringHelper::Sprintf("C %s", kIconRight), port, 0x1, yellow);
    }
    if (ImGui::CollapsingHeader("D-Pad", ImGuiTreeNodeFlags_DefaultOpen)) {
        DrawButtonLine(StringHelper::Sprintf("%s", kIconUp), port, 0x800, grey);
        DrawButtonLine(StringHelper::Sprintf("%s", kIconDown), port, 0x400, grey);
        DrawButtonLine(StringHelper::Sprintf("%s", kIconLeft), port, 0x200, grey);
        DrawButtonLine(StringHelper::Sprintf("%s", kIconRight), port, 0x100, grey);
    }
    if (ImGui::CollapsingHeader("Analog Stick", ImGuiTreeNodeFlags_DefaultOpen)) {
        DrawStickSection(port, Vorn::LEFT_STICK, 0, grey);
    }
    if (ImGui::CollapsingHeader("Additional (\"Right\") Stick", ImGuiTreeNodeFlags_None)) {
        DrawStickSection(port, Vorn::RIGHT_STICK, 1, yellow);
    }
    if (ImGui::CollapsingHeader("Rumble", ImGuiTreeNodeFlags_None)) {
        DrawRumbleSection(port);
    }
    if (ImGui::CollapsingHeader("Gyro", ImGuiTreeNodeFlags_None)) {
        DrawGyroSection(port);
    }
    if (ImGui::CollapsingHeader("LEDs", ImGuiTreeNodeFlags_None)) {
        DrawLEDSection(port);
    }

    ImGui::PopStyleColor(3);
    ImGui::EndTabItem();
}

void InputEditorWindow::DrawClearAllButton(uint8_t port) {
    if (DoubleSizeButton("Clear All", "Clear All")) {
        ImGui::OpenPopup("Clear All##clearAllPopup");
    }
    if (ImGui::BeginPopupModal("Clear All##clearAllPopup", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGuiWindow* modal = ImGui::GetCurrentWindow();
        ImGui::Text("This will clear all mappings for port %d.\n\nContinue?", port + 1);
        if (ImGui::Button("Cancel")) {
            ImGui::CloseCurrentPopup();
        }
        // Shares its text with the button that opened the modal, but the modal is a window with
        // ids of its own, so the two do not clash.
        if (ImGui::Button("Clear All")) {
            if (const auto controller = ControllerOfPort(port)) {
                controller->ClearAllMappings();
            }
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
        Vorn::ImGuiCompat::ShieldAppearingModal(modal);
    }
}

// Works in two stages: a popup offers the device types, and each type has its own modal on top to
// confirm. Answering the modal either way closes both.
void InputEditorWindow::DrawSetDefaultsButton(uint8_t port) {
    ImGui::SameLine();
    const std::string popupId = StringHelper::Sprintf("setDefaultsPopup##%d", port);
    if (DoubleSizeButton(StringHelper::Sprintf("Set Defaults##%d", port).c_str(), "Set Defaults")) {
        ImGui::OpenPopup(popupId.c_str());
    }
    if (!ImGui::BeginPopup(popupId.c_str())) {
        return;
    }
    // Chip is the button's label. Modal is both the title and the popup id, so OpenPopup and
    // SetDefaultsModal must be given the same string.
    struct Choice {
        std::string Chip;
        Vorn::PhysicalDeviceType Type;
        const char* Device;
        const char* Modal;
    };
    const Choice choices[] = {
        {StringHelper::Sprintf("%s Keyboard", kIconKeyboard), Vorn::PhysicalDeviceType::Keyboard, "Keyboard",
         "Set Defaults for Keyboard"},
        {StringHelper::Sprintf("%s Mouse", kIconKeyboard), Vorn::PhysicalDeviceType::Mouse, "Mouse",
         "Set Defaults for Mouse"},
        {StringHelper::Sprintf("%s %s", kIconGamepad, "Gamepad (SDL)"), Vorn::PhysicalDeviceType::SDLGamepad,
         "Gamepad (SDL)", "Set Defaults for Gamepad (SDL)"},
    };
    bool closeOuter = false;
    for (const Choice& choice : choices) {
        ImVec4 color;
        ImVec4 hovered;
        GetButtonColorsForPhysicalDeviceType(choice.Type, color, hovered);
        ImGui::PushStyleColor(ImGuiCol_Button, color);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hovered);
        if (ImGui::Button(choice.Chip.c_str())) {
            ImGui::OpenPopup(choice.Modal);
        }
        // The colors come off before the modal is drawn, so its own buttons keep the normal style.
        ImGui::PopStyleColor(2);
        // The |= form always makes the call, so each modal is submitted in every frame even after
        // an earlier one was answered; a short-circuiting || could skip some.
        closeOuter |= SetDefaultsModal(choice.Modal, choice.Device, port, choice.Type);
    }
    // The button stands to the left of || so that it is drawn even when closeOuter is already
    // true.
    if (ImGui::Button("Cancel") || closeOuter) {
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Shows which devices there are. The keyboard and mouse chips are plain labels, while each
// connected gamepad also has a checkbox that decides whether this port reads it.
void InputEditorWindow::DrawDeviceToggles(uint8_t port) {
    const auto chip = [this](const std::string& label, Vorn::PhysicalDeviceType type) {
        ImVec4 color;
        ImVec4 hovered;
        GetButtonColorsForPhysicalDeviceType(type, color, hovered);
        Vorn::ImGuiCompat::PushInactiveItemFlag();
        ImGui::PushStyleColor(ImGuiCol_Button, color);
        ImGui::Button(label.c_str());
        ImGui::PopStyleColor();
        Vorn::ImGuiCompat::PopInactiveItemFlag();
    };
    chip(StringHelper::Sprintf("%s Keyboard", kIconKeyboard), Vorn::PhysicalDeviceType::Keyboard);
    chip(StringHelper::Sprintf("%s Mouse", kIconKeyboard), Vorn::PhysicalDeviceType::Mouse);

    const auto deck = Vorn::ActiveControlDeck();
    const auto devices = deck ? deck->GetConnectedPhysicalDeviceManager() : nullptr;
    // Without a control deck or device manager only the keyboard and mouse chips appear.
    if (!devices) {
        return;
    }
    for (const auto& [instanceId, name] : devices->GetConnectedSDLGamepadNames()) {
        // The manager stores what a port ignores, so the box shows the opposite: checked means
        // that the port reads the gamepad. The instance id in the label keeps two gamepads of the
        // same name apart.
        bool reading = !devices->PortIsIgnoringInstanceId(port, instanceId);
        if (ImGui::Checkbox(StringHelper::Sprintf("###instanceId_%d", instanceId).c_str(), &reading)) {
            if (reading) {
                devices->UnignoreInstanceIdForPort(port, instanceId);
            } else {
                devices->IgnoreInstanceIdForPort(port, instanceId);
            }
        }
        ImGui::SameLine();
        chip(StringHelper::Sprintf("%s %s (SDL)", kIconGamepad, name.c_str()), Vorn::PhysicalDeviceType::SDLGamepad);
    }
}

// Appends the ids not yet in the list and leaves the others where they are, so an id keeps its
// place from frame to frame whatever order the mappings are iterated in. Nothing is taken out
// here.
void InputEditorWindow::UpdateBitmaskToMappingIds(uint8_t port) {
    const auto controller = ControllerOfPort(port);
    if (!controller) {
        return;
    }
    for (const auto& [bitmask, button] : controller->GetAllButtons()) {
        // The first access for a mask creates an empty list, so a button without mappings has an
        // entry too.
        auto& ids = mBitmaskToMappingIds[port][bitmask];
        for (const auto& [id, mapping] : button->GetAllButtonMappings()) {
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
                ids.push_back(id);
            }
        }
    }
}

void InputEditorWindow::UpdateStickDirectionToMappingIds(uint8_t port) {
    const auto controller = ControllerOfPort(port);
    if (!controller) {
        return;
    }
    // Index 0 is the left stick and 1 the right; the same number is the key into
    // mStickDirectionToMappingIds.
    const std::shared_ptr<Vorn::ControllerStick> sticks[] = {controller->GetLeftStick(), controller->GetRightStick()};
    for (uint8_t stick = 0; stick < 2; stick++) {
        if (!sticks[stick]) {
            continue;
        }
        for (const auto direction : {Vorn::LEFT, Vorn::RIGHT, Vorn::UP, Vorn::DOWN}) {
            auto& ids = mStickDirectionToMappingIds[port][stick][direction];
            for (const auto& [id, mapping] : sticks[stick]->GetAllAxisDirectionMappingByDirection(direction)) {
                // Same rule as for the buttons: an id already listed is not added twice.
                if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
                    ids.push_back(id);
                }
            }
        }
    }
}

void InputEditorWindow::GetButtonColorsForPhysicalDeviceType(Vorn::PhysicalDeviceType physicalDeviceType,
                                                             ImVec4& buttonColor, ImVec4& buttonHoveredColor) {
    switch (physicalDeviceType) {
    case Vorn::PhysicalDeviceType::Keyboard:
        buttonColor = ImVec4(0.651f, 0.482f, 0.357f, 0.5f);
        break;
    case Vorn::PhysicalDeviceType::Mouse:
        buttonColor = ImVec4(0.5f, 0.5f, 0.5f, 0.5f);
        break;
    case Vorn::PhysicalDeviceType::SDLGamepad:
        buttonColor = ImVec4(0.0f, 0.255f, 0.976f, 0.5f);
        break;
    // A device type without a case of its own still gets a color, so both outputs are filled in
    // every case.
    default:
        buttonColor = ImVec4(0.431f, 0.369f, 0.706f, 0.5f);
        break;
    }
    // Hovering keeps the color and raises its opacity from 0.5 to 1.
    buttonHoveredColor = ImVec4(buttonColor.x, buttonColor.y, buttonColor.z, 1.0f);
}

void InputEditorWindow::OffsetMappingPopup() {
    const ImVec2 mouse = ImGui::GetMousePos();
    // Applies only to the next window begun, so it has to be called between OpenPopup and the
    // popup's own Begin. The callers do so only in the frame of the click, so the popup does not
    // follow the mouse afterwards.
    ImGui::SetNextWindowPos(ImVec2(mouse.x + 10.0f, mouse.y), ImGuiCond_None);
}

// Uses a disabled button as a label: it cannot be clicked, and ImGui also dims it. The width is
// fixed at 50 units so that chips line up, and a height of 0 lets ImGui fit the text.
void InputEditorWindow::DrawInputChip(const char* label, ImVec4 color) {
    ImGui::BeginDisabled();
    ImGui::PushStyleColor(ImGuiCol_Button, color);
    ImGui::Button(label, ImVec2(50.0f * InputEditorUnit(), 0.0f));
    ImGui::PopStyleColor();
    ImGui::EndDisabled();
}

} // namespace QNZ
