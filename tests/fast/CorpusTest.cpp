/*
 * Generates an archive of display lists with a Python script, draws each list as one frame and
 * compares a text account of the frame with a stored one. The script gets the resource type codes
 * as JSON and prints a JSON array whose entries name each list, its root resource, its microcode
 * and any memory records or oracle values. SetUp registers a factory for each of those types
 * before a test loads anything. A test then points the list's commands at its records through
 * segments, clears the recorders, runs the frame and summarizes both recorders. The table of names
 * drives the parameterized tests, and a separate test holds it to what the script wrote.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fast/kit/InterpreterFixture.h"
#include "support/Command.h"
#include "vorn/Context.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/resource/DisplayList.h"
#include "vorn/fast/resource/DisplayListXML.h"
#include "vorn/fast/resource/Light.h"
#include "vorn/fast/resource/Matrix.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/fast/resource/Vertex.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"
#include "SampleResourceTypes.h"

// The corpus of whole display lists (tests/fast/corpus/make_corpus.py): each
// list runs as one frame on the recording renderer, and what the frame drew
// must equal the list's stored summary (tests/fast/corpus/NAME.summary).
// QNZ_UPDATE_CORPUS=1 writes the summaries instead; check them by eye. The
// lit scene's draw is also held against the numpy geometry oracle.
using namespace FastKit;

namespace {

// These codes go both to the script, which receives them as JSON, and to the factory registrations
// in SetUp, so the archive and the loader agree on them.
constexpr uint32_t kDisplayListType = SampleResourceTypes::kDisplayList;
constexpr uint32_t kXmlListType = SampleResourceTypes::kXmlDisplayList;
constexpr uint32_t kMatrixType = SampleResourceTypes::kMatrix;
constexpr uint32_t kVertexType = SampleResourceTypes::kVertex;
constexpr uint32_t kLightType = SampleResourceTypes::kLight;
constexpr uint32_t kTextureType = SampleResourceTypes::kTexture;
// The script receives this name as xml_name and the XML factory is registered under it, so both
// uses must stay the same text.
constexpr const char* kXmlListTypeName = "CorpusXmlDisplayList";

// The order matters as well as the names: EveryListItWritesIsRun compares this table with the
// script's output element by element. Each name is also the stem of a .summary file.
const char* const kEntries[] = {"f3d-scene",           "f3d-alt-scene", "f3dex-scene",     "f3dex-alt-scene",
                                "f3dex2-scene",        "f3dex2-lit",    "f3dex2-to-s2dex", "s2dex-triangles",
                                "f3dex2-framebuffers", "xml-scene",     "xml-textured",    "f3dex2-rectangles",
                                "s2dex-backgrounds",   "xml-rectangles"};

// Renderer calls that decide what a frame shows.
const char* const kSummaryCalls[] = {"CreateAndLoadNewShader",
                                     "UploadTexture",
                                     "DrawTriangles",
                                     "StartDrawToFramebuffer",
                                     "CopyFramebuffer",
                                     "ClearFramebuffer",
                                     "ClearDepthRegion",
                                     "ReadFramebufferToCPU",
                                     "GetPixelDepth",
                                     "SelectTextureFb",
                                     "SetDepthTestAndMask",
                                     "SetZmodeDecal",
                                     "SetUseAlpha",
                                     "SetViewport",
                                     "SetScissor"};

// Takes two hex digits per byte, so "0aff" gives 10 and 255. An empty text gives no bytes, and a
// last unpaired digit is dropped because the size is halved rounding down.
std::vector<uint8_t> HexBytes(const std::string& hex) {
    std::vector<uint8_t> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); i++) {
        bytes[i] = static_cast<uint8_t>(std::stoi(hex.substr(i * 2, 2), nullptr, 16));
    }
    return bytes;
}

// A float as the summary writes it: three decimals, no negative zero.
std::string Number(float value) {
    // Adding positive zero turns -0.0f into 0.0f and leaves other values as they are, so a zero's
    // sign, which says nothing about the picture, cannot make two summaries differ.
    return fmt::format("{:.3f}", value + 0.0f);
}

// Writes the chosen renderer calls first, in the order they were logged, then each draw with its
// vertices, one row per vertex. The text is compared as a whole, so changing any format here means
// writing all stored summaries anew.
std::string Summarize(const FrameLog& log, const std::vector<DrawRecord>& draws) {
    std::ostringstream out;
    for (const std::string& line : log.lines) {
        for (const char* call : kSummaryCalls) {
            // Searching backwards from position 0 can match only at the start of the line, so a
            // call's name that appears later in a line does not count.
            if (line.rfind(call, 0) == 0) {
                out << line << "\n";
                break;
            }
        }
    }
    for (size_t i = 0; i < draws.size(); i++) {
        const DrawRecord& draw = draws[i];
        const size_t stride = draw.program.floatsPerVertex;
        out << fmt::format("draw {}: {} triangles, {} vertices of {} floats, program {:#x} {:#x}, textures {} {}, "
                           "framebuffer {}, depth test {} mask {}\n",
                           i, draw.numTris, draw.numTris * 3, stride, draw.program.id0, draw.program.id1,
                           draw.textures[0], draw.textures[1], draw.framebuffer, draw.depthTest, draw.depthMask);
        // A stride of 0 would never advance the loop, hence the guard. With 7 floats per vertex
        // and 21 floats, rows start at 0, 7 and 14; a tail shorter than one vertex is not printed.
        for (size_t at = 0; stride != 0 && at + stride <= draw.floats.size(); at += stride) {
            out << " ";
            for (size_t k = 0; k < stride; k++) {
                out << " " << Number(draw.floats[at + k]);
            }
            out << "\n";
        }
    }
    return out.str();
}

class Corpus : public InterpreterFixture, public ::testing::WithParamInterface<const char*> {
protected:
    // A fatal assertion in here keeps the test body from running, so the tests can rely on the
    // archive, the factories and framebuffer 3.
    void SetUp() override {
        InterpreterFixture::SetUp();
        const std::string archive = (std::filesystem::current_path() / "corpus.k2a").string();
        const nlohmann::json types = {{"dl", kDisplayListType},      {"xml", kXmlListType}, {"mtx", kMatrixType},
                                      {"vtx", kVertexType},          {"light", kLightType}, {"tex", kTextureType},
                                      {"xml_name", kXmlListTypeName}};
        // Starting at -1 makes the assertion below fail if the command never reports an exit code.
        int exitCode = -1;
        // The JSON is full of double quotes, so it has to be quoted to reach the script as one
        // argument. What comes back must be a JSON document and nothing else, because parse throws
        // on other text.
        const std::string output = CommandOutput("/usr/bin/python3 " QNZ_FAST_CORPUS_DIR "/make_corpus.py " +
                                                     ShellQuote(archive) + " " + ShellQuote(types.dump()),
                                                 &exitCode);
        ASSERT_EQ(exitCode, 0) << output;
        mEntries = nlohmann::json::parse(output);

        Vorn::Context* context = Vorn::Context::GetRawInstance();
        ASSERT_TRUE(context->InitResourceManager({archive}, {}, 0, false));
        auto loader = context->GetResourceManager()->GetResourceLoader();
        ASSERT_TRUE(loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryDisplayListV0>(), 0,
                                                    "CorpusDisplayList", kDisplayListType, 0));
        // The XML factory is registered with 1 as its second argument where the binary ones pass
        // 0.
        ASSERT_TRUE(loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryXMLDisplayListV0>(), 1,
                                                    kXmlListTypeName, kXmlListType, 0));
        ASSERT_TRUE(loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryMatrixV0>(), 0,
                                                    "CorpusMatrix", kMatrixType, 0));
        ASSERT_TRUE(loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryVertexV0>(), 0,
                                                    "CorpusVertices", kVertexType, 0));
        ASSERT_TRUE(loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryLightV0>(), 0,
                                                    "CorpusLight", kLightType, 0));
        ASSERT_TRUE(loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryTextureV0>(), 0,
                                                    "CorpusTexture", kTextureType, 0));
        // The extra framebuffer the framebuffer scene draws into (id 3).
        ASSERT_EQ(mGfx->CreateFrameBuffer(160, 120, 320, 240, 0, false), 3);
    }

    // The script's entries in the order it wrote them. Tests keep iterators and references into
    // this array, so it must not change while they run.
    nlohmann::json mEntries;
};

} // namespace

TEST_P(Corpus, ListDrawsItsStoredSummary) {
    const std::string name = GetParam();
    const auto entry =
        std::find_if(mEntries.begin(), mEntries.end(), [&](const nlohmann::json& e) { return e["name"] == name; });
    ASSERT_NE(entry, mEntries.end()) << "make_corpus.py writes no list " << name;
    const std::string root = (*entry)["root"];

    // The cast gives null both when nothing loads and when the resource is of another type. The
    // test changes the instructions of the list it gets here before running it.
    auto list = std::dynamic_pointer_cast<Fast::DisplayList>(
        Vorn::Context::GetRawInstance()->GetResourceManager()->LoadResourceProcess(root));
    ASSERT_NE(list, nullptr) << root;
    // Records the list points at in the game's memory (S2DEX backgrounds and
    // sprites), with the image each names: a path text or texels. A list
    // resource names the game's memory through segments, one per record
    // from 8 on.
    std::vector<std::vector<uint64_t>> memory;
    // Records hold raw pointers to these characters. A growing vector would move its strings, and
    // a short string keeps its characters inside itself, so earlier pointers would dangle.
    std::deque<std::string> texts; // stays in place as it grows
    uint32_t segment = 8;
    for (const auto& record : entry->value("records", nlohmann::json::array())) {
        const std::vector<uint8_t> bytes = HexBytes(record["bytes"]);
        // Rounds up to whole 8-byte words, which also aligns the record for the pointer stored in
        // it: 20 bytes take (20 + 7) / 8 = 3 words, the last 4 bytes staying zero.
        memory.emplace_back((bytes.size() + 7) / 8);
        std::memcpy(memory.back().data(), bytes.data(), bytes.size());
        uint64_t image = 0;
        if (record.contains("path")) {
            texts.push_back(record["path"]);
            image = reinterpret_cast<uintptr_t>(texts.back().c_str());
        } else if (record.contains("texels")) {
            const std::vector<uint8_t> texels = HexBytes(record["texels"]);
            std::vector<uint64_t> words((texels.size() + 7) / 8);
            std::memcpy(words.data(), texels.data(), texels.size());
            image = reinterpret_cast<uintptr_t>(words.data());
            // Inserting at the front moves the other vectors along, but a moved vector keeps its
            // buffer. The image address just taken and the segment pointers set for earlier
            // records therefore stay valid.
            memory.insert(memory.begin(), std::move(words)); // keeps the record at the back
        }
        if (image != 0) {
            // Word 2 starts at byte 2 * 8 = 16. A record that names an image must be at least 17
            // bytes long for this word to exist.
            memory.back()[2] = image; // the image pointer at byte 16
        }
        // Segments 8 to 15 leave room for eight records. The check comes before the write, so a
        // ninth record stops the test instead of writing past the last segment.
        ASSERT_LT(segment, 16u) << "more records than segments";
        mGfx->mSegmentPointers[segment] = reinterpret_cast<uintptr_t>(memory.back().data());
        // The segment number advances only here, after its pointer is set, so both uses mean the
        // same segment. The first record gets segment 8, and its command then addresses offset 0
        // of it.
        list->Instructions.at(record["command"].get<size_t>()).w1 = Gbi::SegmentAddress(segment++, 0);
    }
    // The same opcode byte can mean different commands in different microcodes, so the choice has
    // to be made before the frame runs.
    Fast::gfx_set_target_ucode(static_cast<UcodeHandlers>((*entry)["ucode"].get<int>()));
    // Clearing both recorders just before the frame keeps set-up calls out of the summary and
    // makes draw numbers start at 0, which the oracle's draw index relies on.
    mLog.lines.clear();
    mApi.mDraws.clear();
    Frame(list->GetPointer());
    const std::string summary = Summarize(mLog, mApi.mDraws);

    // Where the script asks the geometry oracle: x, y, w and the shade colour
    // of each vertex of one draw.
    if (entry->contains("oracle")) {
        const auto& oracle = (*entry)["oracle"];
        const size_t index = oracle["draw"];
        ASSERT_LT(index, mApi.mDraws.size());
        const DrawRecord& draw = mApi.mDraws[index];
        const size_t stride = draw.program.floatsPerVertex;
        ASSERT_EQ(draw.floats.size(), oracle["vertices"].size() * stride);
        for (size_t v = 0; v < oracle["vertices"].size(); v++) {
            const std::vector<double> expected = oracle["vertices"][v];
            const float* floats = &draw.floats[v * stride];
            // Index 2, the z value, is left out because the oracle gives none. Taking 4 to 6 as
            // the colour requires a draw whose shade colour directly follows its position.
            const float drawn[] = {floats[0], floats[1], floats[3], floats[4], floats[5], floats[6]};
            for (size_t k = 0; k < 6; k++) {
                // Positions and w may differ by a thousandth, colours by slightly more than one
                // step of an 8-bit channel.
                EXPECT_NEAR(drawn[k], expected[k], k < 3 ? 1e-3 : 1.01 / 255) << "vertex " << v << " value " << k;
            }
        }
    }

    const std::filesystem::path stored = std::filesystem::path(QNZ_FAST_CORPUS_DIR) / (name + ".summary");
    // Only the variable's presence counts, not its value. The oracle comparison has already run by
    // now, so it applies to updating runs too.
    if (std::getenv("QNZ_UPDATE_CORPUS") != nullptr) {
        std::ofstream(stored) << summary;
        GTEST_SKIP() << "wrote " << stored;
    }
    std::ifstream in(stored);
    ASSERT_TRUE(in.good()) << stored << " is missing: run with QNZ_UPDATE_CORPUS=1 and check it";
    // The extra parentheses around the first iterator keep the compiler from reading this line as
    // a function declaration.
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(summary, expected) << name;
}

INSTANTIATE_TEST_SUITE_P(WholeLists, Corpus, ::testing::ValuesIn(kEntries),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "f3d-alt-scene" becomes "f3d_alt_scene".
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Every list the script writes has its test.
class CorpusScript : public Corpus {};

// Runs without a parameter, which works because SetUp never asks for one; GetParam must not be
// called here.
TEST_F(CorpusScript, EveryListItWritesIsRun) {
    std::vector<std::string> written;
    for (const auto& entry : mEntries) {
        written.push_back(entry["name"]);
    }
    // Comparing whole vectors catches a list that is missing, extra, repeated or out of order on
    // either side.
    EXPECT_EQ(written, std::vector<std::string>(std::begin(kEntries), std::end(kEntries)));
}
