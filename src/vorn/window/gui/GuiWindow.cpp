#include "vorn/window/gui/GuiWindow.h"

#include <spdlog/spdlog.h>

namespace Vorn {

GuiWindow::GuiWindow(std::string name) : mName(std::move(name)) {}

GuiWindow::~GuiWindow() {
    SPDLOG_TRACE("destruct gui window {}", mName);
}

void GuiWindow::Init() {}

const std::string& GuiWindow::GetName() const {
    return mName;
}

} // namespace Vorn
