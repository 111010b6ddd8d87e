#pragma once

// Pauses the leak checker over a scope whose allocations a system library
// keeps for the whole process (Mesa's first frame: its shaders and font
// texture). Their stacks pass through code compiled at run time, where the
// leak checker's unwinder stops, so a suppression cannot name them.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
using SystemLeakPause = __lsan::ScopedDisabler;
#else
struct SystemLeakPause {
    // user-provided, as the sanitizer's is, so a guard is never an unused variable
    SystemLeakPause() {}
};
#endif
