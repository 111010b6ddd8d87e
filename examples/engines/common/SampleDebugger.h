#pragma once

#include <memory>
#include <vector>

#include "vorn/fast/F3DGfx.h"

namespace Vorn {
class Context;
class GuiWindow;
} // namespace Vorn

namespace Sample {

// The graphics debugger as a game port drives it: the debugger window in the
// GUI of the runtime's window, and the root list handed to the window each
// frame. Only the engine can capture a frame's list; while debugging it hands
// the window the captured list again every frame, since the break point names
// commands by their addresses.
class SampleDebugger {
public:
    // Adds the window "GfxDebugger" to the GUI of the context's window, once
    // that window has a GUI (the runtime's window; a second engine finds it
    // already there). It starts shown when TOLVANE_SAMPLE_DEBUGGER is 1, else
    // as "gOpenWindows.GfxDebugger" says. Cheap to call every frame.
    void Register(Vorn::Context* context);

    // The root list to hand to the window this frame. A pending request
    // captures `frameList` (the list is kept here, so the engine may rebuild
    // its own every frame; lists it calls must stay where they are); while
    // debugging the captured list comes back, else `frameList` itself.
    Gfx* ListToDraw(std::vector<Gfx>& frameList);

private:
    std::shared_ptr<Vorn::GuiWindow> mWindow;
    std::vector<Gfx> mCaptured;
};

} // namespace Sample
