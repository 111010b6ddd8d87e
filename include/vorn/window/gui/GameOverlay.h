#pragma once

#include "vorn/Export.h"

namespace Vorn {

// Text drawn over the game view. Here only what the start-up needs: the
// overlay readies the active context's loader for its fonts.
class QNZ_API GameOverlay {
public:
    GameOverlay();
    virtual ~GameOverlay();

    // Registers the font resource type with the active context's resource
    // loader; a second registration is refused by the loader and harmless.
    void Init();
};

} // namespace Vorn
