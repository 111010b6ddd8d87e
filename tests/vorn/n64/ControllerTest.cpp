/*
 * Drives the osCont and osMotor calls against the control deck of a context, and once with no
 * context at all. The ControllerCalls fixture creates the context first and then hands it a
 * MarkingDeck, whose known stick values let a test tell the runtime's clearing from the deck's
 * filling. For rumble, a RumbleCallRecorder is added to a port and its list shows which motor
 * calls arrived and in what order.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/ScratchFolder.h"
#include "vorn/Context.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/Controller.h"
#include "vorn/controller/controldevice/controller/ControllerRumble.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerRumbleMapping.h"
#include "vorn/n64/Os.h"

namespace {

// Records starts and stops in place of moving a motor. The config methods are empty, so the
// mapping writes no settings.
class RumbleCallRecorder : public Vorn::ControllerRumbleMapping {
public:
    RumbleCallRecorder() : Vorn::ControllerRumbleMapping(Vorn::PhysicalDeviceType::SDLGamepad, 2, 50, 50) {}
    std::string GetRumbleMappingId() override { return "recording"; }
    void StartRumble() override { mCalls.push_back("start"); }
    void StopRumble() override { mCalls.push_back("stop"); }
    void SaveToConfig() override {}
    void EraseFromConfig() override {}
    std::vector<std::string> mCalls;
};

// A deck that marks every record it is asked to fill.
class MarkingDeck : public QNZ::ControlDeck {
public:
    // Fills four records whatever __osMaxControllers says, so callers must pass room for four.
    // Only stick_x is written; what the other fields hold afterwards comes from the runtime's
    // clearing.
    void WriteToPad(void* pads) override {
        mWrites++;
        auto* records = static_cast<OSContPad*>(pads);
        for (int i = 0; i < 4; i++) {
            records[i].stick_x = static_cast<int8_t>(10 + i);
        }
    }
    int mWrites = 0;
};

class ControllerCalls : public ::testing::Test {
protected:
    void SetUp() override {
        Vorn::Context::CreateUninitializedInstance("n64-controller-test", "n64", "n64.json");
        mDeck = std::make_shared<MarkingDeck>();
        ASSERT_TRUE(Vorn::Context::GetRawInstance()->InitControlDeck(mDeck));
    }
    void TearDown() override {
        Vorn::Context::DestroyInstance();
        // A global that one test changes. Without the reset, its value would carry over into later
        // tests.
        __osMaxControllers = 4;
    }

    ScratchFolder mFolder;
    std::shared_ptr<MarkingDeck> mDeck;
};

TEST_F(ControllerCalls, ContInitReportsThePadOnPortOne) {
    uint8_t bits = 0xF0;
    std::array<OSContStatus, 4> status{};
    status[1].status = 0x40;
    EXPECT_EQ(osContInit(nullptr, &bits, status.data()), 0);
    EXPECT_EQ(bits, 1) << "cleared, then the deck sets bit 0";
    EXPECT_EQ(status[0].status, 1);
    EXPECT_EQ(status[1].status, 0x40) << "only the first record is touched";
    EXPECT_EQ(osContInit(nullptr, nullptr, status.data()), -1);
}

TEST_F(ControllerCalls, GetReadDataClearsThenTheDeckFills) {
    std::array<OSContPad, 4> pads;
    // The nonzero filling makes a field that was not cleared stand out.
    std::memset(pads.data(), 0xAB, sizeof(pads));
    osContGetReadData(pads.data());
    EXPECT_EQ(mDeck->mWrites, 1);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(pads[i].button, 0u) << "record " << i;
        EXPECT_EQ(pads[i].stick_x, 10 + i);
        EXPECT_EQ(pads[i].gyro_x, 0.0f);
    }
}

TEST_F(ControllerCalls, ClearingNeverRunsPastFourRecords) {
    // Four records and a marker behind them; a game that raises the controller
    // count must not make the runtime clear the marker.
    struct {
        std::array<OSContPad, 4> pads;
        uint32_t marker;
    } memory;
    memory.marker = 0xCAFEF00D;
    // Taken at its word, a count of 200 would clear 196 records beyond the array, starting with
    // the marker.
    __osMaxControllers = 200;
    osContGetReadData(memory.pads.data());
    EXPECT_EQ(memory.marker, 0xCAFEF00Du);

    __osMaxControllers = 1;
    std::memset(memory.pads.data(), 0xAB, sizeof(memory.pads));
    osContGetReadData(memory.pads.data());
    EXPECT_EQ(memory.pads[0].button, 0u);
    // The deck has still written stick_x in this record, so the test looks at button, which only
    // clearing would change.
    EXPECT_EQ(memory.pads[1].button, 0xABABABABu) << "only __osMaxControllers records are cleared";
}

TEST_F(ControllerCalls, MotorCallsDriveThePortsRumble) {
    auto mapping = std::make_shared<RumbleCallRecorder>();
    mDeck->GetControllerByPort(2)->GetRumble()->AddRumbleMapping(mapping);

    OSPfs pfs{};
    EXPECT_EQ(osMotorInit(nullptr, &pfs, 2), 0);
    int32_t channel;
    // Copies the bytes instead of reading pfs.channel, which pins the field's place in the handle
    // as well as its value.
    std::memcpy(&channel, reinterpret_cast<uint8_t*>(&pfs) + 16, sizeof(channel));
    EXPECT_EQ(channel, 2) << "the channel sits at byte 16 of the handle";

    EXPECT_EQ(__osMotorAccess(&pfs, 1), 0);
    EXPECT_EQ(__osMotorAccess(&pfs, 0), 0);
    EXPECT_EQ(mapping->mCalls, (std::vector<std::string>{"start", "stop"}));

    // 0x102 & 0xFF is 2, so the third call reaches the same recorder. Unmasked, it would be port
    // 258 and refused.
    pfs.channel = 0x102; // the low 8 bits name the port
    EXPECT_EQ(__osMotorAccess(&pfs, 1), 0);
    EXPECT_EQ(mapping->mCalls.size(), 3u);
}

TEST_F(ControllerCalls, MotorAccessRefusesPortsThatDoNotExist) {
    OSPfs pfs{};
    // Ports run from 0 to 3, so 4 is the first one refused, and 255 is the largest that fits in
    // the low 8 bits.
    for (int32_t port : {4, 5, 255}) {
        osMotorInit(nullptr, &pfs, port);
        EXPECT_EQ(__osMotorAccess(&pfs, 1), -1) << "port " << port;
    }
    EXPECT_EQ(__osMotorAccess(nullptr, 1), -1);
}

TEST(ControllerCallsWithoutContext, AnswerWithoutADeck) {
    ASSERT_EQ(Vorn::Context::GetRawInstance(), nullptr);
    uint8_t bits = 0xFF;
    EXPECT_EQ(osContInit(nullptr, &bits, nullptr), -1);
    // The bits are cleared even though the call fails, so a caller that ignores the result sees no
    // controllers.
    EXPECT_EQ(bits, 0);
    std::array<OSContPad, 4> pads;
    std::memset(pads.data(), 0xAB, sizeof(pads));
    osContGetReadData(pads.data());
    EXPECT_EQ(pads[3].button, 0u) << "the pads are still cleared";
    // A zeroed handle names port 0, which is a valid port, so the -1 comes from the missing deck.
    OSPfs pfs{};
    EXPECT_EQ(__osMotorAccess(&pfs, 1), -1);
}

} // namespace
