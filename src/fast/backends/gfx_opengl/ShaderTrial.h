#pragma once

#include <string>

// A pushed shader's program is first built by a program of its own,
// quenzel-shader-trial beside the runtime's library, on a context of its
// own. A driver may stop the process that builds a text: Mesa's loop
// analysis divided the smallest int by -1 for a counted loop whose body
// breaks on a comparison with a far constant, and x86 ended the game with
// SIGFPE. No check of the text can foresee every such fault of every
// driver; the trial stops in the game's place.
namespace Fast::ShaderTrial {

// The trial program's file name, and how it ends.
inline constexpr const char* kProgram = "quenzel-shader-trial";
inline constexpr int kBuilt = 0;
inline constexpr int kRefused = 10;
inline constexpr int kMalformed = 11;
inline constexpr int kNoContext = 12;

// How long a trial may take. The game waits for it, and then builds the
// program itself, about as long again: the checks weigh a pushed program's
// build from its text at 8 s at most, but some texts cost the driver far
// more than their size says (two struct values compared expand to a
// comparison a member, 2^depth of them; an array passed by value is copied
// whole at each call): 300 bytes of template held the first frame 150 s.
// The trial's own time is the measure that holds: a program whose build
// takes longer is refused, so a pushed shader holds the game's frames some
// 20 s at most, near what its weighed build may (kelv's trial takes 0.3 s).
inline constexpr int kDeadlineMs = 10'000;

// Why the program of these texts may not be built here: its trial stopped
// by a signal, did not end within `deadlineMs`, found no context, or could
// not run. Empty when the trial built and drew it, or when the driver
// refused the text (the build here then says why, as for any program).
std::string Run(const std::string& vertexText, const std::string& fragmentText, int deadlineMs = kDeadlineMs);

// The trial program's path: beside the library that holds the runtime.
std::string ProgramPath();

} // namespace Fast::ShaderTrial
