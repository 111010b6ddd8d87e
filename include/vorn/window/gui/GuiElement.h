#pragma once

#include "vorn/Export.h"

namespace Vorn {

// The base of every GUI window and menu bar: whether it is shown, and a
// one-time initialisation. Frame thread only.
class QNZ_API GuiElement {
public:
    // Hidden.
    GuiElement();
    explicit GuiElement(bool isVisible);
    virtual ~GuiElement();

    // Draws the element when it is shown; called once per drawn frame inside
    // the GUI's frame.
    virtual void Draw() = 0;

    // InitElement, the first time only.
    void Init();
    // UpdateElement; the GUI calls it every drawn frame, shown or not.
    void Update();
    void Show();
    void Hide();
    void ToggleVisibility();
    bool IsVisible();
    bool IsInitialized();

protected:
    // The element's contents, inside its own window when it has one.
    virtual void DrawElement() = 0;
    // Runs once, before the first draw; possibly before Dear ImGui exists.
    virtual void InitElement() = 0;
    // The element's per-frame work that does not depend on being shown.
    virtual void UpdateElement() = 0;
    // Stores the flag; windows and menu bars also mirror it in their
    // console variable.
    virtual void SetVisibility(bool visible);

    bool mIsVisible;
    bool mIsInitialized;
};

} // namespace Vorn
