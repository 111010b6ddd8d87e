#pragma once

namespace Vorn {
class Gui;
}

namespace Sample {

// The names of the GUI windows the sample menu bar opens, and the two of them
// that the game itself adds to the GUI. The runtime's GUI brings the console
// ("Console") and the statistics ("Stats"); the graphics debugger
// ("GfxDebugger") comes from SampleDebugger; the input editor and the event
// debugger are the game's to build.
struct SampleWindows {
    static constexpr const char* kConsole = "Console";
    static constexpr const char* kInputEditor = "InputEditor";
    static constexpr const char* kStats = "Stats";
    static constexpr const char* kEventDebugger = "EventDebugger";
    static constexpr const char* kGfxDebugger = "GfxDebugger";

    // Adds the input editor and the event debugger to `gui`, each unless a
    // window of its name is there (the second engine finds the first one's).
    // Their visibility lives in "gOpenWindows.<name>".
    static void AddGameWindows(Vorn::Gui& gui);
};

} // namespace Sample
