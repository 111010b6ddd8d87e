#pragma once

namespace Vorn {

class CrashHandler;

// The crash handler of the active context; when it has none, the crash
// handler made last that still exists; null when there is neither.
CrashHandler* ActiveCrashHandler();

} // namespace Vorn
