#pragma once

#include <string>

// The parsed command line; copied into Host and never changed afterwards.
struct HostOptions {
    std::string mEngine = "kelv"; // --engine, --only: the engine loaded first and active at start
    std::string mOnly;            // --only: load just this engine
    bool mMuted = false;          // --muted
    std::string mShots;           // --shots: folder for screenshots; none without it
    double mQuitAfter = 0;        // --quit-after, seconds; 0 is off
    int mSwitchTest = 0;          // --switch-test; 0 is off
    double mSwitchSeconds = 0.75; // --switch-seconds
    int mTransferTest = 0;        // --transfer-test; 0 is off
    double mSettle = 10.0;        // --settle, seconds
    std::string mRecord;          // --record: video file
    std::string mFfmpeg;          // --ffmpeg: encoder program
    bool mDebugSwitch = false;    // --debug-switch: Ctrl+F12 switches engines
    std::string mMissingValue;    // the first option given without its value; empty when none
    std::string mBadValue;        // the first option given a value it cannot take; empty when none
};

// Reads the arguments after the program's own. Names match exactly; an option
// that takes a value takes the next argument, unless that starts with "--"
// (an option; a file so named is given as ./--name); one that is the last
// argument, or is followed by an option, has none: it is said in one line and
// named in mMissingValue. A value that is empty, or that is not wholly a
// number the option takes (ReadCount, ReadSeconds), would drop what was asked
// for: each is said in one line and the first named in mBadValue. Later
// options overwrite earlier ones; anything else is logged and skipped.
HostOptions ParseOptions(int argc, char** argv);

// Ends the process with kExitBadArguments when the command line was wrong
// (mMissingValue, mBadValue), before anything of the run starts.
void ExitOnBadArguments(const HostOptions& options);

// The value of a count option (--switch-test, --transfer-test): the whole
// text, white space around it aside, a decimal integer from 0 to INT_MAX.
// False, leaving `count` as it was, otherwise.
bool ReadCount(const std::string& text, int& count);

// The value of a seconds option (--quit-after, --switch-seconds, --settle):
// the whole text, white space around it aside, a decimal number as
// ParseLeadingDouble reads one, finite and not negative. False, leaving
// `seconds` as it was, otherwise.
bool ReadSeconds(const std::string& text, double& seconds);

// The longest leading decimal integer of the text (white space, an optional
// sign, digits), clamped to the int range; 0 when there is none.
int ParseLeadingInt(const std::string& text);

// The longest leading decimal number of the text (white space, an optional
// sign, digits with an optional fraction, an optional exponent); 0 when there
// is none. Hexadecimal, "inf" and "nan" are not numbers here.
double ParseLeadingDouble(const std::string& text);
