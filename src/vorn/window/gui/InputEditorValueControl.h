#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace QNZ {

// One setting of the input editor, a whole number from 0 to Maximum.
struct InputEditorValue {
    // Behind "-##", "##" and "+##" it names the "-" button, the slider and
    // the "+" button.
    std::string Name;
    int32_t Maximum;
    // The slider's display format.
    const char* Format;
    int32_t Value;
    std::function<void(int32_t)> Set;
    // The "Reset to Default" button's label; empty: the setting has none.
    std::string ResetLabel;
    std::function<bool()> IsDefault;
    std::function<void()> Reset;
};

// The "-" button, the slider and the "+" button on one line, then "Reset to
// Default" while the setting is not at its default. Nothing reaches Set
// outside 0 to Maximum: the buttons stop at the ends and the slider clamps
// what is typed into it.
void DrawInputEditorValueControl(const InputEditorValue& value);

// One thirteenth of the current font size: the unit of the input editor's
// sizes (one pixel at the default font).
float InputEditorUnit();

} // namespace QNZ
