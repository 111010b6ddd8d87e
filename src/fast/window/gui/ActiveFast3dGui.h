#pragma once

#include <memory>

namespace Fast {

class Fast3dGui;

// The GUI of the active context's window when it is the rendering side's GUI;
// null without a window, without a GUI, or for another kind of GUI. The one
// way the window and rendering back ends reach the GUI that owns them.
std::shared_ptr<Fast3dGui> ActiveFast3dGui();

} // namespace Fast
