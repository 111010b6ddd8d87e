#pragma once

#include <string>

#include "EngineDescription.h"
#include "vorn/window/gui/GuiMenuBar.h"

namespace Sample {

// The sample engine's small menu bar over the game (F1 shows and hides it):
// the engine's name with its frame count, a menu of what the engine offers
// (a transfer, the number of stripes or cells) and the windows of the
// runtime and the game: console, input editor, statistics, event debugger and
// graphics debugger.
class SampleMenuBar : public Vorn::GuiMenuBar {
public:
    explicit SampleMenuBar(const EngineDescription& description);

    // Set by the engine every frame; shown in the bar.
    void SetFrames(unsigned long long frames) { mFrames = frames; }
    // Whether "Ask for a transfer" was chosen since the last call.
    bool TakeTransferRequest();

protected:
    void DrawElement() override;
    void InitElement() override {}
    void UpdateElement() override {}

private:
    const EngineDescription& mDescription;
    unsigned long long mFrames = 0;
    bool mTransferRequested = false;
};

} // namespace Sample
