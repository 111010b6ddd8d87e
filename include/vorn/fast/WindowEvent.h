#pragma once

#include <cstdint>

union SDL_Event;

namespace Fast {

// One native event, handed by value to the GUI before the backend handles it.
// The Win32 form (GUI kind 1) keeps the low 32 bits of the message
// parameters, which the GUI widens back by sign extension; the SDL form
// (kinds 2 and 3) points at the SDL event.
union WindowEvent {
    struct {
        void* Handle;
        uint32_t Msg;
        int32_t Param1;
        int32_t Param2;
    } Win32;
    struct {
        SDL_Event* Event;
    } Sdl;
};
static_assert(sizeof(WindowEvent) == 24, "the Win32 form is the larger one");

} // namespace Fast
