#pragma once

#include <sys/types.h>

#include <string>

// Starts an Xvfb of its own (one screen of `screen`, such as "1280x1024x24",
// no TCP) on a display number it picks itself, so windows of tests that ctest
// runs beside this one never meet. Returns its process id, or -1 when it
// could not be started; `display` is ":N", or empty when the server did not
// report one. With `fbdir`, the server keeps its screen in that folder as
// an XWD file ("Xvfb_screen0"), readable while it runs.
pid_t StartPrivateXvfb(std::string& display, const char* screen = "1280x1024x24", const char* fbdir = nullptr);

// Ends a server that StartPrivateXvfb started and waits for it.
void StopPrivateXvfb(pid_t server);

// A private Xvfb for the lifetime of the object.
class PrivateXServer {
public:
    explicit PrivateXServer(const char* screen = "1280x1024x24", const char* fbdir = nullptr)
        : mServer(StartPrivateXvfb(mDisplay, screen, fbdir)) {}
    ~PrivateXServer() { StopPrivateXvfb(mServer); }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // ":<number>", empty when the server did not start.
    const std::string& DisplayName() const { return mDisplay; }

private:
    std::string mDisplay;
    pid_t mServer = -1;
};
