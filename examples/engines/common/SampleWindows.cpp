/*
 * Gives the GUI the two sample windows that the game itself must build. Each is looked up by name
 * first, so a second call on the same GUI adds nothing.
 */
#include "SampleWindows.h"

#include <memory>
#include <string>

#include "vorn/window/gui/EventDebuggerWindow.h"
#include "vorn/window/gui/Gui.h"
#include "vorn/window/gui/InputEditorWindow.h"

namespace Sample {

void SampleWindows::AddGameWindows(Vorn::Gui& gui) {
    if (gui.GetGuiWindow(kInputEditor) == nullptr) {
        // The joined string, here gOpenWindows.InputEditor, is the window's visibility setting.
        gui.AddGuiWindow(std::make_shared<QNZ::InputEditorWindow>(std::string("gOpenWindows.") + kInputEditor,
                                                                  kInputEditor, ImVec2(620, 560)));
    }
    if (gui.GetGuiWindow(kEventDebugger) == nullptr) {
        gui.AddGuiWindow(std::make_shared<Vorn::EventDebuggerWindow>(std::string("gOpenWindows.") + kEventDebugger,
                                                                     kEventDebugger, ImVec2(480, 400)));
    }
}

} // namespace Sample
