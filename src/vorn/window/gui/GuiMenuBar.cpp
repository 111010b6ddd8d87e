/*
 * Ties a menu bar's visible flag to a named console variable: the stored value is read at
 * construction, and again in Draw until mVisibilityRead is set, and changes are written back
 * through one sync method. With an empty name that sync does nothing.
 */
#include "vorn/window/gui/GuiMenuBar.h"

#include "vorn/window/gui/VisibilityVariable.h"

namespace Vorn {

GuiMenuBar::GuiMenuBar(const std::string& visibilityConsoleVariable) : GuiMenuBar(visibilityConsoleVariable, false) {}

GuiMenuBar::GuiMenuBar(const std::string& visibilityConsoleVariable, bool isVisible)
    : GuiElement(isVisible), mVisibilityConsoleVariable(visibilityConsoleVariable) {
    if (!mVisibilityConsoleVariable.empty()) {
        mIsVisible = ReadVisibilityVariable(mVisibilityConsoleVariable, isVisible, mVisibilityRead);
        SyncVisibilityConsoleVariable();
    }
}

GuiMenuBar::~GuiMenuBar() = default;

void GuiMenuBar::Draw() {
    if (!mVisibilityRead) {
        mIsVisible = ReadVisibilityVariable(mVisibilityConsoleVariable, mIsVisible, mVisibilityRead);
        SyncVisibilityConsoleVariable();
    }
    if (!mIsVisible) {
        return;
    }
    DrawElement();
    // Passes on a change that DrawElement made to mIsVisible, for example when the bar hides
    // itself.
    SyncVisibilityConsoleVariable();
}

void GuiMenuBar::SetVisibility(bool visible) {
    mIsVisible = visible;
    SyncVisibilityConsoleVariable();
}

void GuiMenuBar::SyncVisibilityConsoleVariable() {
    if (mVisibilityConsoleVariable.empty()) {
        return;
    }
    SyncVisibilityVariable(mVisibilityConsoleVariable, mIsVisible);
}

} // namespace Vorn
