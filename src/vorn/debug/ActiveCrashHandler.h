#pragma once

namespace Vorn {

class CrashHandler;

// The crash handler of the engine that is running, or null.
CrashHandler* ActiveCrashHandler();

} // namespace Vorn
