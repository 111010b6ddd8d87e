// The pad test hook's script reader: what a TOLVANE_SAMPLE_PAD_SCRIPT value
// presses, and the one error line a bad value gives instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PadScript.h"

namespace {

using Sample::PadStep;
using Kind = Sample::PadStep::Kind;

// Builds an expected step with its fields in the order a script gives them: start frame, length in
// frames, then what the control resolves to. In the cases below a button carries the value 1 and
// an axis one end of the int16_t range, 32767 or -32768.
PadStep Step(uint32_t frame, uint32_t frames, Kind kind, int32_t index, int16_t value, const char* control) {
    PadStep step;
    step.mFrame = frame;
    step.mFrames = frames;
    step.mKind = kind;
    step.mIndex = index;
    step.mValue = value;
    step.mControl = control;
    return step;
}

TEST(InputPadScript, ReadsTheStepsOfAScript) {
    struct Case {
        const char* mText;
        // Compared as a whole vector, so a missing, extra or reordered step fails the case.
        std::vector<PadStep> mSteps;
    };
    // A step without "for" lasts 5 frames: "at 100 press a" gives Step(100, 5, ...). Two steps may
    // start on the same frame, as the pair at 7 does, and keep their written order. 1000000 is
    // still accepted, both as frame and as length.
    const Case cases[] = {
        {"at 60 press rightx+ for 30; at 100 press a",
         {Step(60, 30, Kind::Axis, 2, 32767, "rightx+"), Step(100, 5, Kind::Button, 0, 1, "a")}},
        // Case-blind, any blanks, a trailing and an empty step.
        {"  AT 0   Press   LeftX-\tFOR 1 ;; ", {Step(0, 1, Kind::Axis, 0, -32768, "leftx-")}},
        {"at 5 press dpright", {Step(5, 5, Kind::Button, 14, 1, "dpright")}},
        {"at 1000000 press righttrigger for 1000000", {Step(1000000, 1000000, Kind::Axis, 5, 32767, "righttrigger")}},
        {"at 7 press lefty- for 2; at 7 press start",
         {Step(7, 2, Kind::Axis, 1, -32768, "lefty-"), Step(7, 5, Kind::Button, 6, 1, "start")}},
        {"at 3 press leftshoulder", {Step(3, 5, Kind::Button, 9, 1, "leftshoulder")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mText);
        const Sample::PadScript script = Sample::ParsePadScript(c.mText);
        EXPECT_TRUE(script.Valid()) << script.mError;
        EXPECT_EQ(script.mSteps, c.mSteps);
    }
}

TEST(InputPadScript, RefusesABadScriptWhole) {
    struct Case {
        // A std::string because some texts are built at run time, such as the one of 4097 blanks.
        std::string mText;
        const char* mError;
    };
    // Empty steps count in the numbering, so the bad control after "; ;" is in step 3. Frames
    // start at 0 but lengths at 1, a sign is refused even in "+1", and a number too big for 64
    // bits gets the ordinary range error. The 4097 blanks hold no step either, yet the length
    // error is the one reported.
    const Case cases[] = {
        {"", "no steps"},
        {" ; ;", "no steps"},
        {"at 10 press a; at 20 press q", "step 2: unknown control \"q\""},
        {"at 10 press a; ; at 20 press q", "step 3: unknown control \"q\""},
        {"after 10 press a", "step 1: expected \"at\", found \"after\""},
        {"at ten press a", "step 1: the frame \"ten\" is not a number from 0 to 1000000"},
        {"at -1 press a", "step 1: the frame \"-1\" is not a number from 0 to 1000000"},
        {"at +1 press a", "step 1: the frame \"+1\" is not a number from 0 to 1000000"},
        {"at 1000001 press a", "step 1: the frame \"1000001\" is not a number from 0 to 1000000"},
        {"at 99999999999999999999 press a",
         "step 1: the frame \"99999999999999999999\" is not a number from 0 to 1000000"},
        {"at 1 hold a", "step 1: expected \"press\", found \"hold\""},
        {"at 1 press a for 0", "step 1: the length \"0\" is not a number from 1 to 1000000"},
        {"at 1 press a during 3", "step 1: expected \"for\", found \"during\""},
        {"at 1 press a for", "step 1: expected \"at FRAME press CONTROL [for FRAMES]\""},
        {"at 1 press a for 2 3", "step 1: expected \"at FRAME press CONTROL [for FRAMES]\""},
        {"at 1", "step 1: expected \"at FRAME press CONTROL [for FRAMES]\""},
        {"at 1 press leftx", "step 1: unknown control \"leftx\""},
        // What goes into the log is printable and short, whatever the value held.
        {std::string("at 1 press \x1b[2Jbad"), "step 1: unknown control \"?[2jbad\""},
        {"at 1 press " + std::string(40, 'z'), "step 1: unknown control \"zzzzzzzzzzzzzzzzzzzzzzzz...\""},
        {std::string(4097, ' '), "longer than 4096 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mText);
        const Sample::PadScript script = Sample::ParsePadScript(c.mText);
        EXPECT_FALSE(script.Valid());
        EXPECT_EQ(script.mError, c.mError);
        // Holds even where an earlier step was good: in "at 10 press a; at 20 press q" the first
        // step is dropped too.
        EXPECT_TRUE(script.mSteps.empty()) << "nothing of a bad script is played";
    }
}

} // namespace
