// The DXGI backend's factory, swap chain, present, latency and frame pacing
// on the stand-in's virtual display and virtual clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DxgiBackendFixture.h"
#include "support/LogCapture.h"
#include "vorn/utils/HResultException.h"

using namespace Platform;
using DxgiTest::DeviceScript;

namespace {

constexpr int64_t kMs = 1'000'000;

class DxgiPacing : public DxgiTest::DxgiBackendTest {
protected:
    struct Run {
        int drawn = 0;
        int dropped = 0;
    };
    // Game frames as an engine runs them: each takes `workNs` of the frame
    // thread, then is drawn and presented unless pacing declines it.
    Run RunFrames(int frames, int64_t workNs = 2 * kMs) {
        Run run;
        for (int i = 0; i < frames; ++i) {
            // Time passes before the backend is asked, so a declined frame costs its work time
            // too. With workNs at 0 the loop adds no time of its own, which is how the stall tests
            // watch the backend catch up.
            Win32WindowStandIn::AdvanceClock(workNs);
            mBackend->HandleEvents();
            if (mBackend->IsFrameReady()) {
                mBackend->SwapBuffersBegin();
                mBackend->SwapBuffersEnd();
                ++run.drawn;
            } else {
                ++run.dropped;
            }
        }
        return run;
    }
    // The mean time between the last `count` presents, in ns (0 with fewer presents).
    static double MeanPresentInterval(size_t count) {
        const auto presents = DxgiStandIn::Presents();
        // Guards both the index below, which would wrap around with too few presents, and the
        // division by count - 1. The 0 it returns lies far outside the callers' tolerances, so too
        // few presents fail the test.
        if (presents.size() < count || count < 2) {
            return 0.0;
        }
        const auto& last = presents.back();
        const auto& first = presents[presents.size() - count];
        // N presents span N - 1 intervals: for a count of 60 the first one is presents[size - 60]
        // and the span is divided by 59.
        return static_cast<double>(last.atNs - first.atNs) / static_cast<double>(count - 1);
    }
};

TEST_F(DxgiPacing, TheFactoryAndSwapChainFollowWhatTheSystemOffers) {
    struct Case {
        int level;
        bool tearing;
        bool factory2;
        DXGI_SWAP_EFFECT effect;
        UINT flags;
        bool canDisableVsync;
    };
    // In these rows 0x40 goes with an available CreateDXGIFactory2, and 0x800 with a backend that
    // can turn vertical sync off. The latter takes both level 5 and tearing support: the second
    // row lacks the support, the third and fourth lack the level. Level 2 also falls back from
    // flip-discard to flip-sequential.
    const std::vector<Case> cases = {
        {5, true, true, DXGI_SWAP_EFFECT_FLIP_DISCARD, 0x40 | 0x800, true},
        {5, false, true, DXGI_SWAP_EFFECT_FLIP_DISCARD, 0x40, false},
        {4, true, true, DXGI_SWAP_EFFECT_FLIP_DISCARD, 0x40, false},
        {2, true, true, DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL, 0x40, false},
        {5, true, false, DXGI_SWAP_EFFECT_FLIP_DISCARD, 0x800, true},
    };
    for (const Case& c : cases) {
        mBackend.reset();
        Win32WindowStandIn::Reset();
        Win32WindowStandIn::UseVirtualClock(true, 1'000'000'000);
        DxgiStandIn::Reset();
        DxgiStandIn::SetFactoryLevel(c.level);
        DxgiStandIn::SetTearingSupported(c.tearing);
        if (!c.factory2) {
            DxgiStandIn::RemoveExport("CreateDXGIFactory2");
        }
        StartWithSwapChain();
        const auto descs = DxgiStandIn::SwapChainDescs();
        ASSERT_EQ(descs.size(), 1u);
        const DXGI_SWAP_CHAIN_DESC1& desc = descs[0];
        EXPECT_EQ(desc.SwapEffect, c.effect) << "level " << c.level;
        EXPECT_EQ(desc.Flags, c.flags) << "level " << c.level;
        EXPECT_EQ(mBackend->CanDisableVsync(), c.canDisableVsync) << "level " << c.level;
        EXPECT_EQ(desc.Width, 640u);
        EXPECT_EQ(desc.Height, 480u);
        EXPECT_EQ(desc.BufferCount, 3u);
        EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
        EXPECT_EQ(desc.Scaling, DXGI_SCALING_NONE);
        EXPECT_EQ(DxgiStandIn::WindowAssociationFlags(), std::vector<UINT>{DXGI_MWA_NO_ALT_ENTER});
        // The latency is set at once: on the swap chain with the waitable
        // object (waited on once), else on the device.
        EXPECT_EQ(DxgiStandIn::LatencyCalls(), std::vector<std::string>{c.factory2 ? "SwapChain2:2" : "Device1:2"});
        EXPECT_EQ(DxgiStandIn::LatencyWaits(), c.factory2 ? 1 : 0);
    }
}

TEST_F(DxgiPacing, TheDeviceIsTriedInHardwareThenInSoftware) {
    Start();
    DeviceScript::Get().hardware = false;
    mBackend->CreateFactoryAndDevice(true, 0, nullptr, DeviceScript::Create);
    // The script records the request before it answers, so the refused hardware attempt shows up
    // as false and the software retry as true.
    EXPECT_EQ(DeviceScript::Get().asked, (std::vector<bool>{false, true}));
    EXPECT_EQ(DxgiStandIn::FactoryFlags(), std::vector<UINT>{DXGI_CREATE_FACTORY_DEBUG});
}

TEST_F(DxgiPacing, WithoutAnyDeviceTheProcessEnds) {
    // The threadsafe style starts the test binary again and runs this test from its beginning in
    // the child, instead of carrying on in a fork of the current process. Start therefore runs in
    // the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Start();
    DeviceScript::Get().hardware = false;
    DeviceScript::Get().software = false;
    EXPECT_DEATH(mBackend->CreateFactoryAndDevice(false, 0, nullptr, DeviceScript::Create),
                 "Creating D3D renderer failed. Exiting");
}

TEST_F(DxgiPacing, FailedDxgiCallsReachTheCallerAsHResultExceptions) {
    Start();
    mBackend->CreateFactoryAndDevice(false, 0, nullptr, DeviceScript::Create);
    if (mDevice != nullptr) {
        mDevice->Release();
    }
    // Kept in the fixture's member, so TearDown releases the device although CreateSwapChain
    // throws.
    mDevice = DxgiStandIn::NewDevice();
    DxgiStandIn::FailNextCall("CreateSwapChainForHwnd", static_cast<HRESULT>(0x80004005));
    // The capture has to begin before the call, because the failure is printed to stderr as well
    // as thrown. The test checks both texts.
    testing::internal::CaptureStderr();
    try {
        mBackend->CreateSwapChain(mDevice, [] {});
        ADD_FAILURE() << "no exception";
    } catch (const Vorn::HResultException& e) {
        EXPECT_STREQ(e.what(), "HRESULT failure: 0x80004005");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: 0x80004005\n");

    Start();
    // With the module gone, CreateFactoryAndDevice itself has to throw. The backend is started
    // again after the removal, so the call is made on one that has not created a factory yet.
    DxgiStandIn::RemoveModule();
    Start();
    EXPECT_THROW(mBackend->CreateFactoryAndDevice(false, 0, nullptr, DeviceScript::Create), Vorn::HResultException);
}

TEST_F(DxgiPacing, VerticalSyncAndTearingChooseThePresent) {
    struct Case {
        bool tearing;
        int vsync;
        UINT sync, flags;
    };
    // DXGI accepts the tearing flag only with a sync interval of 0. The first row therefore
    // presents with interval 1 and no flag although tearing is supported, and the last row has
    // interval 0 without the flag because the support is missing.
    for (const Case& c : {Case{true, 1, 1, 0}, Case{true, 0, 0, DXGI_PRESENT_ALLOW_TEARING}, Case{false, 0, 0, 0}}) {
        mBackend.reset();
        DxgiStandIn::Reset();
        DxgiStandIn::SetTearingSupported(c.tearing);
        mContext->GetConsoleVariables()->SetInteger("gSettings.VsyncEnabled", c.vsync);
        StartWithSwapChain();
        RunFrames(3);
        const auto presents = DxgiStandIn::Presents();
        ASSERT_FALSE(presents.empty());
        EXPECT_EQ(presents.back().syncInterval, c.sync) << "tearing " << c.tearing << " vsync " << c.vsync;
        EXPECT_EQ(presents.back().flags, c.flags) << "tearing " << c.tearing << " vsync " << c.vsync;
    }
}

TEST_F(DxgiPacing, LoweringTheLatencyDrainsTheOldQueueFirst) {
    StartWithSwapChain();
    mBackend->SetMaxFrameLatency(3);
    RunFrames(5);
    EXPECT_EQ(DxgiStandIn::LatencyCalls().back(), "SwapChain2:3");

    mBackend->SetMaxFrameLatency(1);
    ASSERT_TRUE(mBackend->IsFrameReady());
    mBackend->SwapBuffersBegin();
    // The counters are read between SwapBuffersBegin and SwapBuffersEnd to single out what the end
    // of the frame does: the lowered latency is applied there.
    const int waits = DxgiStandIn::LatencyWaits();
    const size_t calls = DxgiStandIn::LatencyCalls().size();
    mBackend->SwapBuffersEnd();
    // One wait for each of the 3 frames the old latency allowed in the queue. Without them, the
    // surplus signals of the waitable object would let later frames through too early.
    EXPECT_EQ(DxgiStandIn::LatencyWaits() - waits, 3);
    const auto latency = DxgiStandIn::LatencyCalls();
    EXPECT_EQ(std::vector<std::string>(latency.begin() + static_cast<long>(calls), latency.end()),
              (std::vector<std::string>{"SwapChain2:1", "SwapChain2:1"}));
    RunFrames(10);
    EXPECT_EQ(DxgiStandIn::StuckLatencyWaits(), 0);
}

// A latency the swap chain cannot queue is clamped to its 1-16 frames with
// a warning, so the next present does not throw out of the frame.
TEST_F(DxgiPacing, LatencyOutsideTheSwapChainsRangeIsClamped) {
    struct Row {
        int32_t asked;
        const char* applied;
        bool warned;
    };
    for (const Row& row :
         {Row{0, "SwapChain2:1", true}, Row{-1, "SwapChain2:1", true}, Row{INT32_MIN, "SwapChain2:1", true},
          Row{17, "SwapChain2:16", true}, Row{INT32_MAX, "SwapChain2:16", true}, Row{16, "SwapChain2:16", false}}) {
        SCOPED_TRACE(row.asked);
        StartWithSwapChain();
        // Opened after the start, so the text holds what this row's request and its frames logged.
        // The row with 16 shows that the upper bound itself passes without a warning.
        LogCapture log;
        mBackend->SetMaxFrameLatency(row.asked);
        EXPECT_NO_THROW(RunFrames(3));
        ASSERT_FALSE(DxgiStandIn::LatencyCalls().empty());
        EXPECT_EQ(DxgiStandIn::LatencyCalls().back(), row.applied);
        EXPECT_EQ(log.Contains("[warning] gfx_dxgi: a frame latency of " + std::to_string(row.asked) +
                               " is out of range (1-16)"),
                  row.warned)
            << log.Text();
    }
}

TEST_F(DxgiPacing, EveryFrameIsDrawnUntilTwoFramesWereShown) {
    StartWithSwapChain();
    // The loop neither advances the clock nor handles events, so the three frames are asked for
    // back to back and still have to be accepted.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(mBackend->IsFrameReady()) << "frame " << i;
        mBackend->SwapBuffersBegin();
        mBackend->SwapBuffersEnd();
    }
}

// Presents follow the target rate on displays of several rates, with the
// counter at 10 MHz and at the 3.579545 MHz of the ACPI timer.
TEST_F(DxgiPacing, PresentsFollowTheTargetRate) {
    struct Case {
        int32_t fps;
        int64_t periodNs;
        int64_t frequency;
        bool noDrops; // the target divides the refresh rate
    };
    // 60 fps on the 6,944,444 ns display is the uneven case: 144 / 60 is 2.4 refreshes per frame,
    // so single intervals cannot all be equal and drops are tolerated. The mean must still come
    // out right.
    const std::vector<Case> cases = {
        {60, 16'666'667, 10'000'000, true}, {60, 16'666'667, 3'579'545, true},  {30, 16'666'667, 3'579'545, true},
        {144, 6'944'444, 3'579'545, true},  {60, 6'944'444, 10'000'000, false}, {20, 16'666'667, 10'000'000, true},
    };
    for (const Case& c : cases) {
        mBackend.reset();
        Win32WindowStandIn::Reset();
        // At 3,579,545 Hz a 60 fps frame lasts 59,659.08 ticks. Pacing that cut the fraction off
        // each time would drift, which the long runs below would bring out.
        Win32WindowStandIn::SetCounterFrequency(c.frequency);
        Win32WindowStandIn::UseVirtualClock(true, 1'000'000'000);
        DxgiStandIn::Reset();
        DxgiStandIn::SetRefreshPeriodNs(c.periodNs);
        StartWithSwapChain();
        mBackend->SetTargetFps(c.fps);
        // A warm-up whose drops are not counted, so that the pacing has settled before the
        // measured run.
        RunFrames(60);
        const Run run = RunFrames(c.fps * 4);
        const std::string name = std::to_string(c.fps) + " fps, period " + std::to_string(c.periodNs) + " ns, " +
                                 std::to_string(c.frequency) + " Hz";
        // Covers about two seconds of presents. At 60 fps that is the last 120, whose mean must
        // lie within 1 % of 16.67 ms, or about 0.17 ms.
        const double interval = MeanPresentInterval(static_cast<size_t>(c.fps * 2));
        EXPECT_NEAR(interval, 1e9 / c.fps, 1e9 / c.fps * 0.01) << name;
        if (c.noDrops) {
            EXPECT_EQ(run.dropped, 0) << name;
        }
        EXPECT_EQ(DxgiStandIn::StuckLatencyWaits(), 0) << name;
    }
}

TEST_F(DxgiPacing, AFrameSlightlyBehindIsDroppedAndOneFarBehindRebasesThePacing) {
    StartWithSwapChain();
    RunFrames(120);
    // A stall of 40 ms: the next frames' targets lie at most 66.67 ms before
    // the display and are dropped until the pacing has caught up.
    Win32WindowStandIn::AdvanceClock(40 * kMs);
    const Run shortStall = RunFrames(20, 0);
    EXPECT_GE(shortStall.dropped, 1);
    // Four frames of 16.67 ms make up the 66.67 ms named above, so a longer run of drops would
    // mean that the lag is not being recovered.
    EXPECT_LE(shortStall.dropped, 4);

    // Brings the pacing back to a steady state, so that the second stall is judged on its own.
    RunFrames(120);
    // A stall of half a second: rather than drop thirty frames, the pacing
    // is aimed anew after the display and frames are drawn again at once.
    Win32WindowStandIn::AdvanceClock(500 * kMs);
    const Run longStall = RunFrames(20, 0);
    EXPECT_LE(longStall.dropped, 4);
    const Run after = RunFrames(120);
    EXPECT_EQ(after.dropped, 0);
}

TEST_F(DxgiPacing, ChangingTheTargetKeepsThePacingAndRefusesZero) {
    StartWithSwapChain();
    RunFrames(120);
    // The target changes in the middle of a run, without a new swap chain, and the 120 frames that
    // follow have to be free of drops from the first one on.
    mBackend->SetTargetFps(30);
    const Run run30 = RunFrames(120);
    EXPECT_EQ(run30.dropped, 0);
    EXPECT_NEAR(MeanPresentInterval(60), 1e9 / 30, 1e9 / 30 * 0.01);

    LogCapture log;
    // Zero has no frame period and a negative rate has no meaning, so both calls must leave the 30
    // in place and the frames after them undisturbed.
    mBackend->SetTargetFps(0);
    mBackend->SetTargetFps(-5);
    EXPECT_EQ(mBackend->GetTargetFps(), 30);
    EXPECT_TRUE(log.Contains("gfx_dxgi: a target of 0 frames per second is refused; it stays 30"));
    EXPECT_EQ(RunFrames(60).dropped, 0);
}

TEST_F(DxgiPacing, TheClockReadsTheCounterFromStartUp) {
    Win32WindowStandIn::SetCounterFrequency(3'579'545);
    StartWithSwapChain();
    const double before = mBackend->GetTime();
    Win32WindowStandIn::AdvanceClock(1'500 * kMs);
    // The difference of two readings is used because the clock does not start at zero here. 1.5 s
    // is 5,369,317.5 ticks, and one tick is about 0.28 µs, so the tolerance leaves ample room for
    // rounding.
    EXPECT_NEAR(mBackend->GetTime() - before, 1.5, 1e-4);
}

} // namespace
