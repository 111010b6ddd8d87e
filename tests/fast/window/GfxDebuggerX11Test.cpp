#include <chrono>
#include <cstdlib>
#include <future>

#include "GfxDebuggerWindowFixture.h"
#include "support/Command.h"
#include "support/PrivateXvfb.h"

using namespace FastKit;
using namespace GfxDebuggerKit;

namespace {

// The debugger window on SDL's X11 video driver, on an X server of its own:
// what it copies lands in the X clipboard, where any other program reads it.
class GfxDebuggerX11Clipboard : public GfxDebuggerWindowTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(mServer.DisplayName().empty()) << "Xvfb did not start";
        setenv("DISPLAY", mServer.DisplayName().c_str(), 1);
        GfxDebuggerWindowTest::SetUp();
    }
    const char* VideoDriver() override { return "x11"; }

    // The clipboard as xclip reads it; SDL answers the selection request
    // while its events are pumped.
    std::string ReadWithXclip() {
        auto reading = std::async(std::launch::async, [display = mServer.DisplayName()] {
            int exitCode = -1;
            std::string text = CommandOutput("DISPLAY=" + display + " xclip -o -selection clipboard 2>&1", &exitCode);
            return exitCode == 0 ? text : "xclip failed: " + text;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (reading.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline) {
            SDL_PumpEvents();
        }
        return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? reading.get()
                                                                                      : "xclip timed out";
    }

    PrivateXServer mServer;
};

TEST_F(GfxDebuggerX11Clipboard, CopiedAddressAndTextReachTheXClipboard) {
    auto a = List(Gbi::DPPipeSync(), Gbi::SPEndDisplayList(kEx2));
    auto root = List(Mark(1), Gbi::SPDisplayList(kEx2, Gbi::Ptr(a.data())), Gbi::SPEndDisplayList(kEx2));
    mRoot = &root;
    StartDebugging();
    ASSERT_FALSE(HasFatalFailure());

    Click(Row(1), 1);
    Click(MenuItem(1));
    EXPECT_EQ(ReadWithXclip(), fmt::format("0x{:x}", reinterpret_cast<uintptr_t>(&root[1])));

    Click(Row(1, 0, true));
    Click(Row(2, 1), 1);
    Click(MenuItem(0));
    EXPECT_EQ(ReadWithXclip(), "gsDPPipeSync()");
}

} // namespace
