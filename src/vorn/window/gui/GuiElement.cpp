/*
 * Keeps an element's visible and initialized flags: Show, Hide and ToggleVisibility all go through
 * SetVisibility, while Init and Update hand the work to InitElement and UpdateElement.
 */
#include "vorn/window/gui/GuiElement.h"

namespace Vorn {

GuiElement::GuiElement() : GuiElement(false) {}

GuiElement::GuiElement(bool isVisible) : mIsVisible(isVisible), mIsInitialized(false) {}

GuiElement::~GuiElement() = default;

void GuiElement::Init() {
    if (mIsInitialized) {
        return;
    }
    InitElement();
    // Set after InitElement returns, so a call that throws leaves Init free to run it again.
    mIsInitialized = true;
}

void GuiElement::Update() {
    UpdateElement();
}

void GuiElement::Show() {
    SetVisibility(true);
}

void GuiElement::Hide() {
    SetVisibility(false);
}

void GuiElement::ToggleVisibility() {
    SetVisibility(!mIsVisible);
}

bool GuiElement::IsVisible() {
    return mIsVisible;
}

bool GuiElement::IsInitialized() {
    return mIsInitialized;
}

void GuiElement::SetVisibility(bool visible) {
    mIsVisible = visible;
}

} // namespace Vorn
