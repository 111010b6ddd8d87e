#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fast/kit/InterpreterFixture.h"
#include "fast/kit/RdpCodes.h"
#include "support/LogCapture.h"
#include "vorn/ActiveContext.h"
#include "vorn/fast/FrameLimits.h"
#include "vorn/fast/resource/DisplayListXML.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/fast/GfxCommands.h"

using namespace FastKit;
namespace Gbi = FastKit::Gbi;
using Fast::F3DGfx;

namespace {

constexpr size_t kRepeats = 300;

// Files of a folder archive, each a porter's usual mistake.
void WriteMistakes(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "lists");
    std::ofstream(folder / "lists/broken.xml") << "<DisplayList Version=\"0\"><EndDisplayList/>";
    std::ofstream(folder / "lists/misspelt.xml") << "<Displaylist Version=\"0\"><EndDisplayList/></Displaylist>";
    // A binary header whose type code no factory knows.
    std::string header(64, '\0');
    header.replace(4, 4, "ZYXW");
    std::ofstream(folder / "lists/unknown", std::ios::binary) << header;
    std::ofstream(folder / "lists/fine.xml") << "<DisplayList Version=\"0\"><EndDisplayList/></DisplayList>";
    // A JSON document (a type the loader always reads) where a texture is meant.
    std::string json(64, '\0');
    json.replace(4, 4, "NOSJ"); // 0x4A534F4E, little-endian
    std::ofstream(folder / "lists/config", std::ios::binary) << json << "[1]";
    // Two gigabytes that store nothing on disk: past an entry's limit.
    std::ofstream(folder / "lists/huge", std::ios::binary).close();
    std::filesystem::resize_file(folder / "lists/huge", 2ull << 30);
}

alignas(8) const char kMissingTexture[] = "textures/missing";
alignas(8) const char kBrokenXml[] = "lists/broken.xml";
alignas(8) const char kMisspeltXml[] = "lists/misspelt.xml";
alignas(8) const char kUnknownType[] = "lists/unknown";
alignas(8) const char kHugeList[] = "lists/huge";
alignas(8) const char kRepeatedXml[] = "lists/repeated.xml";
alignas(8) const char kMissingList[] = "lists/crates";
alignas(8) const char kFineList[] = "lists/fine.xml";
alignas(8) const char kJsonFile[] = "lists/config";

uint64_t Text(const char* text) {
    return reinterpret_cast<uintptr_t>(text);
}

size_t Occurrences(const std::vector<std::string>& lines, const std::string& part) {
    size_t n = 0;
    for (const auto& line : lines) {
        n += line.find(part) != std::string::npos ? 1 : 0;
    }
    return n;
}

} // namespace

TEST(ListFaultLogTest, OnceWhileFramesRepeatItOncePerFrameWithACount) {
    Fast::ListFaultLog faults;
    LogCapture log(spdlog::level::warn);
    // Frame 1: the line is new, then repeats; another key is a line of its own.
    EXPECT_TRUE(faults.First(Fast::kListFaultTextureMissing, 1));
    EXPECT_FALSE(faults.First(Fast::kListFaultTextureMissing, 1));
    EXPECT_FALSE(faults.First(Fast::kListFaultTextureMissing, 1));
    EXPECT_TRUE(faults.First(Fast::kListFaultTextureMissing, 2));
    EXPECT_TRUE(faults.First(Fast::kListFaultCloseMarker));
    faults.NextFrame();
    ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("Textures that did not load: 2 more times in that frame")) << log.Text();
    // Frame 2 repeats frame 1: nothing is written, no count either.
    EXPECT_FALSE(faults.First(Fast::kListFaultTextureMissing, 1));
    EXPECT_FALSE(faults.First(Fast::kListFaultTextureMissing, 1));
    EXPECT_FALSE(faults.First(Fast::kListFaultCloseMarker));
    faults.NextFrame();
    // Frame 3 is clean; in frame 4 the line is new again.
    faults.NextFrame();
    EXPECT_TRUE(faults.First(Fast::kListFaultTextureMissing, 1));
    faults.NextFrame();
    EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
}

TEST(ListFaultLogTest, ContentOfManyDistinctLinesWritesAtMostTheLimitAFrame) {
    Fast::ListFaultLog faults;
    LogCapture log(spdlog::level::warn);
    for (int frame = 0; frame < 3; frame++) {
        size_t written = 0;
        for (uint64_t key = 0; key < 4 * Fast::kMaxFaultLinesPerFrame; key++) {
            written += faults.First(Fast::kListFaultUnknownCommand, key) ? 1 : 0;
        }
        // The first frame writes the limit; the same content later writes nothing.
        EXPECT_EQ(written, frame == 0 ? Fast::kMaxFaultLinesPerFrame : 0u) << frame;
        faults.NextFrame();
    }
    EXPECT_TRUE(log.Contains(std::to_string(3 * Fast::kMaxFaultLinesPerFrame) + " more times in that frame"))
        << log.Text();
}

// Content that makes new lines in every frame (keys that move on, textures
// churned through a cache) writes the limit once, then nothing while it goes
// on; a line that starts as the flood ends is written in the frame after.
TEST(ListFaultLogTest, NewLinesEveryFramePastTheLimitAreWrittenOnce) {
    Fast::ListFaultLog faults;
    LogCapture log(spdlog::level::warn);
    const auto frame = [&](uint64_t first, uint64_t count) {
        size_t written = 0;
        for (uint64_t key = first; key < first + count; key++) {
            written += faults.First(Fast::kListFaultUnknownCommand, key) ? 1 : 0;
        }
        faults.NextFrame();
        return written;
    };
    const uint64_t many = 4 * Fast::kMaxFaultLinesPerFrame;
    EXPECT_EQ(frame(0, many), Fast::kMaxFaultLinesPerFrame);
    for (uint64_t f = 1; f < 5; f++) {
        EXPECT_EQ(frame(f * many, many), 0u) << f;
    }
    // Lines that come back every other frame, more of them than the limit
    // (textures churned through a cache, a frame cut at different points).
    for (int f = 0; f < 10; f++) {
        EXPECT_EQ(f % 2 == 0 ? frame(2'000'000, many) : frame(3'000'000, Fast::kMaxFaultLinesPerFrame / 2), 0u) << f;
    }
    // The flood ends; frames repeat; then lines that come back every third
    // frame, fewer than the limit in each: written until the lines of the
    // last frames reach the limit, then counted.
    EXPECT_EQ(frame(1'000'000, 3), 0u);
    EXPECT_EQ(frame(1'000'000, 3), 0u);
    size_t cycled = 0;
    for (int f = 0; f < 30; f++) {
        cycled += frame(4'000'000 + 1'000 * uint64_t(f % 3), 100);
    }
    EXPECT_LE(cycled, 2 * Fast::kMaxFaultLinesPerFrame);
    // The flood ends: a line that goes on is written once the frames repeat.
    EXPECT_EQ(frame(1'000'000, 3), 0u) << "the flood's last frame is still quiet";
    EXPECT_EQ(frame(1'000'000, 3), 0u) << "the first frame that repeats the one before ends the quiet";
    EXPECT_EQ(frame(1'000'000, 3), 3u) << "a line that outlasts the flood is never written";
    EXPECT_EQ(frame(1'000'000, 3), 0u);
    EXPECT_EQ(Occurrences(log.Lines(), "distinct lines within its last frames"), 2u) << log.Text();
}

class ContentLines : public InterpreterFixture {};

TEST_F(ContentLines, EveryMistakeIsWrittenOnceWhileFramesRepeatIt) {
    // Each case repeats one command 300 times a frame, as a list looping
    // through it does, for three frames. The mistake's line comes once, the
    // count of its repeats at the next frame's start, then nothing.
    const std::filesystem::path archive = std::filesystem::current_path() / "mistakes";
    WriteMistakes(archive);
    UseArchives({archive.string()});
    struct Case {
        const char* name;
        F3DGfx command;
        const char* line;
    };
    const Case cases[] = {
        {"close marker without an open", {uint64_t{0x0008'0000}, 0}, "CLOSE_DISPS without matching open"},
        {"shader of a null name", {uint64_t{0x43} << 24, 0}, "G_PUSH_SHADER: Shader is not a valid"},
        {"opcode without a handler", {uint64_t{0x10} << 24, 0}, "Unhandled OP code: 0x10"},
        {"missing texture",
         {uint64_t{0x25} << 24, Text(kMissingTexture)},
         "Texture is null (textures/missing loads no texture: no open archive holds it)"},
        {"texture path of a file that loads nothing",
         {uint64_t{0x25} << 24, Text(kFineList)},
         "Texture is null (lists/fine.xml loads no texture: its file does not load)"},
        {"texture path of a resource of another type",
         {uint64_t{0x25} << 24, Text(kJsonFile)},
         "Texture is null (lists/config loads no texture: it is not a texture)"},
        {"list called by a path no archive holds",
         {uint64_t{0x27} << 24, Text(kMissingList)},
         "G_DL_KVA_FILEPATH: display list lists/crates loads nothing: no open archive holds it; the call is skipped"},
        {"framebuffer never made",
         {uint64_t{0x21} << 24, 0x4000'0000},
         "G_SETFB: framebuffer 1073741824 was never made"},
        {"XML list that does not parse", {uint64_t{0x27} << 24, Text(kBrokenXml)}, "Failed to parse XML file"},
        {"misspelt root element", {uint64_t{0x27} << 24, Text(kMisspeltXml)}, "its root element <Displaylist>"},
        {"unknown type code", {uint64_t{0x27} << 24, Text(kUnknownType)}, "resource of type"},
        {"list file past the entry limit", {uint64_t{0x27} << 24, Text(kHugeList)}, "declares 2147483648 bytes"},
    };
    const std::vector<F3DGfx> clean = List(Gbi::SPEndDisplayList(kEx2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<F3DGfx> list(kRepeats, c.command);
        list.push_back(Gbi::SPEndDisplayList(kEx2));
        Frame(const_cast<F3DGfx*>(clean.data()));
        Frame(const_cast<F3DGfx*>(clean.data()));
        std::vector<std::vector<std::string>> frames;
        for (int frame = 0; frame < 3; frame++) {
            LogCapture log(spdlog::level::warn);
            Frame(list.data());
            frames.push_back(log.Lines());
        }
        // Frame 1: the mistake's lines, each once.
        EXPECT_EQ(Occurrences(frames[0], c.line), 1u) << testing::PrintToString(frames[0]);
        EXPECT_LE(frames[0].size(), 4u) << testing::PrintToString(frames[0]);
        // Frame 2: only the counts of frame 1's repeats, the mistake's among them.
        EXPECT_EQ(Occurrences(frames[1], "more times in that frame"), frames[1].size())
            << testing::PrintToString(frames[1]);
        EXPECT_FALSE(frames[1].empty());
        for (const std::string& line : frames[1]) {
            // A command that writes k lines repeats each of them 299 times.
            const size_t count = std::stoul(line.substr(line.find(": ") + 2));
            EXPECT_EQ(count % (kRepeats - 1), 0u) << line;
            EXPECT_GT(count, 0u) << line;
        }
        // Frame 3: nothing.
        EXPECT_TRUE(frames[2].empty()) << testing::PrintToString(frames[2]);
    }
}

// A list resource repeats its mistakes element after element: each line,
// the standard-output copies included, comes once however many elements
// repeat it, and a list of ever new names writes at most a frame's limit.
TEST_F(ContentLines, AListsRepeatedElementsAreOneLineEach) {
    const std::filesystem::path archive = std::filesystem::current_path() / "repeats";
    std::filesystem::create_directories(archive / "lists");
    {
        std::ofstream list(archive / kRepeatedXml);
        list << "<DisplayList Version=\"0\">";
        for (size_t i = 0; i < 2000; i++) {
            list << "<Bogus/><PushShader/><CallDisplayList Path=\"lists/nowhere\"/><PipeSync Colour=\"1\"/>";
        }
        for (size_t i = 0; i < 1000; i++) {
            list << "<TileSync Attribute" << i << "=\"1\"/>";
        }
        list << "<EndDisplayList/></DisplayList>";
    }
    UseArchives({archive.string()});
    ASSERT_TRUE(Vorn::ActiveResourceManager()->GetResourceLoader()->RegisterResourceFactory(
        std::make_shared<Fast::ResourceFactoryXMLDisplayListV0>(), 1, "DisplayList", 0x58444C31, 0));
    std::vector<F3DGfx> list = {{uint64_t{0x27} << 24, Text(kRepeatedXml)}};
    list.push_back(Gbi::SPEndDisplayList(kEx2));
    LogCapture log(spdlog::level::err);
    testing::internal::CaptureStdout();
    Frame(list.data());
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(printed, "DisplayListXML: Unknown node Bogus in lists/repeated.xml\n"
                       "DisplayListXML: PushShader is missing its Shader attribute in lists/repeated.xml\n");
    for (const char* once : {"Unknown node Bogus in lists/repeated.xml",
                             "PushShader is missing its Shader attribute in lists/repeated.xml",
                             "has the Path lists/nowhere, which no open archive holds",
                             "PipeSync in lists/repeated.xml has the attribute Colour"}) {
        EXPECT_EQ(Occurrences(lines, once), 1u) << once << " in " << testing::PrintToString(lines);
    }
    EXPECT_LE(lines.size(), Fast::kMaxFaultLinesPerFrame) << "a thousand attribute names are counted past the limit";
    EXPECT_GT(Occurrences(lines, "TileSync in lists/repeated.xml has the attribute Attribute"), 200u);
}
