/*
 * Turns the text of a pad script into a list of PadStep records, or into one error that names the
 * faulty step. ParsePadScript() cuts the text at each ';', lowers its case and splits it into
 * words, and ReadStep() checks those words in order and fills one step. Control names are looked
 * up in a fixed table that supplies the SDL number and the axis value. The first error ends the
 * parse and drops the steps already read.
 */
#include "PadScript.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace Sample {

namespace {

constexpr uint32_t kDefaultPressFrames = 5;
// About three hours at 60 frames a second: enough for any test, and far from
// overflowing the end frame.
constexpr uint32_t kMaxFrame = 1'000'000;
constexpr size_t kMaxScriptLength = 4096;
constexpr int16_t kAxisMax = 32767;
constexpr int16_t kAxisMin = -32768;

// One row of the name table. mIndex is a button number or an axis number depending on mKind, so
// the two ranges overlap: "a" and "leftx+" are both 0.
struct Control {
    const char* mName;
    PadStep::Kind mKind;
    int32_t mIndex;
    int16_t mValue;
};

// Numbered as SDL_GameControllerButton and SDL_GameControllerAxis.
constexpr Control kControls[] = {
    {"a", PadStep::Kind::Button, 0, 1},
    {"b", PadStep::Kind::Button, 1, 1},
    {"x", PadStep::Kind::Button, 2, 1},
    {"y", PadStep::Kind::Button, 3, 1},
    {"back", PadStep::Kind::Button, 4, 1},
    {"guide", PadStep::Kind::Button, 5, 1},
    {"start", PadStep::Kind::Button, 6, 1},
    {"leftstick", PadStep::Kind::Button, 7, 1},
    {"rightstick", PadStep::Kind::Button, 8, 1},
    {"leftshoulder", PadStep::Kind::Button, 9, 1},
    {"rightshoulder", PadStep::Kind::Button, 10, 1},
    {"dpup", PadStep::Kind::Button, 11, 1},
    {"dpdown", PadStep::Kind::Button, 12, 1},
    {"dpleft", PadStep::Kind::Button, 13, 1},
    {"dpright", PadStep::Kind::Button, 14, 1},
    {"leftx-", PadStep::Kind::Axis, 0, kAxisMin},
    {"leftx+", PadStep::Kind::Axis, 0, kAxisMax},
    {"lefty-", PadStep::Kind::Axis, 1, kAxisMin},
    {"lefty+", PadStep::Kind::Axis, 1, kAxisMax},
    {"rightx-", PadStep::Kind::Axis, 2, kAxisMin},
    {"rightx+", PadStep::Kind::Axis, 2, kAxisMax},
    {"righty-", PadStep::Kind::Axis, 3, kAxisMin},
    {"righty+", PadStep::Kind::Axis, 3, kAxisMax},
    {"lefttrigger", PadStep::Kind::Axis, 4, kAxisMax},
    {"righttrigger", PadStep::Kind::Axis, 5, kAxisMax},
};

// A word of the script as an error line shows it: quoted, at most 24
// characters, anything unprintable as '?', so a stray byte cannot garble the log.
std::string Quote(const std::string& word) {
    // A word of exactly 24 characters is shown whole; one of 30 is cut to its first 24 and
    // followed by "...".
    constexpr size_t kShown = 24;
    std::string shown = word.substr(0, kShown);
    for (char& c : shown) {
        if (std::isprint(static_cast<unsigned char>(c)) == 0) {
            c = '?';
        }
    }
    return "\"" + shown + (word.size() > kShown ? "...\"" : "\"");
}

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 would be where char is signed.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A whole decimal number within 0 to kMaxFrame; no sign, no blanks.
bool ReadCount(const std::string& word, uint32_t& value) {
    // Seven digits are enough for 1000000 and keep the parsed number at 9999999 or less, so
    // strtoul can't overflow. Leading zeros count towards the length: "0000060" reads as 60,
    // "00000060" is refused. On failure `value` stays as it was.
    if (word.empty() || word.size() > 7 ||
        !std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return false;
    }
    const unsigned long parsed = std::strtoul(word.c_str(), nullptr, 10);
    if (parsed > kMaxFrame) {
        return false;
    }
    value = static_cast<uint32_t>(parsed);
    return true;
}

// One step's words; an error text, or empty with `step` filled.
std::string ReadStep(const std::vector<std::string>& words, PadStep& step) {
    // This check comes first because the ones below index words[3], and words[5] when there are
    // six, without testing the size again.
    if (words.size() != 4 && words.size() != 6) {
        return "expected \"at FRAME press CONTROL [for FRAMES]\"";
    }
    if (words[0] != "at") {
        return "expected \"at\", found " + Quote(words[0]);
    }
    if (!ReadCount(words[1], step.mFrame)) {
        return "the frame " + Quote(words[1]) + " is not a number from 0 to 1000000";
    }
    if (words[2] != "press") {
        return "expected \"press\", found " + Quote(words[2]);
    }
    // The whole name has to match, so "leftx" without its sign is an unknown control.
    const auto control =
        std::find_if(std::begin(kControls), std::end(kControls), [&](const Control& c) { return words[3] == c.mName; });
    if (control == std::end(kControls)) {
        return "unknown control " + Quote(words[3]);
    }
    step.mKind = control->mKind;
    step.mIndex = control->mIndex;
    step.mValue = control->mValue;
    step.mControl = control->mName;
    step.mFrames = kDefaultPressFrames;
    if (words.size() == 6) {
        if (words[4] != "for") {
            return "expected \"for\", found " + Quote(words[4]);
        }
        // A length of 0 would put start and end in the same frame. PadHook::Step() applies
        // releases before presses, so the control would go down after its own release and stay
        // down.
        if (!ReadCount(words[5], step.mFrames) || step.mFrames == 0) {
            return "the length " + Quote(words[5]) + " is not a number from 1 to 1000000";
        }
    }
    return {};
}

} // namespace

PadScript ParsePadScript(const std::string& text) {
    PadScript script;
    if (text.size() > kMaxScriptLength) {
        script.mError = "longer than " + std::to_string(kMaxScriptLength) + " characters";
        return script;
    }
    std::stringstream steps(text);
    std::string stepText;
    int number = 0;
    while (std::getline(steps, stepText, ';')) {
        // Blank steps are counted too, so the number matches the position in the text: in "at 1
        // press a;;at x press b" the error names step 3.
        number++;
        std::vector<std::string> words;
        // Lowering the whole step makes the keywords case-blind as well as the control names;
        // error lines therefore quote words in lower case.
        std::stringstream wordStream(Lower(stepText));
        for (std::string word; wordStream >> word;) {
            words.push_back(word);
        }
        // Blank steps (a trailing ';', or two in a row) say nothing.
        if (words.empty()) {
            continue;
        }
        PadStep step;
        if (const std::string error = ReadStep(words, step); !error.empty()) {
            // Drops the good steps before the faulty one, so an invalid script never carries part
            // of its presses.
            script.mSteps.clear();
            script.mError = "step " + std::to_string(number) + ": " + error;
            return script;
        }
        script.mSteps.push_back(step);
    }
    // Text with nothing but blanks and ';' gets here without an error. Making it one means that a
    // valid script has at least one step.
    if (script.mSteps.empty()) {
        script.mError = "no steps";
    }
    return script;
}

} // namespace Sample
