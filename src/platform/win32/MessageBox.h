#pragma once

#include <cstdint>

// Stand-in for the Windows message box, shown through SDL. It is switched off
// (the text goes to standard error instead) when the environment variable
// QNZ_NO_MESSAGE_BOX is set, as tests and CI do, or when no display is
// usable, so that nothing ever waits for a user who is not there.
//
// Stands in for: MessageBoxA, MB_OK, MB_ICONERROR, MB_ICONWARNING,
// MB_ICONINFORMATION, IDOK.
namespace Platform {

constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;

// Shows a modal box with one OK button and waits for it; the owner is not
// used. Returns IDOK once the box was closed, or 0 when it was not shown
// (switched off or failed), after the title and text went to standard error.
int MessageBoxA(void* owner, const char* text, const char* caption, uint32_t type);

// Whether a box would be shown now (the switch and the display).
bool MessageBoxesEnabled();

// Called once a box is about to be shown, before it waits for the user; null
// for none. The crash filter sets it to stop its watchdog: from then on the
// wait is the user's, not a hang.
using MessageBoxWaitHook = void (*)();
void SetMessageBoxWaitHook(MessageBoxWaitHook hook);

} // namespace Platform
