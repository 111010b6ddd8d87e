/*
 * Turns one setting into a row of buttons around a slider, scaled to the font. It keeps no state:
 * the caller passes the present value in each frame, and changes leave only through Set and Reset.
 */
#include "vorn/window/gui/InputEditorValueControl.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "vorn/window/gui/ImGuiCompat.h"

namespace QNZ {

float InputEditorUnit() {
    return ImGui::GetFontSize() / 13.0f;
}

void DrawInputEditorValueControl(const InputEditorValue& value) {
    const float u = InputEditorUnit();
    const int32_t current = value.Value;

    ImGui::BeginDisabled(current <= 0);
    // The repeat flag lets a held button keep stepping, one per repeat, until the value reaches
    // its end.
    Vorn::ImGuiCompat::PushButtonRepeatFlag();
    if (ImGui::Button(("-##" + value.Name).c_str()) && current > 0) {
        value.Set(current - 1);
    }
    Vorn::ImGuiCompat::PopButtonRepeatFlag();
    ImGui::EndDisabled();

    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetNextItemWidth(160.0f * u);
    // The slider edits a copy, as the value passed in is const.
    int32_t slider = current;
    if (ImGui::SliderInt(("##" + value.Name).c_str(), &slider, 0, value.Maximum, value.Format,
                         ImGuiSliderFlags_AlwaysClamp)) {
        value.Set(slider);
    }

    ImGui::SameLine(0.0f, 0.0f);
    ImGui::BeginDisabled(current >= value.Maximum);
    Vorn::ImGuiCompat::PushButtonRepeatFlag();
    if (ImGui::Button(("+##" + value.Name).c_str()) && current < value.Maximum) {
        value.Set(current + 1);
    }
    Vorn::ImGuiCompat::PopButtonRepeatFlag();
    ImGui::EndDisabled();

    // The label is tested first, so a setting without one may leave IsDefault and Reset empty;
    // calling an empty std::function would throw.
    if (!value.ResetLabel.empty() && !value.IsDefault()) {
        ImGui::SameLine();
        if (ImGui::Button(value.ResetLabel.c_str())) {
            value.Reset();
        }
    }
}

} // namespace QNZ
