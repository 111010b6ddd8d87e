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

// How long a trial may take: a pushed program's build is bounded far below
// this by its checks, so a trial this long is a driver that hangs.
inline constexpr int kDeadlineMs = 120'000;

// Why the program of these texts may not be built here: its trial stopped
// by a signal, did not end within kDeadlineMs, found no context, or could
// not run. Empty when the trial built and drew it, or when the driver
// refused the text (the build here then says why, as for any program).
std::string Run(const std::string& vertexText, const std::string& fragmentText);

// The trial program's path: beside the library that holds the runtime.
std::string ProgramPath();

} // namespace Fast::ShaderTrial
