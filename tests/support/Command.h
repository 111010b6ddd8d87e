#pragma once

#include <string>

// Debian's Python, which has the modules the oracles need (numpy, scipy): the
// python3 first on PATH may be another one, or a shim that starts shells of
// its own on every call.
inline const std::string kSystemPython = "/usr/bin/python3";

// Runs a command line through the shell and returns what it wrote on its
// standard output (append " 2>&1" for its errors too). `exitCode`, when
// given, receives its exit status, or -1 when it could not start or did not
// end by itself.
std::string CommandOutput(const std::string& command, int* exitCode = nullptr);

// The text as one single-quoted shell word.
std::string ShellQuote(const std::string& text);

// "env" with every variable of the test's environment that would change the
// sample engines or the host (TOLVANE_*, APPDATA) removed: the start of a
// command line that runs the project's scripts as a user would.
std::string EnvWithoutEngineVariables();

// Runs a Python 3 script (written to a file, so no shell quoting applies)
// with the working folder as its own; returns what it printed.
std::string RunPython(const std::string& script, int* exitCode = nullptr);
