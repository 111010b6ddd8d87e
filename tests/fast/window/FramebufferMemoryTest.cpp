// What a game image really costs the process on each pair, held against the
// framebuffer budget's model: a window of each pair opens in a child process
// of its own at two small multipliers, makes the game-sized copy a port
// draws its effects through, draws a few frames, and reports its peak memory.
// The difference between the two runs over the difference in game pixels is
// what one game pixel costs, whatever the run's baseline.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fast/kit/GbiEncode.h"
#include "fast/window/FramebufferBudget.h"
#include "platform/d3d11/D3D11StandIn.h"
#include "platform/dxgi/DxgiStandIn.h"
#include "platform/win32window/Win32WindowStandIn.h"
#include "support/ContextFixture.h"
#include "support/Files.h"
#include "support/PrivateXvfb.h"
#include "vorn/fast/Fast3dWindow.h"
#include "vorn/fast/Interpreter.h"

namespace {

struct ProcessRun {
    uint64_t peakBytes = 0;
    uint64_t gamePixels = 0;
    uint32_t samples = 0;
};

uint64_t PeakBytes() {
    FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    uint64_t kib = 0;
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
        std::sscanf(line, "VmHWM: %lu kB", &kib);
    }
    if (status != nullptr) {
        std::fclose(status);
    }
    return kib * 1024;
}

class FramebufferMemory : public ContextFixture {
protected:
    void SetUp() override {
        mServer = std::make_unique<PrivateXServer>("1280x1024x24");
        ASSERT_FALSE(mServer->DisplayName().empty()) << "cannot start Xvfb";
        setenv("DISPLAY", mServer->DisplayName().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("QNZ_NO_MESSAGE_BOX", "1", 1);
    }
    void TearDown() override {
        ContextFixture::TearDown();
        mServer.reset();
    }

    // In a child process: the pair's 320x240 window at the multiplier draws
    // three frames; its peak memory, game pixels and samples come back
    // through a pipe.
    ProcessRun Measure(int backend, float multiplier) {
        int fds[2];
        if (pipe(fds) != 0) {
            ADD_FAILURE() << "pipe";
            return {};
        }
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            ProcessRun run;
            Platform::Win32WindowStandIn::Reset();
            Platform::DxgiStandIn::Reset();
            Platform::D3D11StandIn::Reset();
            Platform::Win32WindowStandIn::UseVirtualClock(true, 1'000'000'000);
            WriteFileBytes("window.json", "{\"Window\": {\"Backend\": {\"Id\": " + std::to_string(backend) +
                                              "}, \"Width\": 320, \"Height\": 240}, \"CVars\": {\"gSettings\": "
                                              "{\"InternalResolution\": " +
                                              std::to_string(multiplier) + "}}}");
            Vorn::Context* context = MakeSettingsContext("memory", "window.json");
            auto window = std::make_shared<Fast::Fast3dWindow>();
            if (context->InitWindow(window) && window->IsRunning()) {
                const auto interpreter = window->GetInterpreterWeak().lock();
                // The copy a port makes: native-sized, following the game image.
                interpreter->CreateFrameBuffer(320, 240, 320, 240, 1, false);
                std::vector<Fast::F3DGfx> list = {FastKit::Gbi::SPEndDisplayList(ucode_f3dex2)};
                int frames = 0;
                for (int call = 0; call < 10000 && frames < 3; call++) {
                    frames += window->DrawAndRunGraphicsCommands(list.data(), {}) ? 1 : 0;
                }
                run.peakBytes = frames == 3 ? PeakBytes() : 0;
                run.gamePixels = uint64_t{interpreter->mCurDimensions.width} * interpreter->mCurDimensions.height;
                run.samples = interpreter->mMsaaLevel;
            }
            [[maybe_unused]] const auto written = write(fds[1], &run, sizeof run);
            _exit(0);
        }
        close(fds[1]);
        ProcessRun run;
        const bool read = ::read(fds[0], &run, sizeof run) == sizeof run;
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(read && WIFEXITED(status) && run.peakBytes > 0) << "the window did not draw its frames";
        return run;
    }

    std::unique_ptr<PrivateXServer> mServer;
};

// Between multipliers 4 and 8 a game pixel costs the process what the
// budget counts for it (16 bytes: the image's colour and depth, and the
// copy's), within a quarter either way.
TEST_F(FramebufferMemory, AGamePixelCostsWhatTheBudgetCountsOnBothPairs) {
    for (const int backend : {1, 2}) {
        SCOPED_TRACE(backend == 1 ? "Direct3D pair" : "OpenGL pair");
        const ProcessRun small = Measure(backend, 4.0f);
        const ProcessRun large = Measure(backend, 8.0f);
        ASSERT_GT(large.gamePixels, small.gamePixels);
        ASSERT_EQ(small.samples, 1u);
        const double measured = static_cast<double>(static_cast<int64_t>(large.peakBytes - small.peakBytes)) /
                                static_cast<double>(large.gamePixels - small.gamePixels);
        const double model = static_cast<double>(Fast::FramebufferBudget::GamePixelBytes(1));
        std::printf("%s: %.1f bytes a game pixel (%lu to %lu pixels), the budget counts %.0f\n",
                    backend == 1 ? "Direct3D" : "OpenGL", measured, small.gamePixels, large.gamePixels, model);
        EXPECT_GT(measured, 0.75 * model);
        EXPECT_LT(measured, 1.25 * model);
    }
}

} // namespace
