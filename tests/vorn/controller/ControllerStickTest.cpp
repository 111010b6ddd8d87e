/*
 * Checks how an analog stick turns four direction values into a signed x and y, and how its
 * settings and mapping lists are stored. Two tests drive a stand-alone stick through mappings
 * whose values the test sets: settings are applied, a position is read as "x y" text, and the text
 * is compared with a Python model or a worked result. The other two use sticks owned by the deck,
 * so that setting names, key events and pad reads take part.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "InputFixture.h"
#include "support/Command.h"
#include "support/Files.h"
#include "vorn/ActiveContext.h"
#include "vorn/config/Config.h"
#include "vorn/controller/controldevice/controller/Controller.h"
#include "vorn/controller/controldevice/controller/ControllerStick.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToAxisDirectionMapping.h"

using namespace Vorn;

namespace {

// A direction held at a value the test sets (0 to 85), as an analog stick
// reports it.
class HeldDirection : public ControllerAxisDirectionMapping {
public:
    // ControllerInputMapping is a virtual base, so this most derived class has to construct it;
    // the initializer in the class between them is ignored here.
    explicit HeldDirection(Direction direction)
        : ControllerInputMapping(PhysicalDeviceType::SDLGamepad),
          ControllerAxisDirectionMapping(PhysicalDeviceType::SDLGamepad, 0, LEFT_STICK, direction) {}
    float GetNormalizedAxisDirectionValue() override { return mValue; }
    // The direction is part of the id, so the four mappings of one stick stay distinct; RIGHT
    // gives "held1", which the last test looks for.
    std::string GetAxisDirectionMappingId() override { return "held" + std::to_string(GetDirection()); }
    void SaveToConfig() override {}
    void EraseFromConfig() override {}
    float mValue = 0.0f;
};

struct Position {
    float left, right, up, down;
};

struct Settings {
    int sensitivity, deadzone, notch;
};

const std::string kModel =
    (std::filesystem::path(QNZ_TEST_SOURCE_DIR) / "vorn" / "controller" / "stick_model.py").string();

// One model input line: the four values exactly, as C99 hex floats.
std::string ModelRow(const Position& p, const Settings& s) {
    // Hex floats carry the binary value without decimal rounding: 85 becomes 0x1.54p+6. The
    // newline lets rows be joined here and split again with getline.
    char line[256];
    std::snprintf(line, sizeof(line), "%a %a %a %a %d %d %d\n", p.left, p.right, p.up, p.down, s.sensitivity,
                  s.deadzone, s.notch);
    return line;
}

// The model's "x y" lines for the rows.
std::vector<std::string> RunModel(const std::string& rows, const std::string& flags = "") {
    // The name is relative, so the shell command must run in the same working directory to find
    // the file. A later call overwrites the rows.
    WriteFileBytes("stick_rows.txt", rows);
    int exitCode = -1;
    std::istringstream out(
        CommandOutput("/usr/bin/python3 " + ShellQuote(kModel) + " " + flags + " < stick_rows.txt", &exitCode));
    // Not fatal: whatever was printed is still returned, so callers must check the lines too.
    EXPECT_EQ(exitCode, 0) << "stick_model.py needs /usr/bin/python3 with numpy (scripts/deps)";
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace

class ControllerStickTest : public InputFixture {
protected:
    // The base set-up comes first because the stick's settings live in the active context. This
    // stick is not one of the deck's. The direction's enum value doubles as the index into mHeld.
    void SetUp() override {
        InputFixture::SetUp();
        mStick = std::make_shared<ControllerStick>(0, LEFT_STICK);
        for (const Direction direction : {LEFT, RIGHT, UP, DOWN}) {
            mHeld[direction] = std::make_shared<HeldDirection>(direction);
            mStick->AddAxisDirectionMapping(direction, mHeld[direction]);
        }
    }

    void Apply(const Settings& s) {
        mStick->SetSensitivity(static_cast<uint8_t>(s.sensitivity));
        mStick->SetDeadzone(static_cast<uint8_t>(s.deadzone));
        mStick->SetNotchSnapAngle(static_cast<uint8_t>(s.notch));
    }

    // Sets all four directions on each call, so nothing carries over from the previous position.
    // std::to_string prints the int8_t results as numbers, in the form the model uses.
    std::string Read(const Position& p) {
        mHeld[LEFT]->mValue = p.left;
        mHeld[RIGHT]->mValue = p.right;
        mHeld[UP]->mValue = p.up;
        mHeld[DOWN]->mValue = p.down;
        int8_t x = 0;
        int8_t y = 0;
        mStick->Process(x, y);
        return std::to_string(x) + " " + std::to_string(y);
    }

    std::shared_ptr<ControllerStick> mStick;
    std::shared_ptr<HeldDirection> mHeld[4];
};

TEST_F(ControllerStickTest, ReadingsMatchAnIndependentModelOverAGridOfPositionsAndSettings) {
    // Raw positions: each axis pushed one way or the other, or both ways at
    // once, by values around the default dead zone (17), the gate and the
    // rim; and points on two circles around the rim, where notches snap.
    const float values[] = {5, 12.5f, 16.9f, 17, 17.5f, 28.75f, 30, 40, 42.5f, 60, 69, 80, 84.9f, 85};
    std::vector<std::pair<float, float>> axis = {{0, 0}, {85, 40}, {40, 85}, {60, 60}};
    for (const float v : values) {
        axis.push_back({v, 0});
        axis.push_back({0, v});
    }
    std::vector<Position> positions;
    for (const auto& [right, left] : axis) {
        for (const auto& [up, down] : axis) {
            positions.push_back({left, right, up, down});
        }
    }
    for (const double radius : {85.0, 78.0}) {
        for (int degrees = 0; degrees < 360; degrees += 2) {
            // Splits a signed coordinate into two directions that are never negative, as a mapping
            // reports them: at 180 degrees and radius 85, c is -85, so left gets 85 and right 0.
            const double c = radius * std::cos(degrees * M_PI / 180);
            const double s = radius * std::sin(degrees * M_PI / 180);
            positions.push_back(
                {float(std::max(-c, 0.0)), float(std::max(c, 0.0)), float(std::max(s, 0.0)), float(std::max(-s, 0.0))});
        }
    }

    // Settings hold the file back: only the table is wanted here.
    const Config::DeferredSave deferred(ActiveConfig());
    // An axis has 4 + 2 * 14 = 32 pairs, so there are 32 * 32 + 2 * 180 = 1384 positions, and 60
    // settings make 83040 rows. They are gathered first so that one Python process handles them
    // all. Both containers grow together, because results are matched by index.
    std::string rows;
    std::vector<std::string> ours;
    for (const int sensitivity : {0, 50, 100, 200, 255}) {
        for (const int deadzone : {0, 20, 100, 255}) {
            for (const int notch : {0, 20, 90}) {
                const Settings settings{sensitivity, deadzone, notch};
                Apply(settings);
                for (const Position& p : positions) {
                    rows += ModelRow(p, settings);
                    ours.push_back(Read(p));
                }
            }
        }
    }

    const std::vector<std::string> model = RunModel(rows);
    // Has to be fatal: the loop below indexes model by positions in ours, and a failed script can
    // return fewer lines.
    ASSERT_EQ(model.size(), ours.size());
    std::istringstream input(rows);
    size_t mismatches = 0;
    for (size_t i = 0; i < ours.size(); i++) {
        std::string row;
        std::getline(input, row);
        // The increment is reached only on a difference; ten are printed, the rest just counted.
        if (ours[i] != model[i] && ++mismatches <= 10) {
            ADD_FAILURE() << "row " << row << ": stick " << ours[i] << ", model " << model[i];
        }
    }
    EXPECT_EQ(mismatches, 0u) << "of " << ours.size() << " rows";
}

TEST_F(ControllerStickTest, WorkedCasesOfSensitivityDeadZoneGateAndNotches) {
    // Fits angles from 0 to 90 degrees only, since left and down stay 0.
    const auto at = [](double degrees, double radius) {
        return Position{0, float(radius * std::cos(degrees * M_PI / 180)),
                        float(radius * std::sin(degrees * M_PI / 180)), 0};
    };
    struct Row {
        const char* what;
        Position position;
        Settings settings;
        std::string expected;
    };
    // The dead zone is a percentage of 85, so 20 means 17, and it is taken from the length of the
    // deflection, not from each axis: right and up at 40 have length 56.57, and (56.57 - 17) * 85
    // / 68 = 49.46, or 34.98 on each axis. Fractions are cut, so 28.75 reads 28. Sensitivity comes
    // before the dead zone: 42.5 doubled is 85 and stays 85, where the other order would give
    // 63.75.
    const Row rows[] = {
        {"full right", {0, 85, 0, 0}, {100, 20, 0}, "85 0"},
        {"right at 40: (40 - 17) * 85 / 68 = 28.75", {0, 40, 0, 0}, {100, 20, 0}, "28 0"},
        {"right and up at 40: 34.98 each, the gate raises both to 40.15", {0, 40, 40, 0}, {100, 20, 0}, "40 40"},
        {"full diagonal: the octagon's corner on both axes", {0, 85, 85, 0}, {100, 20, 0}, "69 69"},
        {"full diagonal left and down", {85, 0, 0, 85}, {100, 20, 0}, "-69 -69"},
        {"just inside the dead zone", {0, 16.9f, 0, 0}, {100, 20, 0}, "0 0"},
        {"no dead zone, no input", {0, 0, 0, 0}, {100, 0, 0}, "0 0"},
        {"sensitivity 200 doubles half a deflection", {0, 42.5f, 0, 0}, {200, 20, 0}, "85 0"},
        {"sensitivity 0 reads nothing", {0, 85, 0, 0}, {0, 0, 0}, "0 0"},
        {"both ways at once cancel", {85, 85, 0, 0}, {100, 0, 0}, "0 0"},
        {"a dead zone of 100 leaves only the clip past the rim", {0, 85, 0, 0}, {100, 100, 0}, "0 0"},
        {"at 40 degrees near the rim, notch 20 snaps to 45", at(40, 85), {100, 20, 20}, "65 65"},
        {"at 30 degrees, 15 from the notch, nothing snaps", at(30, 85), {100, 20, 20}, "74 43"},
        {"at 40 degrees inside 0.9 of the rim, nothing snaps", at(40, 60), {100, 20, 20}, "44 37"},
        {"at 5 degrees, notch 20 snaps onto the axis, inside the gate", at(5, 85), {100, 20, 20}, "83 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Apply(row.settings);
        EXPECT_EQ(Read(row.position), row.expected);
    }

    // Recomputing x and y from the angle whenever the stick is near the rim,
    // snapped or not, splits the full diagonal into 69 and 68; the stick
    // recomputes only a snapped angle.
    const std::string diagonal = ModelRow({0, 85, 85, 0}, {100, 20, 0});
    // The plain run must agree with the "full diagonal" row above, which ties the model of the
    // grid test to the stick's own rule.
    EXPECT_EQ(RunModel(diagonal, "--literal"), std::vector<std::string>{"69 68"});
    EXPECT_EQ(RunModel(diagonal), std::vector<std::string>{"69 69"});
}

TEST_F(ControllerStickTest, SettingsAreSavedReloadedCutToEightBitsAndResetByClearing) {
    // Ports count from 0 in code and from 1 in setting names, so port 1 is stored under Port2,
    // while mapping ids keep the P1.
    const auto stick = mDeck->GetControllerByPort(1)->GetRightStick();
    const auto integer = [&](const char* key) {
        return Variables()->GetInteger((std::string("gSettings.Controllers.Port2.RightStick.") + key).c_str(), -1);
    };
    EXPECT_TRUE(stick->SensitivityIsDefault());
    EXPECT_TRUE(stick->DeadzoneIsDefault());
    EXPECT_TRUE(stick->NotchSnapAngleIsDefault());
    EXPECT_EQ(integer("SensitivityPercentage"), -1) << "a new stick writes nothing";
    stick->SetSensitivity(150);
    stick->SetDeadzone(35);
    stick->SetNotchSnapAngle(12);
    EXPECT_EQ(integer("SensitivityPercentage"), 150);
    EXPECT_EQ(integer("DeadzonePercentage"), 35);
    EXPECT_EQ(integer("NotchSnapAngle"), 12);
    EXPECT_FALSE(stick->SensitivityIsDefault());

    // Stored values outside a byte keep their low byte; each is written back.
    Variables()->SetInteger("gSettings.Controllers.Port2.RightStick.SensitivityPercentage", 300);
    // 281 - 256 = 25, just as the 300 above becomes 44; the cleared notch angle falls back to its
    // default, 0.
    Variables()->SetInteger("gSettings.Controllers.Port2.RightStick.DeadzonePercentage", 256 + 25);
    Variables()->ClearVariable("gSettings.Controllers.Port2.RightStick.NotchSnapAngle");
    stick->AddAxisDirectionMapping(
        UP, std::make_shared<KeyboardKeyToAxisDirectionMapping>(1, RIGHT_STICK, UP, QNZ_KB_SCANCODE_W));
    // Rebuilds the lists from the stored ids, so the mapping just added, whose id was never
    // stored, disappears.
    stick->ReloadAllMappingsFromConfig();
    EXPECT_EQ(stick->GetSensitivityPercentage(), 44);
    EXPECT_EQ(stick->GetDeadzonePercentage(), 25);
    EXPECT_EQ(stick->GetNotchSnapAngle(), 0);
    EXPECT_TRUE(stick->GetAllAxisDirectionMappings()[UP].empty()) << "an unsaved mapping is not in the lists";
    // Reads the file, not the variables, to see that the corrected values reached the disk.
    EXPECT_EQ(RunPython(R"(
import json
stick = json.load(open("input.json"))["CVars"]["gSettings"]["Controllers"]["Port2"]["RightStick"]
print(stick["SensitivityPercentage"], stick["DeadzonePercentage"], stick["NotchSnapAngle"])
)"),
              "44 25 0\n");

    // Clearing everything empties the four lists and resets the dead zone
    // and the notches, but not the sensitivity.
    stick->AddAxisDirectionMapping(
        UP, std::make_shared<KeyboardKeyToAxisDirectionMapping>(1, RIGHT_STICK, UP, QNZ_KB_SCANCODE_W));
    stick->AddAxisDirectionMapping(
        LEFT, std::make_shared<MouseButtonToAxisDirectionMapping>(1, RIGHT_STICK, LEFT, MOUSE_BTN_RIGHT));
    // Adding alone does not store the id lists, so the save is explicit. Each id is followed by a
    // comma, and a direction without mappings has no variable rather than an empty one.
    stick->SaveAxisDirectionMappingIdsToConfig();
    EXPECT_STREQ(Variables()->GetString("gSettings.Controllers.Port2.RightStick.UpAxisDirectionMappingIds", ""),
                 "P1-S1-D2-KB17,");
    EXPECT_STREQ(Variables()->GetString("gSettings.Controllers.Port2.RightStick.LeftAxisDirectionMappingIds", ""),
                 "P1-S1-D0-MOUSE2,");
    EXPECT_EQ(Variables()->Get("gSettings.Controllers.Port2.RightStick.DownAxisDirectionMappingIds"), nullptr);
    stick->ClearAllMappings();
    for (const char* direction : {"Left", "Right", "Up", "Down"}) {
        EXPECT_EQ(Variables()->Get(
                      (std::string("gSettings.Controllers.Port2.RightStick.") + direction + "AxisDirectionMappingIds")
                          .c_str()),
                  nullptr)
            << direction;
    }
    EXPECT_EQ(stick->GetDeadzonePercentage(), 20);
    EXPECT_EQ(integer("DeadzonePercentage"), 20);
    EXPECT_EQ(stick->GetNotchSnapAngle(), 0);
    EXPECT_EQ(stick->GetSensitivityPercentage(), 44);

    stick->ResetSensitivityToDefault();
    EXPECT_EQ(integer("SensitivityPercentage"), 100);
}

TEST_F(ControllerStickTest, ClearingADeviceTypeStopsItsMappingsPushingAtOnce) {
    const auto controller = mDeck->GetControllerByPort(0);
    const auto stick = controller->GetLeftStick();
    stick->AddAxisDirectionMapping(
        UP, std::make_shared<KeyboardKeyToAxisDirectionMapping>(0, LEFT_STICK, UP, QNZ_KB_SCANCODE_W));
    mHeld[RIGHT]->mValue = 85;
    // The held direction reports itself as an SDL gamepad, so it must survive when the keyboard's
    // mappings are cleared. Together with W it pushes a full diagonal, hence 69 on both axes.
    stick->AddAxisDirectionMapping(RIGHT, mHeld[RIGHT]);
    mDeck->ProcessKeyboardEvent(QNZ_KB_EVENT_KEY_DOWN, QNZ_KB_SCANCODE_W);
    EXPECT_EQ(ReadPad().stick_y, 69);
    EXPECT_EQ(ReadPad().stick_x, 69);

    // No key-up is sent: the removed mapping must stop counting although W is still down. Right
    // alone then reaches its full 85.
    stick->ClearAllMappingsForDeviceType(PhysicalDeviceType::Keyboard);
    EXPECT_EQ(ReadPad().stick_y, 0);
    EXPECT_EQ(ReadPad().stick_x, 85);
    EXPECT_FALSE(stick->HasMappingsForPhysicalDeviceType(PhysicalDeviceType::Keyboard));
    EXPECT_TRUE(stick->HasMappingsForPhysicalDeviceType(PhysicalDeviceType::SDLGamepad));
    EXPECT_STREQ(Variables()->GetString("gSettings.Controllers.Port1.LeftStick.RightAxisDirectionMappingIds", ""),
                 "held1,");

    // Clearing one id of a direction that does not hold it changes nothing.
    stick->ClearAxisDirectionMapping(LEFT, "held1");
    EXPECT_EQ(ReadPad().stick_x, 85);
    stick->ClearAxisDirectionMappingId(RIGHT, "held1");
    EXPECT_EQ(ReadPad().stick_x, 0);
}
