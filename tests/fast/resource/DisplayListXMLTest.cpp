/*
 * Checks how XML display lists become command words, by two routes. The XmlDisplayLists fixture
 * loads lists from an archive through the resource manager and compares them with JSON printed by
 * the script that wrote the archive. The XmlDisplayListLimits tests hand an in-memory document
 * straight to the factory, with no context or archive. The route decides how a refusal shows: an
 * exception from the factory reaches the direct caller, while a load through the manager gives
 * null and a log line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include "support/Command.h"
#include "support/ContextFixture.h"
#include "support/LogCapture.h"
#include "vorn/fast/resource/DisplayList.h"
#include "vorn/fast/resource/DisplayListXML.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"
#include "SampleResourceTypes.h"

namespace {

constexpr uint32_t kXmlListType = SampleResourceTypes::kXmlDisplayList;
// The script receives this name and the factory is registered under it, so both sides must keep
// using the same constant.
constexpr const char* kXmlListTypeName = "TestXmlDisplayList";

// Checks one command against the script's [w0, w1], where w1 may be
// {"string": text}: a pointer to the list's own copy of the text.
void ExpectCommand(const Fast::DisplayList& list, size_t i, const nlohmann::json& expect) {
    const Fast::F3DGfx& cmd = list.Instructions[i];
    EXPECT_EQ(cmd.w0, expect[0].get<uint64_t>()) << std::hex << "w0 of command " << std::dec << i;
    if (expect[1].is_object()) {
        const auto* text = reinterpret_cast<const char*>(cmd.w1);
        // The search compares addresses, not characters, so an equal text stored elsewhere does
        // not pass. The assertion also returns from this helper before a pointer outside the list
        // is read as a string.
        ASSERT_NE(std::find(list.Strings.begin(), list.Strings.end(), text), list.Strings.end())
            << "command " << i << " points at one of the list's own texts";
        EXPECT_EQ(std::string(text), expect[1]["string"].get<std::string>()) << "command " << i;
        EXPECT_EQ(cmd.w1 & 1, 0u) << "a text pointer is never read as a segmented address";
    } else {
        EXPECT_EQ(cmd.w1, expect[1].get<uint64_t>()) << std::hex << "w1 of command " << std::dec << i;
    }
}

// Reads a document through the factory alone, as the loader would hand it over.
std::shared_ptr<Fast::DisplayList> ReadXml(const std::string& body) {
    auto document = std::make_shared<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
    // Fatal assertions need a void function, so a parse failure is only recorded here and the
    // factory still runs on the document.
    EXPECT_EQ(document->Parse(body.c_str()), tinyxml2::XML_SUCCESS) << body;
    auto file = std::make_shared<Vorn::File>();
    file->Reader = document;
    auto init = std::make_shared<Vorn::ResourceInitData>();
    init->Path = "inline";
    init->Format = 1;
    auto factory = std::make_shared<Fast::ResourceFactoryXMLDisplayListV0>();
    return std::dynamic_pointer_cast<Fast::DisplayList>(factory->ReadResource(file, init));
}

// The root's name is free here because the factory is called directly; only the loader uses that
// name to choose a factory.
std::string OneElement(const std::string& element) {
    return std::string("<L Version=\"0\">") + element + "</L>";
}

} // namespace

// A context whose resource manager reads a K2A of XML lists that Python's
// xml.etree wrote; `mExpected` holds the commands Python's own encoder gives.
class XmlDisplayLists : public ContextFixture {
protected:
    // The order matters: the script must have written the archive before the resource manager
    // opens it, and the factory must be registered before a test calls Load. Each assertion stops
    // the setup, so later steps never run on a failed one.
    void SetUp() override {
        const std::string archive = (mFolder.Path() / "lists.k2a").string();
        int exitCode = -1;
        const std::string output = CommandOutput("/usr/bin/python3 " QNZ_FAST_RESOURCE_DIR "/xml_display_lists.py " +
                                                     ShellQuote(archive) + " " + kXmlListTypeName,
                                                 &exitCode);
        ASSERT_EQ(exitCode, 0) << output;
        mExpected = nlohmann::json::parse(output);
        mContext = MakeSettingsContext("xmllists", "xmllists.json");
        ASSERT_TRUE(mContext->InitResourceManager({archive}, {}, 0, false));
        ASSERT_TRUE(mContext->GetResourceManager()->GetResourceLoader()->RegisterResourceFactory(
            std::make_shared<Fast::ResourceFactoryXMLDisplayListV0>(), 1, kXmlListTypeName, kXmlListType, 0));
    }

    std::shared_ptr<Fast::DisplayList> Load(const std::string& path) {
        // The result is null both when the load fails and when the path holds some other type of
        // resource.
        return std::dynamic_pointer_cast<Fast::DisplayList>(mContext->GetResourceManager()->LoadResourceProcess(path));
    }

    void ExpectCommands(const Fast::DisplayList& list, const std::string& path) {
        // Indexing adds a null entry for a path the script did not report. Its size is 0, so a
        // misspelt path fails the size check below for a list with commands.
        const auto& commands = mExpected[path]["commands"];
        ASSERT_EQ(list.Instructions.size(), commands.size()) << path;
        for (size_t i = 0; i < commands.size(); i++) {
            ExpectCommand(list, i, commands[i]);
        }
    }

    Vorn::Context* mContext = nullptr;
    nlohmann::json mExpected;
};

TEST_F(XmlDisplayLists, EveryElementReadsIntoTheIndependentEncodersCommands) {
    LogCapture log(spdlog::level::err);
    const auto list = Load("xml/every");
    ASSERT_NE(list, nullptr) << log.Text();
    EXPECT_EQ(list->UCode, ucode_f3dex2);
    // The list's resource paths name nothing in the archive: each says so once
    // (">0X20" is a path to a matrix: only ">0x" is its address form).
    std::vector<std::string> missing;
    for (const std::string& line : log.Lines()) {
        const size_t at = line.find(" has the Path ");
        const size_t end = line.find(", which no open archive holds");
        ASSERT_TRUE(at != std::string::npos && end != std::string::npos) << line;
        // 14 is the length of " has the Path ", so what is cut out is the text between the two
        // phrases, such as mtx/proj.
        missing.push_back(line.substr(at + 14, end - at - 14));
    }
    // Order and repeats count: mtx/proj is expected twice, with >0X20 in between, as two elements
    // name it.
    EXPECT_EQ(missing, (std::vector<std::string>{"mtx/proj", ">0X20", "mtx/proj", "objects/gate/dl",
                                                 "objects/gate/next", "objects/gate/vtx"}))
        << log.Text();
    ExpectCommands(*list, "xml/every");
    EXPECT_EQ(list->GetRawPointer(), list->Instructions.data());
    EXPECT_EQ(Fast::renderModes.size(), 31u);
}

TEST_F(XmlDisplayLists, RootWithoutChildrenIsAnEmptyF3dex2List) {
    const auto list = Load("xml/empty");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->Instructions.empty());
    EXPECT_TRUE(list->Strings.empty());
    EXPECT_EQ(list->UCode, ucode_f3dex2);
}

TEST_F(XmlDisplayLists, ElementsWithoutACommandBecomePipeSyncsAndSaySo) {
    LogCapture log(spdlog::level::err);
    testing::internal::CaptureStdout();
    const auto list = Load("xml/reported");
    // The capture ends before the first fatal assertion, so an early return cannot leave standard
    // output redirected for the tests that follow.
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(list, nullptr) << log.Text();
    ExpectCommands(*list, "xml/reported");
    // Printed where a port's developer has always seen them, and logged too.
    EXPECT_EQ(printed, "DisplayListXML: Unknown node Bogus in xml/reported\n"
                       "DisplayListXML: PushShader is missing its Shader attribute in xml/reported\n");
    EXPECT_TRUE(list->Strings.empty()) << "nothing is copied for a refused element";
    for (const char* part :
         {"FogPosition in xml/reported has equal bounds 990", "LightColor in xml/reported names light 9",
          "LightColor in xml/reported names light 0", "ClipRatio in xml/reported is 7",
          "LoadTextureBlock in xml/reported has size 4", "CallDisplayList in xml/reported has no Path",
          "Unknown node Bogus in xml/reported", "PushShader is missing its Shader attribute in xml/reported"}) {
        EXPECT_TRUE(log.Contains(part)) << part << " in\n" << log.Text();
    }
}

TEST_F(XmlDisplayLists, AddressAboveThirtyTwoBitsFailsTheLoad) {
    LogCapture log(spdlog::level::err);
    EXPECT_EQ(Load("xml/address-above-32-bits"), nullptr);
    EXPECT_TRUE(log.Contains("above 0xFFFFFFFF")) << log.Text();
}

TEST_F(XmlDisplayLists, TextPastFourKibibytesFailsTheLoadInOneLine) {
    // A path is copied and hashed each time its command runs: a list cannot
    // hold one longer than any real path, nor a shader name.
    LogCapture log(spdlog::level::err);
    EXPECT_EQ(Load("xml/path-too-long"), nullptr);
    EXPECT_EQ(Load("xml/path-too-long"), nullptr);
    // Two failed loads of the same path leave a single line: the second one still returns null but
    // logs nothing more.
    ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("The Path of LoadVertices in xml/path-too-long is 4097 bytes long, past the 4096"))
        << log.Text();

    const std::string longest(4096, 'a');
    for (const char* attribute : {"Path", "Shader"}) {
        SCOPED_TRACE(attribute);
        const std::string element = std::string(attribute) == "Path" ? "CallDisplayList" : "PushShader";
        const auto list = ReadXml(OneElement("<" + element + " " + attribute + "=\"" + longest + "\"/>"));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->Strings.size(), 1u);
        // strlen stops at the first zero byte, so this shows that the copy is both complete and
        // terminated.
        EXPECT_EQ(std::strlen(list->Strings[0]), longest.size());
        // The one added letter makes 4097 bytes, the first refused length; 4096 was accepted just
        // above.
        EXPECT_THROW(ReadXml(OneElement("<" + element + " " + attribute + "=\"" + longest + "a\"/>")),
                     std::length_error);
    }
}

// The limits of 32-bit conversions, the same on every platform: addresses of
// calls, branches and texture images above 0xFFFFFFFF are refused, a matrix
// address stops at the largest signed 32-bit number, and words made from
// negative operands keep a zero high half.
TEST(XmlDisplayListLimits, ThirtyTwoBitValuesAndAddresses) {
    struct Case {
        const char* element;
        uint64_t w0;
        uint64_t w1;
        bool refused;
    };
    // An address literal gets its low bit set: 0x1000 gives 0x1001, and 0xFFFFFFFF stays as it is.
    // Digits end at the first non-hex character, so 0x12g4 reads as 0x12 and gives 0x13, and no
    // digits at all give 1. Negative operands are cut to their field: segment -1 times 4 leaves
    // 0xFFFC. The fog span of 4294967295 does not fit a signed 32-bit number: its multiplier is
    // 128000 / span = 0 and its offset (500 + 2147483648) * 256 / span = 128, or 0x80.
    const Case cases[] = {
        {R"(<CallDisplayList Path=">0xFFFFFFFF"/>)", 0xDE000000, 0xFFFFFFFF, false},
        {R"(<CallDisplayList Path=">0x100000000"/>)", 0, 0, true},
        {R"(<CallDisplayList Path=">0x000000000000001000"/>)", 0xDE000000, 0x1001, false},
        {R"(<CallDisplayList Path=">0x12g4"/>)", 0xDE000000, 0x13, false},
        {R"(<JumpToDisplayList Path=">0X1FFFFFFFF"/>)", 0, 0, true},
        {R"(<JumpToDisplayList Path=">0xfffffffe"/>)", 0x31010000, 0xFFFFFFFF, false},
        {R"(<SetTextureImage Path=">0xFFFFFFFFFFFFFFFFFFFF" Format="G_IM_FMT_RGBA" Size="G_IM_SIZ_16b" Width="1"/>)", 0,
         0, true},
        {R"(<Matrix Path=">0x7FFFFFFF" Param="G_MTX_PUSH"/>)", 0xDA380000, 0x7FFFFFFF, false},
        {R"(<Matrix Path=">0x80000000" Param="G_MTX_PUSH"/>)", 0xDA380000, 0x7FFFFFFF, false},
        {R"(<Matrix Path=">0xFFFFFFFFFFFFFFFFFFFFFFFF" Param="G_MTX_PUSH"/>)", 0xDA380000, 0x7FFFFFFF, false},
        {R"(<Matrix Path=">0x" Param="G_MTX_PUSH"/>)", 0xDA380000, 1, false},
        {R"(<SetFillColor C="-1"/>)", 0xF7000000, 0xFFFFFFFF, false},
        {R"(<Segment Seg="-1" Base="-2"/>)", 0xDB06FFFC, 0xFFFFFFFE, false},
        {R"(<LoadBlock Tile="7" Lrs="-1" Dxt="-1"/>)", 0xF3000000, 0x07FFFFFF, false},
        {R"(<LoadBlockWide Tile="1" Lrs="-1"/>)", 0x47000001, 0xFFFFFFFF, false},
        {R"(<FogPosition Min="-2147483648" Max="2147483647"/>)", 0xDB080000, 0x00000080, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        if (c.refused) {
            // The words of a refused case are placeholders and are not compared.
            EXPECT_THROW(ReadXml(OneElement(c.element)), std::out_of_range);
            continue;
        }
        const auto list = ReadXml(OneElement(c.element));
        ASSERT_NE(list, nullptr);
        // An element may give more than one command; only the first is compared.
        ASSERT_GE(list->Instructions.size(), 1u);
        EXPECT_EQ(list->Instructions[0].w0, c.w0) << std::hex << list->Instructions[0].w0;
        EXPECT_EQ(list->Instructions[0].w1, c.w1) << std::hex << list->Instructions[0].w1;
    }
}

TEST(XmlDisplayListLimits, DocumentWithoutRootAndWrongFormatAreRefused) {
    LogCapture log(spdlog::level::err);
    EXPECT_EQ(ReadXml("<!-- nothing -->"), nullptr);
    EXPECT_TRUE(log.Contains("has no root element")) << log.Text();

    // This call is made by hand because ReadXml fixes the format at 1.
    auto file = std::make_shared<Vorn::File>();
    file->Reader = std::make_shared<tinyxml2::XMLDocument>();
    auto init = std::make_shared<Vorn::ResourceInitData>();
    init->Format = 0;
    EXPECT_EQ(std::make_shared<Fast::ResourceFactoryXMLDisplayListV0>()->ReadResource(file, init), nullptr);
}
