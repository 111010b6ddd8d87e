// The sample engines' scenes in the real tolvane under Xvfb: each engine
// alone, its last frame's screenshot checked region by region against what
// the scene draws (banner, S2DEX backdrop, the lit and fogged 3D part, the
// crate through the custom shader, the monitor's copy of the frame, the
// player), a second run with the player moved, and the runtime log of both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/PrivateXvfb.h"

// Last: it brings Xlib, whose macros have common names.
#include "samples/SampleRunKit.h"

namespace {

// What an engine's scene is drawn from (its description and its archive's
// pictures): the banner's colours, and the 16-bit RGBA accent of the crate's
// middle.
struct SceneEngine {
    const char* mKey;
    const char* mLogName;
    Rgb mBackground, mForeground;
    Rgb mBackdrop, mBackdropLine;
    Rgb mAccent; // the crate picture's middle colour, as written
};

const SceneEngine kKelv = {"kelv",        "Kelvmoor",        kKelvBackground,   kKelvForeground,
                           kKelvBackdrop, kKelvBackdropLine, {0xF0, 0xF8, 0xFF}};
const SceneEngine kDorr = {"dorr",        "Dorrmoor",        kDorrBackground,   kDorrForeground,
                           kDorrBackdrop, kDorrBackdropLine, {0xFF, 0xF0, 0xD0}};

// The scene's 3D constants: the camera at (0, 20, 400) looking down -z with
// a 45-degree field of view, depth from 100 to 1000; fog from 800 to 1000 of
// the runtime's depth scale; an ambient light of 0x50 and a directional one
// of 0xC0 towards (-40, 60, 80).
constexpr double kNear = 100, kFar = 1000;
constexpr double kFogMultiplier = 128000.0 / (1000 - 800), kFogOffset = (500.0 - 800) * 256 / (1000 - 800);
constexpr int kAmbient = 0x50, kLight = 0xC0;

// The shade of a face turned to the camera (normal (0, 0, 127)): the
// ambient light plus the light times the cosine to its direction, cut to
// a whole number as the vertex stage does.
int FacingShade() {
    const double cosine = 80.0 / std::sqrt(40.0 * 40 + 60 * 60 + 80 * 80);
    return std::min(255, static_cast<int>(kAmbient + kLight * cosine));
}

// The fog factor (0 to 255) at `distance` in front of the camera: the
// perspective depth z / w times the multiplier plus the offset, clamped.
int FogFactor(double distance) {
    const double zOverW = (kFar + kNear) / (kFar - kNear) - 2 * kFar * kNear / ((kFar - kNear) * distance);
    return static_cast<int>(std::clamp(zOverW * kFogMultiplier + kFogOffset, 0.0, 255.0));
}

// A texel colour lit by `shade` (texel x shade / 255), then mixed towards the
// fog colour by the factor.
Rgb LitAndFogged(const Rgb& texel, int shade, int fog, const Rgb& fogColour) {
    const auto channel = [&](int t, int f) {
        const double lit = t * shade / 255.0;
        return static_cast<int>(std::lround(lit + (f - lit) * fog / 255.0));
    };
    return {channel(texel.r, fogColour.r), channel(texel.g, fogColour.g), channel(texel.b, fogColour.b)};
}

// A colour stored in 16-bit RGBA: five bits a channel, widened by v x 255 / 31.
Rgb Rgba16(const Rgb& c) {
    return {(c.r >> 3) * 255 / 31, (c.g >> 3) * 255 / 31, (c.b >> 3) * 255 / 31};
}

bool Near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// A screenshot read in the scene's 320 x 240 coordinates.
class Shot {
public:
    explicit Shot(const std::string& path) : mBitmap(path) {}
    bool Valid() const { return mBitmap.Valid(); }
    Rgb At(double x, double y) const {
        return mBitmap.At(static_cast<int>(x * mBitmap.Width() / 320), static_cast<int>(y * mBitmap.Height() / 240));
    }
    const Bitmap& Pixels() const { return mBitmap; }

private:
    Bitmap mBitmap;
};

// Runs one engine alone until its last frame's screenshot, with the player
// at `pose` ("x,z,heading") when one is given.
struct SceneShot {
    SampleRun mRun;
    std::string mShot;
    std::string mRuntimeLog;
};

SceneShot RunScene(const SampleStage& stage, const std::string& display, const SceneEngine& engine,
                   const std::string& pose) {
    std::map<std::string, std::string> env = {{"DISPLAY", display}};
    if (!pose.empty()) {
        env["TOLVANE_SAMPLE_PLAYER"] = pose;
    }
    // Each run shoots into a folder of its own: a shot never replaces an
    // earlier one.
    static int runs = 0;
    const std::string shots = "shots-" + std::to_string(++runs);
    SceneShot result;
    result.mRun =
        stage.Run({"--only", engine.mKey, "--muted", "--shots", shots, "--quit-after", "3"}, env, 120, {"DISPLAY"});
    result.mShot = stage.Path(shots + "/quit.bmp");
    result.mRuntimeLog = ReadFileBytes(stage.Path(std::string("logs/") + engine.mLogName + ".log"));
    return result;
}

// Lines of the runtime log at error level or worse, and warnings other than
// the missing controller database of a machine without one.
std::vector<std::string> Complaints(const std::string& log) {
    std::vector<std::string> found;
    std::stringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const bool bad =
            line.find("[error]") != std::string::npos || line.find("[critical]") != std::string::npos ||
            (line.find("[warning]") != std::string::npos && line.find("gamecontrollerdb.txt") == std::string::npos);
        if (bad) {
            found.push_back(line);
        }
    }
    return found;
}

void CheckScene(const SceneEngine& engine) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    const SceneShot rest = RunScene(stage, server.DisplayName(), engine, "");
    ASSERT_FALSE(rest.mRun.mTimedOut) << rest.mRun.mOutput;
    ASSERT_EQ(rest.mRun.mExitCode, 0) << rest.mRun.mOutput;
    EXPECT_EQ(Complaints(rest.mRuntimeLog), std::vector<std::string>{}) << rest.mRuntimeLog;
    EXPECT_TRUE(rest.mRun.Matching("warning: |ERROR: ").empty()) << rest.mRun.Log();

    const Shot shot(rest.mShot);
    ASSERT_TRUE(shot.Valid()) << rest.mShot;
    // The banner, as the host's and the switch tests see it.
    ExpectEngineShown(rest.mShot, engine.mBackground, engine.mForeground);

    // The S2DEX backdrop: its background away from the 3D part, its side
    // bars (8 pixels) and its horizon line (rows 168 to 175) in the foreground.
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{20, 100}, {300, 100}, {290, 200}, {40, 60}}) {
        EXPECT_EQ(shot.At(x, y), engine.mBackdrop) << engine.mKey << " backdrop at " << x << "," << y;
    }
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{3, 100}, {316, 200}, {300, 172}, {20, 171}}) {
        EXPECT_EQ(shot.At(x, y), engine.mBackdropLine) << engine.mKey << " backdrop line at " << x << "," << y;
    }

    // The lit and fogged panel at the back (centre 550 units away): its
    // 8-bit intensity 0xF0, lit by the facing shade, fogged towards the
    // background. The tolerance covers the renderer's 8-bit steps and the
    // matrices' fixed point.
    constexpr int kTolerance = 6;
    const int shade = FacingShade();
    const Rgb panel = LitAndFogged({0xF0, 0xF0, 0xF0}, shade, FogFactor(550), engine.mBackground);
    EXPECT_TRUE(Near(shot.At(160, 94), panel, kTolerance))
        << engine.mKey << " panel " << shot.At(160, 94) << ", expected " << panel;

    // The crate through the custom shader: the negative of its lit and
    // fogged front face (375 units away), whose middle is the accent colour.
    const Rgb face = LitAndFogged(Rgba16(engine.mAccent), shade, FogFactor(375), engine.mBackground);
    const Rgb negative = {255 - face.r, 255 - face.g, 255 - face.b};
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{241, 135.5}, {239.5, 134}, {242.5, 137}}) {
        EXPECT_TRUE(Near(shot.At(x, y), negative, kTolerance))
            << engine.mKey << " crate at " << x << "," << y << ": " << shot.At(x, y) << ", expected " << negative;
    }

    // The player at rest, its front face below the visor (328 units away,
    // no fog there): the foreground lit by the facing shade.
    const Rgb player = LitAndFogged(engine.mForeground, shade, FogFactor(328), engine.mBackground);
    EXPECT_EQ(FogFactor(328), 0);
    EXPECT_TRUE(Near(shot.At(160, 199), player, kTolerance))
        << engine.mKey << " player " << shot.At(160, 199) << ", expected " << player;

    // The monitor (64 x 48 from (8, 176)) shows the frame a fifth of its size:
    // its pixel at (8 + x / 5, 176 + y / 5) is the frame's at (x, y), for
    // points inside areas wider than the five pixels one monitor pixel spans.
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{
             {20, 20}, {60, 20}, {180, 12}, {160, 94}, {180, 97}, {30, 100}, {300, 150}, {3, 200}, {290, 171}}) {
        const Rgb source = shot.At(x, y);
        const Rgb shown = shot.At(8 + x / 5, 176 + y / 5);
        EXPECT_TRUE(Near(shown, source, 2))
            << engine.mKey << " monitor shows " << shown << " for the frame's " << source << " at " << x << "," << y;
    }

    // Moved right (to 0.8 of the way), the player leaves its place: the
    // frame changes there and right of it, and nowhere outside the play
    // area (x 40 to 290, y 140 to 233); the progress band below may differ.
    const SceneShot moved = RunScene(stage, server.DisplayName(), engine, "0.8,0,0");
    ASSERT_FALSE(moved.mRun.mTimedOut) << moved.mRun.mOutput;
    ASSERT_EQ(moved.mRun.mExitCode, 0) << moved.mRun.mOutput;
    const Shot after(moved.mShot);
    ASSERT_TRUE(after.Valid()) << moved.mShot;
    const Bitmap& a = shot.Pixels();
    const Bitmap& b = after.Pixels();
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    int changedOutside = 0, changedRight = 0;
    const double sx = a.Width() / 320.0, sy = a.Height() / 240.0;
    for (int y = 0; y < static_cast<int>(234 * sy); y++) {
        for (int x = 0; x < a.Width(); x++) {
            if (a.At(x, y) == b.At(x, y)) {
                continue;
            }
            const bool inPlayArea = x >= 40 * sx && x < 290 * sx && y >= 140 * sy;
            changedOutside += inPlayArea ? 0 : 1;
            changedRight += inPlayArea && x > 175 * sx ? 1 : 0;
        }
    }
    EXPECT_EQ(changedOutside, 0) << engine.mKey;
    EXPECT_GT(changedRight, 100) << engine.mKey;
    EXPECT_FALSE(Near(after.At(160, 199), player, kTolerance)) << engine.mKey << " the player did not leave";
    const double movedX = 160 + 0.8 * 110 * 289.7 / 328;
    EXPECT_TRUE(Near(after.At(movedX, 199), player, kTolerance))
        << engine.mKey << " no player at " << movedX << ": " << after.At(movedX, 199);
    EXPECT_EQ(Complaints(moved.mRuntimeLog), std::vector<std::string>{}) << moved.mRuntimeLog;
}

// Kelv's 3D objects are F3DEX2 lists of its archive.
TEST(SceneRun, KelvDrawsItsSceneThroughF3dex2) {
    CheckScene(kKelv);
}

// Dorr's are F3D commands of its own memory: the same picture in its colours.
TEST(SceneRun, DorrDrawsItsSceneThroughF3d) {
    CheckScene(kDorr);
}

// On the Direct3D 11 renderer (stand-ins here, compiling HLSL through the
// same path as on Windows) the custom shader needs its HLSL template: a
// missing or broken one ends the process.
TEST(SceneRun, DirectXRendererBuildsTheCustomShader) {
    PrivateXServer server("1024x768x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    WriteFileBytes(stage.Path("kelvmoor.json"), R"({"Window": {"Backend": {"Id": 1, "Name": "DirectX 11"}}})");
    const SampleRun run = stage.Run({"--only", "kelv", "--muted", "--quit-after", "3"},
                                    {{"DISPLAY", server.DisplayName()}}, 120, {"DISPLAY"});
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
    EXPECT_EQ(run.Matching("^kelv: Kelvmoor shutting down after ").size(), 1u) << run.Log();
    EXPECT_EQ(ReadJson(stage.Path("kelvmoor.json"))["Window"]["Backend"]["Id"], 1);
    const std::string log = ReadFileBytes(stage.Path("logs/Kelvmoor.log"));
    EXPECT_EQ(Complaints(log), std::vector<std::string>{}) << log;
}

// An archive whose vertex entries hold one vertex each, where the objects
// draw 4 and 24: dorr's own commands would load the table's counts straight
// from the entries' memory, so dorr refuses the short entries with one
// line and draws without them; kelv's lists load them through the runtime.
// Neither reads past an entry (the sanitized build would end the run).
TEST(SceneRun, VertexEntriesShorterThanTheirObjectsAreNotReadPast) {
    PrivateXServer server("640x480x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    for (const SceneEngine& engine : {kDorr, kKelv}) {
        SampleStage stage;
        const std::string archive = stage.Path(std::string(engine.mKey) + ".k2a");
        int exitCode = -1;
        RunPython("import os, zipfile\n"
                  "path = '" +
                      archive +
                      "'\n"
                      "vertex = b'<Vertex Version=\"0\"><Vtx X=\"1\" Y=\"2\" Z=\"3\" A=\"255\"/></Vertex>'\n"
                      "with zipfile.ZipFile(path) as old:\n"
                      "    entries = [(i.filename, old.read(i.filename)) for i in old.infolist()]\n"
                      "with zipfile.ZipFile(path + '.new', 'w', zipfile.ZIP_DEFLATED) as new:\n"
                      "    for name, data in entries:\n"
                      "        new.writestr(name, vertex if name.endswith('-vertices') else data)\n"
                      "os.replace(path + '.new', path)\n",
                  &exitCode);
        ASSERT_EQ(exitCode, 0) << archive;
        const SampleRun run = stage.Run({"--only", engine.mKey, "--muted", "--quit-after", "3"},
                                        {{"DISPLAY", server.DisplayName()}}, 120, {"DISPLAY"});
        ASSERT_FALSE(run.mTimedOut) << run.mOutput;
        EXPECT_EQ(run.mExitCode, 0) << engine.mKey << "\n" << run.mOutput;
        EXPECT_EQ(run.mOutput.find("Sanitizer"), std::string::npos) << engine.mKey << "\n" << run.mOutput;
        const std::vector<std::string> refused = run.Matching("the scene draws without what it misses");
        if (std::string(engine.mKey) == "dorr") {
            ASSERT_EQ(refused.size(), 1u) << run.Log();
            EXPECT_NE(refused[0].find("dorr/scene/cube-vertices (1 of its 24 vertices)"), std::string::npos)
                << refused[0];
            EXPECT_NE(refused[0].find("dorr/scene/floor-vertices (1 of its 4 vertices)"), std::string::npos)
                << refused[0];
        } else {
            EXPECT_EQ(refused.size(), 0u) << run.Log();
        }
    }
}

} // namespace
