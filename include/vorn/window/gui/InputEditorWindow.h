#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <imgui.h>

#include "vorn/Export.h"
#include "vorn/controller/InputTypes.h"
#include "vorn/controller/physicaldevice/PhysicalDeviceType.h"
#include "vorn/window/gui/GuiWindow.h"

namespace Vorn {
class ControllerRumbleMapping;
class SDLAxisDirectionToAnyMapping;
class InputEditorWindowTestAccess;
} // namespace Vorn

namespace QNZ {

// The window in which the player edits the mappings of the four controller
// ports: per port the buttons, the D-pad, both sticks with their options,
// rumble, gyro and LED. A mapping is a small button that re-records or
// removes it; a plus button records a new one from the next raw input.
// While a recording popup is open, game input and gamepad navigation are
// blocked, so the press being recorded neither reaches the game nor moves
// the GUI.
//
// It keeps no mappings of its own: every change goes to the control deck of
// the active context, whose parts save their console-variable blocks. The
// engines construct it and add it to the GUI. Frame thread only.
class QNZ_API InputEditorWindow : public Vorn::GuiWindow {
public:
    using Vorn::GuiWindow::GuiWindow;
    ~InputEditorWindow() override;

    // The stick (or gyro) preview in a child window named `label`: the
    // Nintendo 64 octagonal gate and a dot at `position` (stick units, 85 at
    // the gate's edge), drawn at the centre while inside `deadzone`. The
    // stick preview also prints the position.
    void DrawAnalogPreview(const char* label, ImVec2 position, float deadzone = 0.0f, bool gyro = false);
    // A disabled chip 50 font units wide in the given colour.
    void DrawInputChip(const char* label, ImVec4 color);
    // Whether a rumble test runs.
    bool TestingRumble();

protected:
    void DrawElement() override;
    void InitElement() override;
    // The rumble test's countdown, and the game-input and navigation blocks
    // of the recording popups; runs every frame, shown or not.
    void UpdateElement() override;

private:
    friend class Vorn::InputEditorWindowTestAccess;

    void DrawPortTab(uint8_t port);
    void DrawClearAllButton(uint8_t port);
    void DrawSetDefaultsButton(uint8_t port);
    void DrawDeviceToggles(uint8_t port);
    void UpdateBitmaskToMappingIds(uint8_t port);
    void UpdateStickDirectionToMappingIds(uint8_t port);

    void DrawButtonLine(const std::string& label, uint8_t port, uint32_t bitmask, ImVec4 color);
    void DrawButtonLineAddMappingButton(uint8_t port, uint32_t bitmask);
    void DrawButtonLineEditMappingButton(uint8_t port, uint32_t bitmask, const std::string& id);
    void DrawStickSection(uint8_t port, uint8_t stick, int32_t previewNumber, ImVec4 color);
    void DrawStickDirectionLine(const char* label, uint8_t port, uint8_t stick, Vorn::Direction direction,
                                ImVec4 color);
    void DrawStickDirectionLineAddMappingButton(uint8_t port, uint8_t stick, Vorn::Direction direction);
    void DrawStickDirectionLineEditMappingButton(uint8_t port, uint8_t stick, Vorn::Direction direction,
                                                 const std::string& id);
    void DrawRumbleSection(uint8_t port);
    void DrawAddRumbleMappingButton(uint8_t port);
    void DrawRemoveRumbleMappingButton(uint8_t port, const std::string& id);
    void DrawGyroSection(uint8_t port);
    void DrawAddGyroMappingButton(uint8_t port);
    void DrawRemoveGyroMappingButton(uint8_t port, const std::string& id);
    void DrawLEDSection(uint8_t port);
    void DrawAddLEDMappingButton(uint8_t port);
    void DrawRemoveLEDMappingButton(uint8_t port, const std::string& id);
    void GetButtonColorsForPhysicalDeviceType(Vorn::PhysicalDeviceType physicalDeviceType, ImVec4& buttonColor,
                                              ImVec4& buttonHoveredColor);
    // The next window goes 10 pixels right of the pointer.
    void OffsetMappingPopup();

    // The popup `popupId` that waits for a raw input: sets the recording
    // flag, shows `text` and a "Cancel" button and, once the navigation
    // countdown is idle, tries `rawPress` once per frame until it succeeds.
    void DrawRecordingPopup(const std::string& popupId, const char* text, const std::function<bool()>& rawPress);
    // The popup of an SDL axis-to-button mapping's global axis thresholds.
    void DrawAxisThresholdPopup(const std::string& id, const std::shared_ptr<Vorn::SDLAxisDirectionToAnyMapping>& axis);
    // The small square add (plus) or remove (cross) button of the rumble,
    // gyro and LED sections, on the same line; true when clicked.
    bool DrawSquareSectionButton(const std::string& label);

    // Frames left before the recording popup's game-input block is lifted.
    int32_t mGameInputReleaseCountdown = INT32_MAX;
    // Frames left before a newly opened recording popup starts listening.
    int32_t mNavigationCountdown = INT32_MAX;
    int32_t mRumbleTestCountdown = INT32_MAX;
    // Held for the test's duration, even when its mapping is removed meanwhile.
    std::shared_ptr<Vorn::ControllerRumbleMapping> mTestedRumbleMapping;
    // Port -> bitmask -> identifiers, in the order the mappings are shown.
    // They only grow: an identifier stays after its mapping is gone (it then
    // draws nothing), so a mapping keeps its place and a new one comes last.
    std::unordered_map<uint8_t, std::unordered_map<uint32_t, std::vector<std::string>>> mBitmaskToMappingIds;
    // Port -> stick (0 left, 1 right) -> direction -> identifiers, likewise.
    std::unordered_map<uint8_t,
                       std::unordered_map<uint8_t, std::unordered_map<Vorn::Direction, std::vector<std::string>>>>
        mStickDirectionToMappingIds;
    std::set<uint32_t> mButtonsBitmasks;
    std::set<uint32_t> mDpadBitmasks;
    // A popup that waits for an input (or the axis-threshold popup) was
    // drawn and not yet closed by its own buttons.
    bool mInputEditorPopupOpen = false;
};

} // namespace QNZ
