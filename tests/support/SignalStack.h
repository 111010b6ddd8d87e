#pragma once

#include <csignal>
#include <cstddef>
#include <thread>

#include "platform/crash/ExceptionFilter.h"

// The size of the calling thread's alternate signal stack, 0 without one.
inline size_t CurrentSignalStackSize() {
    stack_t stack{};
    if (sigaltstack(nullptr, &stack) != 0 || (stack.ss_flags & SS_DISABLE) != 0) {
        return 0;
    }
    return stack.ss_size;
}

// The size of the alternate signal stack the runtime gives a thread it starts
// (sanitizers give every thread a smaller one of their own).
inline size_t RuntimeSignalStackSize() {
    size_t size = 0;
    std::thread([&size] {
        Platform::PrepareThreadForCrashes();
        size = CurrentSignalStackSize();
    }).join();
    return size;
}
