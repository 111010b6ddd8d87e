#pragma once

#include <string>

namespace Vorn {

// The visibility a window or menu bar starts with: the integer console
// variable of that name (read with `fallback` as its default) when the
// active context has console variables, else `fallback`. `read` tells
// whether the store was there to be read.
bool ReadVisibilityVariable(const std::string& name, bool fallback, bool& read);
// Mirrors the visibility in the variable (1, or removed) and, when the
// stored value changed, asks the active window's GUI for one save at the end
// of the frame. Nothing without console variables.
void SyncVisibilityVariable(const std::string& name, bool visible);

} // namespace Vorn
