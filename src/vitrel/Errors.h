#pragma once

#include <exception>
#include <string>

#include "Export.h"

namespace vitrel {

// A template or expression that cannot be read or evaluated. Many messages are
// a fixed text followed by a name, so the error owns its text.
class VITREL_API SyntaxError : public std::exception {
public:
    explicit SyntaxError(std::string message) : mMessage(std::move(message)) {}
    const char* what() const noexcept override { return mMessage.c_str(); }

private:
    std::string mMessage;
};

// A failure while running a template: a bad index, a missing include loader,
// an empty template. The message is always a fixed text, so only the pointer
// is kept; copies share it.
class VITREL_API RuntimeError : public std::exception {
public:
    // The text must outlive the error (a string literal).
    explicit RuntimeError(const char* message) noexcept : mMessage(message) {}
    const char* what() const noexcept override { return mMessage; }

private:
    const char* mMessage;
};

} // namespace vitrel
