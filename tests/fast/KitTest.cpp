/*
 * Exercises the recording renderer directly, with no interpreter involved. Shader id pairs go
 * through DescribeProgram, whose float counts are compared with sums worked out by hand. Draws and
 * uploads depend on state set just before them, the loaded shader or the selected texture, and the
 * results are read back from the renderer's own records.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fast/kit/RecordingRenderingAPI.h"

// The recording renderer is the reference every interpreter test draws
// against: its layout rule and its draw check must be right themselves.
using FastKit::DescribeProgram;
using FastKit::RecordingRenderingAPI;

TEST(RecordingRenderer, FloatsPerVertexFollowTheProgramsInputsTexturesAndOptions) {
    // Colour inputs: a = 1 (first numbered input), b = 0, c = texel 0 (8), d = 0 in cycle 0.
    const uint64_t shade_times_texel0 = (1ull << 0) | (8ull << 8);
    struct Case {
        const char* name;
        uint64_t id0, id1;
        size_t floats;
    };
    // Each sum starts with 4 position floats. A used texture adds 2, plus one per clamped axis; an
    // input takes 3, or 4 with alpha. Inputs count up to the highest number named, so input 5
    // alone costs 5 * 3 and the last row totals 21.
    const Case cases[] = {
        {"position only", 0, 0, 4},
        {"one input, texture 0", shade_times_texel0, 0, 4 + 2 + 3},
        {"with alpha", shade_times_texel0, 1 << 0, 4 + 2 + 4},
        {"fog and grayscale", shade_times_texel0, (1 << 1) | (1 << 7), 4 + 2 + 3 + 4 + 4},
        {"texture 0 clamped on both axes", shade_times_texel0, (1 << 8) | (1 << 9), 4 + 4 + 3},
        {"clamp of an unused texture", shade_times_texel0, (1 << 10), 4 + 2 + 3},
        {"texture 1 alpha in cycle 1, input 5", (11ull << (32 + 16)) | (5ull << 32), 0, 4 + 2 + 5 * 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DescribeProgram(c.id0, c.id1).floatsPerVertex, c.floats) << c.name;
    }
}

TEST(RecordingRenderer, ADrawWhoseFloatsDoNotFitItsProgramIsAFault) {
    RecordingRenderingAPI api;
    std::vector<std::string> faults;
    api.mOnFault = [&](const std::string& what) { faults.push_back(what); };
    api.CreateAndLoadNewShader(1ull | (8ull << 8), 0); // 9 floats per vertex
    std::vector<float> floats(2 * 3 * 9, 0.5f);
    api.DrawTriangles(floats.data(), floats.size(), 2);
    EXPECT_TRUE(faults.empty());
    // One float short of 2 * 3 * 9 = 54, hence the 53 in the fault text.
    api.DrawTriangles(floats.data(), floats.size() - 1, 2);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("53 floats for 2 triangles"), std::string::npos) << faults[0];
    // The draw that faulted is recorded too.
    ASSERT_EQ(api.mDraws.size(), 2u);
    EXPECT_EQ(api.mDraws[0].floats, floats) << "draws keep a copy of their floats";
}

TEST(RecordingRenderer, UploadsKeepACopyOfThePixelsOfTheSelectedTexture) {
    RecordingRenderingAPI api;
    const uint32_t first = api.NewTexture();
    const uint32_t second = api.NewTexture();
    api.SelectTexture(1, second);
    std::vector<uint8_t> pixels(2 * 3 * 4, 7);
    api.UploadTexture(pixels.data(), 2, 3);
    // Clearing the source would show up below if the renderer had kept only the pointer.
    pixels.assign(pixels.size(), 0);
    EXPECT_EQ(api.mTextures[second].pixels, std::vector<uint8_t>(24, 7));
    EXPECT_EQ(api.mTextures[first].uploads, 0);
    api.UploadTexture(pixels.data(), 0, 3);
    EXPECT_EQ(api.mTextures[second].uploads, 1) << "an empty upload uploads nothing";
}
