// Every feature combination's program from the runtime's HLSL template,
// compiled by D3DCompile (glslang's HLSL front end) for both entry points,
// with an input layout the device accepts against the vertex shader's
// signature, and a vertex stride equal to the record the interpreter writes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Dx11Fixture.h"
#include "vorn/utils/HResultException.h"

namespace {

using namespace Dx11Test;
namespace D3D = Platform::D3D11StandIn;

// One program to build and draw. The test ORs options with kNoCustom to get the second id, and
// filtering is set on the API before the program is made. The entries written with three values
// get the three-point default.
struct Setting {
    std::string name;
    uint64_t id0;
    uint64_t options;
    Fast::FilteringMode filtering = Fast::FILTER_THREE_POINT;
};

// Fills codes[cycle][colour or alpha][a, b, c, d] with separate codes for each cycle, where
// OneCycle repeats the first. Each list must hold exactly four codes: the array starts
// uninitialised and std::copy checks no bounds.
uint64_t TwoCycle(std::initializer_list<int32_t> c0, std::initializer_list<int32_t> a0,
                  std::initializer_list<int32_t> c1, std::initializer_list<int32_t> a1) {
    int32_t codes[2][2][4];
    std::copy(c0.begin(), c0.end(), codes[0][0]);
    std::copy(a0.begin(), a0.end(), codes[0][1]);
    std::copy(c1.begin(), c1.end(), codes[1][0]);
    std::copy(a1.begin(), a1.end(), codes[1][1]);
    return ShaderTest::CombinerId(codes);
}

std::vector<Setting> Settings() {
    std::vector<Setting> settings;
    const uint64_t modulate = OneCycle({8, 0, 1, 0}, {8, 0, 1, 0});
    const uint64_t twoTextures = TwoCycle({8, 10, 1, 10}, {8, 0, 11, 0}, {13, 0, 1, 0}, {13, 0, 1, 0});
    // Collects the OR of the bits in kOptionBits while the loop also tries each one alone.
    uint64_t all = 0;
    for (uint64_t bit : ShaderTest::kOptionBits) {
        all |= bit;
        settings.push_back({"option " + std::to_string(bit), modulate, bit});
        settings.push_back({"two textures, option " + std::to_string(bit), twoTextures, Fast::SHADER_OPT_2CYC | bit});
    }
    settings.push_back({"all options", twoTextures, all});
    // Every clamp combination and every mask and blend combination of both textures.
    for (uint64_t bits = 0; bits < 16; bits++) {
        // The four bits land on option bits 8 to 11, and an odd value also sets option bit 0. With
        // bits = 5 this adds 0x501 to the two-cycle flag.
        settings.push_back(
            {"clamps " + std::to_string(bits), twoTextures, Fast::SHADER_OPT_2CYC | (bits << 8) | (bits & 1)});
        // The same scheme on option bits 12 to 15: bits = 5 adds 0x5001.
        settings.push_back(
            {"masks/blends " + std::to_string(bits), twoTextures, Fast::SHADER_OPT_2CYC | (bits << 12) | (bits & 1)});
    }
    // One to seven inputs, with and without alpha, fog and grayscale.
    for (int32_t n = 1; n <= 7; n++) {
        for (uint64_t alpha = 0; alpha < 2; alpha++) {
            // The two option sets alternate, so alpha and fog come together and grayscale comes
            // without them. That makes 7 x 2 = 14 settings.
            settings.push_back({"inputs " + std::to_string(n) + " alpha " + std::to_string(alpha),
                                OneCycle({n, 0, 8, 1}, {n, 0, 0, 1}),
                                alpha ? Fast::SHADER_OPT_ALPHA | Fast::SHADER_OPT_FOG : Fast::SHADER_OPT_GRAYSCALE});
        }
    }
    for (Fast::FilteringMode mode : {Fast::FILTER_THREE_POINT, Fast::FILTER_LINEAR, Fast::FILTER_NONE}) {
        settings.push_back({"filter " + std::to_string(mode), twoTextures, Fast::SHADER_OPT_2CYC, mode});
    }
    // The fixed seed gives the same 24 settings on each run, so a failure can be repeated by its
    // name. Braced initialisers run left to right, so id0 takes the first number and the options
    // the next, cut to bits 0 to 16.
    std::mt19937_64 random(29);
    for (int i = 0; i < 24; i++) {
        settings.push_back(
            {"random " + std::to_string(i), random(), random() & 0x1FFFF, static_cast<Fast::FilteringMode>(i % 3)});
    }
    return settings;
}

class ProgramsDX11 : public Dx11Fixture {};

// One device and one API serve the whole list, so programs pile up in the cache. Some settings
// share both ids: "clamps 0", "masks/blends 0" and the three filter settings are all twoTextures
// with only the two-cycle flag. The lookup must then return the program just built.
TEST_F(ProgramsDX11, EveryFeatureCombinationCompilesWithAnAcceptedLayout) {
    Start();
    Framebuffer(8, 8);
    for (const Setting& s : Settings()) {
        SCOPED_TRACE(s.name);
        mApi->SetTextureFilter(s.filtering);
        const uint64_t id1 = kNoCustom | s.options;
        const Fast::CCFeatures features = ShaderTest::FeaturesFrom(s.id0, id1);
        // Call counts add up over the test, so the check needs the count from just before this
        // program.
        const int layouts = D3D::Calls("CreateInputLayout");
        Fast::ShaderProgram* program = nullptr;
        try {
            program = mApi->CreateAndLoadNewShader(s.id0, id1);
        } catch (const std::exception& e) {
            // A setting that does not compile is reported under its trace name, and the loop goes
            // on with the others.
            ADD_FAILURE() << e.what();
            continue;
        }
        ASSERT_EQ(D3D::Calls("CreateInputLayout"), layouts + 1);
        EXPECT_EQ(mApi->LookupShader(s.id0, id1), program);
        uint8_t inputs = 0;
        bool used[2] = {};
        mApi->ShaderGetInfo(program, &inputs, used);
        EXPECT_EQ(inputs, features.num_inputs);
        EXPECT_EQ(used[0], features.used_textures[0]);
        EXPECT_EQ(used[1], features.used_textures[1]);

        const size_t floats = ShaderTest::RecordFloats(features);
        DrawNumbered(floats);
        const D3D::DrawRecord draw = D3D::Draws().back();
        EXPECT_EQ(draw.stride, floats * 4) << "the stride is the interpreter's record";
        // Adds up the floats the layout describes. A format not listed counts as one float, so
        // elements of four, two and one floats give 7, to match a stride of 28 bytes.
        size_t layoutFloats = 0;
        for (const auto& [name, element] : D3D::LayoutElements(draw.inputLayout)) {
            layoutFloats += element.Format == Platform::DXGI_FORMAT_R32G32B32A32_FLOAT ? 4
                            : element.Format == Platform::DXGI_FORMAT_R32G32B32_FLOAT  ? 3
                            : element.Format == Platform::DXGI_FORMAT_R32G32_FLOAT     ? 2
                                                                                       : 1;
        }
        EXPECT_EQ(layoutFloats, floats);
        const auto blend = D3D::BlendDesc(draw.blendState).RenderTarget[0];
        EXPECT_EQ(blend.BlendEnable != 0, features.opt_alpha);
        EXPECT_EQ(blend.RenderTargetWriteMask, Platform::D3D11_COLOR_WRITE_ENABLE_ALL);
        // Colour blends by source alpha, while the target's own alpha is kept: source x 0 +
        // destination x 1.
        if (features.opt_alpha) {
            EXPECT_EQ(blend.SrcBlend, Platform::D3D11_BLEND_SRC_ALPHA);
            EXPECT_EQ(blend.DestBlend, Platform::D3D11_BLEND_INV_SRC_ALPHA);
            EXPECT_EQ(blend.SrcBlendAlpha, Platform::D3D11_BLEND_ZERO);
            EXPECT_EQ(blend.DestBlendAlpha, Platform::D3D11_BLEND_ONE);
        }
    }
}

// A compile failure shows the compiler's text and throws with the fixed text.
TEST_F(ProgramsDX11, ACompileFailureThrowsTheCompilersResult) {
    Start();
    // Armed after Start, so that the failure hits this program's first compile and not work done
    // by Init. The expected text names the vertex shader, so that one is compiled first.
    D3D::FailNextCall("D3DCompile", Platform::E_FAIL);
    try {
        // Both ways out of the try block must end the capture, since gtest allows only one stderr
        // capture at a time.
        testing::internal::CaptureStderr();
        Program(OneCycle({0, 0, 0, 1}, {0, 0, 0, 1}));
        testing::internal::GetCapturedStderr();
        ADD_FAILURE() << "no exception";
    } catch (const Vorn::HResultException& e) {
        const std::string text = testing::internal::GetCapturedStderr();
        EXPECT_STREQ(e.what(), "Vertex shader compilation failed HRESULT failure: 0x80004005");
        EXPECT_NE(text.find("Error"), std::string::npos) << text;
    }
}

} // namespace
