// The user's documents against what they describe: the porting guide's
// programs are the files the tests compile and its list of XML display-list
// elements is the reader's, the README links the guides, and
// ./scripts/run --help names every option tolvane reads, as the README does.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "support/Command.h"
#include "support/Files.h"
#include "support/TempFolder.h"
#include "support/TextLines.h"
#include "docs/GuideBlocks.h"

namespace fs = std::filesystem;

namespace {

const fs::path kRoot = fs::path(QNZ_TEST_SOURCE_DIR) / "..";

// Every "--name" in the text.
std::set<std::string> OptionNames(const std::string& text) {
    std::set<std::string> names;
    const std::regex option(R"((^|[^-\w])(--[a-z][a-z-]*[a-z]))");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
        names.insert((*it)[2]);
    }
    return names;
}

std::string Listed(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += name + " ";
    }
    return text;
}

} // namespace

// The guide shows each of its programs, word for word, in the one block that
// follows the line naming its file, and every fenced block it has is one the
// tests build: those programs and the CMake snippets (PortingRunTest).
TEST(PortingGuide, ShowsTheCompiledProgramsWordForWord) {
    const std::string guide = GuideBlocks::Guide();
    const std::vector<GuideBlocks::Block> blocks = GuideBlocks::Blocks(guide);
    std::set<int> built;
    for (const std::string& file : GuideBlocks::kPrograms) {
        const std::string program = ReadFileBytes(kRoot / "docs" / "porting" / file);
        ASSERT_FALSE(program.empty()) << file;
        const int block = GuideBlocks::ProgramBlock(guide, blocks, file);
        ASSERT_GE(block, 0) << "the guide does not name docs/porting/" << file << " before a cpp block";
        EXPECT_EQ(blocks[block].text, program)
            << "docs/porting.md's block differs from docs/porting/" << file << ": copy the file into the guide";
        built.insert(block);
    }
    int snippets = 0;
    for (size_t i = 0; i < blocks.size(); i++) {
        if (blocks[i].language == "cmake") {
            snippets++;
        } else {
            EXPECT_TRUE(built.count(static_cast<int>(i)) == 1)
                << "a fenced block no test builds (" << blocks[i].language << "):\n"
                << blocks[i].text;
        }
    }
    EXPECT_GE(snippets, 2) << "the program's and the plug-in's CMake snippets";
}

// The guide's table of the XML display-list elements names exactly the
// elements the reader's table has.
TEST(PortingGuide, ListsEveryXmlDisplayListElementTheReaderKnows) {
    const std::string reader = ReadFileBytes(kRoot / "src" / "fast" / "resource" / "DisplayListXML.cpp");
    const size_t table = reader.find("XmlElementKinds() {");
    ASSERT_NE(table, std::string::npos);
    const size_t tableEnd = reader.find("#undef QNZ_XML_OPERAND", table);
    ASSERT_NE(tableEnd, std::string::npos);
    std::set<std::string> known;
    // An entry is {"Name", {reader, {attributes...}}}: the name is followed by a brace.
    const std::regex entry(R"re(\{"([A-Za-z0-9]+)",\s*\{)re");
    const std::string body = reader.substr(table, tableEnd - table);
    for (std::sregex_iterator it(body.begin(), body.end(), entry), end; it != end; ++it) {
        known.insert((*it)[1]);
    }
    ASSERT_GE(known.size(), 50u) << Listed(known);

    const std::string guide = GuideBlocks::Guide();
    const size_t section = guide.find("### XML display lists");
    ASSERT_NE(section, std::string::npos);
    const size_t sectionEnd = guide.find("\n#", section + 1);
    std::set<std::string> listed;
    std::vector<std::string> repeated;
    const std::regex row(R"(^\| `([A-Za-z0-9]+)` \|)");
    for (const std::string& line : Lines(guide.substr(section, sectionEnd - section))) {
        std::smatch m;
        if (std::regex_search(line, m, row) && !listed.insert(m[1]).second) {
            repeated.push_back(m[1]);
        }
    }
    EXPECT_EQ(listed, known) << "the guide lists: " << Listed(listed) << "\nthe reader knows: " << Listed(known);
    EXPECT_TRUE(repeated.empty()) << repeated.front();
}

// The README sends a newcomer to both guides from its top.
TEST(PortingGuide, ReadmeLinksTheGuidesFromItsTop) {
    const std::vector<std::string> lines = Lines(ReadFileBytes(kRoot / "README.md"));
    ASSERT_GE(lines.size(), 12u);
    std::string top;
    for (size_t i = 0; i < 12; i++) {
        top += lines[i] + "\n";
    }
    EXPECT_NE(top.find("(docs/porting.md)"), std::string::npos) << top;
    EXPECT_NE(top.find("(docs/development.md)"), std::string::npos) << top;
}

// --help and -h print the options and start nothing: from a copy of the
// script in a tree of its own (nothing there to install or build with), they
// succeed and leave no build folder. The options they name are the ones the
// host reads and the README lists.
TEST(RunScript, HelpNamesEveryOptionTheHostReadsAndStartsNothing) {
    TempFolder tree;
    fs::create_directory(tree / "scripts");
    fs::copy_file(kRoot / "scripts" / "run", tree / "scripts/run");

    int exitCode = -1;
    const std::string help = CommandOutput("bash " + ShellQuote(tree / "scripts/run") + " --help 2>&1", &exitCode);
    ASSERT_EQ(exitCode, 0) << help;
    const std::string shortHelp =
        CommandOutput("bash " + ShellQuote(tree / "scripts/run") + " --only dorr -h 2>&1", &exitCode);
    EXPECT_EQ(exitCode, 0) << shortHelp;
    EXPECT_EQ(shortHelp, help);
    EXPECT_FALSE(fs::exists(tree / "build"));
    EXPECT_NE(help.find("QNZ_JOBS"), std::string::npos) << help;
    EXPECT_NE(help.find("./scripts/bench"), std::string::npos) << help;

    const std::set<std::string> hostReads = OptionNames(ReadFileBytes(kRoot / "host" / "HostOptions.cpp"));
    ASSERT_GE(hostReads.size(), 12u) << Listed(hostReads);
    std::set<std::string> helped = OptionNames(help);
    helped.erase("--help");
    EXPECT_EQ(helped, hostReads) << help;

    const std::string readme = ReadFileBytes(kRoot / "README.md");
    const size_t options = readme.find("Options:");
    ASSERT_NE(options, std::string::npos);
    const std::string paragraph = readme.substr(options, readme.find("\n\n", options) - options);
    std::set<std::string> listed = OptionNames(paragraph);
    listed.erase("--help");
    EXPECT_EQ(listed, hostReads) << paragraph;
}
