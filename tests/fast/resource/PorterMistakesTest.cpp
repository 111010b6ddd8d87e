// What a port's usual mistakes in its resources say: each one line in the
// log naming what is wrong (the list, the element, the attribute or path),
// and no byte of a type code or of content text raw in any line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/ContextFixture.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "vorn/fast/resource/DisplayListXML.h"
#include "vorn/fast/resource/Vertex.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/utils/LogText.h"
#include "SampleResourceTypes.h"

namespace {

// The lines that hold every one of the words.
size_t LinesWith(const std::vector<std::string>& lines, const std::vector<std::string>& words) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return std::all_of(words.begin(), words.end(),
                           [&](const std::string& word) { return line.find(word) != std::string::npos; });
    }));
}

bool HasControlByte(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// A binary resource: the 64-byte header with the type code, then a body.
std::string BinaryResource(uint32_t type, const std::string& body) {
    std::string bytes(64, '\0');
    for (int i = 0; i < 4; i++) {
        bytes[4 + i] = static_cast<char>(type >> (8 * i));
    }
    return bytes + body;
}

} // namespace

TEST(LogText, ContentTextAndTypeCodesArePrintable) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case texts[] = {
        {"kelv/scene/panel", "kelv/scene/panel"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\there\n", "tab\\x09here\\x0A"},
        {"\x7F\xC3\xA9", "\\x7F\\xC3\\xA9"},
        {std::string(Vorn::kMaxLogTextBytes + 1, 'x'), std::string(Vorn::kMaxLogTextBytes, 'x') + "..."},
    };
    for (const Case& c : texts) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(Vorn::LogText(std::string_view(c.in)), c.out);
    }
    EXPECT_EQ(Vorn::LogText(static_cast<const char*>(nullptr)), "(null)");
    const std::string unterminated(Vorn::kMaxLogTextBytes + 1, 'y'); // no zero byte within the bound is read past
    EXPECT_EQ(Vorn::LogText(unterminated.c_str()), std::string(Vorn::kMaxLogTextBytes, 'y') + "...");

    EXPECT_EQ(Vorn::TypeCodeText(0x4D50444C), "MPDL");
    EXPECT_EQ(Vorn::TypeCodeText(0), "0x00000000");
    EXPECT_EQ(Vorn::TypeCodeText(0x4D50440A), "0x4D50440A");
    EXPECT_EQ(Vorn::TypeCodeText(0xC34D5044), "0xC34D5044");
}

namespace {

std::string List(const std::string& elements, const std::string& root = "DisplayList") {
    return "<" + root + " Version=\"0\">" + elements + "<EndDisplayList/></" + root + ">";
}

// One mistake a list (or none), and the words of the one line that names it.
struct Mistake {
    const char* path;
    std::string bytes;
    std::vector<std::string> words; // empty: no line at all
    bool loads = true;
};

const std::vector<Mistake>& Mistakes() {
    static const std::vector<Mistake> mistakes = {
        {"port/widht",
         List(R"(<SetTextureImage Path="port/tex" Format="G_IM_FMT_RGBA" Size="G_IM_SIZ_16b" Widht="32"/>)"
              R"(<SetTextureImage Path="port/tex" Format="G_IM_FMT_RGBA" Size="G_IM_SIZ_16b" Widht="32"/>)"),
         {"port/widht", "SetTextureImage", "Widht"}},
        {"port/cull",
         List(R"(<CullDisplayList Start="0" End="3" Ende="4"/>)"),
         {"port/cull", "CullDisplayList", "Ende"}},
        // Names that add nothing, as the samples write them, are read.
        {"port/known",
         List(R"(<LoadTextureBlock Path="port/tex" Format="0" Size="2" Width="4" Height="4" CMS_TXWrap="1")"
              R"( CMT_TXWrap="1" CMS_TXNoMirror="1" CMT_TXNoMirror="1" CMS_TXClamp="1" MaskS="2"/>)"
              R"(<SetOtherMode Cmd="G_SETOTHERMODE_H" Sft="4" Length="2" G_AD_PATTERN="1" G_TF_BILERP="1"/>)"
              R"(<SetCycleType G_CYC_1CYCLE="1"/><PipelineMode G_PM_NPRIMITIVE="1"/>)"
              R"(<SetGeometryMode G_ZBUFFER="1" G_SHADE="1"/><PopMatrix Param="G_MTX_MODELVIEW"/>)"
              R"(<LoadVertices Path="port/vtx" Count="1"/>)"),
         {}},
        {"port/no-vertices",
         List(R"(<LoadVertices Path="port/vtx-gone" Count="3"/>)"),
         {"port/no-vertices", "LoadVertices", "Path", "port/vtx-gone"}},
        {"port/no-call",
         List(R"(<CallDisplayList Path="port/dl-gone"/>)"),
         {"port/no-call", "CallDisplayList", "Path", "port/dl-gone"}},
        {"port/no-jump",
         List(R"(<JumpToDisplayList Path="port/jump-gone"/>)"),
         {"port/no-jump", "JumpToDisplayList", "Path", "port/jump-gone"}},
        {"port/no-matrix",
         List(R"(<Matrix Path="port/mtx-gone" Param="G_MTX_LOAD"/>)"),
         {"port/no-matrix", "Matrix", "Path", "port/mtx-gone"}},
        {"port/unknown", List("<Bogus/>"), {"Unknown node Bogus in port/unknown"}},
        {"port/no-shader", List("<PushShader/>"), {"PushShader is missing its Shader attribute in port/no-shader"}},
        {"port/vertex-x",
         R"(<Vertex Version="0"><Vtx x="1" Y="2" Z="3"/><Vtx x="4" Y="5" Z="6"/></Vertex>)",
         {"port/vertex-x", "Vtx", "attribute x"}},
        // The root names the type: misspelt, no factory takes the file.
        {"port/root", List("", "Displaylist"), {"port/root", "<Displaylist>"}, false},
        // A file name with a control byte is named with the byte escaped.
        {"port/odd\x01name", List("", "Displaylist"), {"port/odd\\x01name", "<Displaylist>"}, false},
    };
    return mistakes;
}

} // namespace

// A folder archive of one port's lists and vertices, with the readers
// registered as a port registers them.
class PorterMistakes : public ContextFixture {
protected:
    void SetUp() override {
        const auto data = mFolder.Path() / "data";
        std::filesystem::create_directories(data / "port");
        WriteFileBytes(data / "version", std::string(5, '\0')); // little-endian, game version 0
        WriteFileBytes(data / "port/vtx", R"(<Vertex Version="0"><Vtx X="1" Y="2" Z="3" S="0" T="0"/></Vertex>)");
        WriteFileBytes(data / "port/tex", BinaryResource(SampleResourceTypes::kTexture, std::string(16, '\0')));
        for (const Mistake& m : Mistakes()) {
            WriteFileBytes(data / m.path, m.bytes);
        }
        WriteFileBytes(data / "port/type-zeros", BinaryResource(0x00004C44, "body"));
        WriteFileBytes(data / "port/type-text", BinaryResource(0x5A5A5A5A, "body"));
        mContext = MakeSettingsContext("mistakes", "mistakes.json");
        ASSERT_TRUE(mContext->InitResourceManager({data.string()}, {}, 0, false));
        auto loader = mContext->GetResourceManager()->GetResourceLoader();
        ASSERT_TRUE(loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryXMLDisplayListV0>(), 1,
                                                    "DisplayList", SampleResourceTypes::kXmlDisplayList, 0));
        ASSERT_TRUE(loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryXMLVertexV0>(), 1, "Vertex",
                                                    SampleResourceTypes::kVertex, 0));
    }

    // The error lines logged while loading the path.
    std::vector<std::string> LoadLines(const std::string& path, bool loads) {
        LogCapture log(spdlog::level::err);
        const auto resource = mContext->GetResourceManager()->LoadResourceProcess(path);
        EXPECT_EQ(resource != nullptr, loads) << path << "\n" << log.Text();
        return log.Lines();
    }

    Vorn::Context* mContext = nullptr;
};

TEST_F(PorterMistakes, EachMistakeGivesOneLineNamingIt) {
    for (const Mistake& m : Mistakes()) {
        SCOPED_TRACE(m.path);
        testing::internal::CaptureStdout();
        const std::vector<std::string> lines = LoadLines(m.path, m.loads);
        const std::string printed = testing::internal::GetCapturedStdout();
        std::string all;
        for (const std::string& line : lines) {
            EXPECT_FALSE(HasControlByte(line.substr(0, line.size() - 1))) << line;
            all += line;
        }
        if (m.words.empty()) {
            EXPECT_TRUE(lines.empty()) << all;
            continue;
        }
        EXPECT_EQ(LinesWith(lines, m.words), 1u) << all;
        if (m.loads) {
            EXPECT_EQ(lines.size(), 1u) << "a list that loads says nothing else:\n" << all;
        }
        if (m.words[0].starts_with("Unknown node") || m.words[0].starts_with("PushShader")) {
            EXPECT_EQ(printed, "DisplayListXML: " + m.words[0] + "\n") << "printed as well as logged";
        }
    }
}

// A type code that no factory is registered for is named as text when all
// its bytes print, else in hex: never its raw bytes.
TEST_F(PorterMistakes, TypeCodesAreNamedAsTextOrHex) {
    const struct {
        const char* path;
        const char* shown;
    } cases[] = {{"port/type-zeros", "of type 0x00004C44 as hex"},
                 {"port/type-text", "of type ZZZZ as hex"},
                 {"port/root", "of type 0x00000000 as hex"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::vector<std::string> lines = LoadLines(c.path, false);
        EXPECT_EQ(LinesWith(lines, {"GetFactory failed", c.shown}), 1u);
        for (const std::string& line : lines) {
            EXPECT_FALSE(HasControlByte(line.substr(0, line.size() - 1))) << line;
        }
    }
}
