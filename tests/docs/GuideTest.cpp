// The user's documents against what they describe: the porting guide's
// program is the file the build compiles, the README links the guides, and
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

// The guide shows the whole program, word for word, in the one block that
// follows the line naming its file.
TEST(PortingGuide, ShowsTheCompiledProgramWordForWord) {
    const std::string guide = ReadFileBytes(kRoot / "docs" / "porting.md");
    const std::string program = ReadFileBytes(kRoot / "docs" / "porting" / "MinimalPort.cpp");
    ASSERT_FALSE(program.empty());
    const std::string marker = "(`docs/porting/MinimalPort.cpp`)";
    const size_t named = guide.find(marker);
    ASSERT_NE(named, std::string::npos) << "the guide does not name the program's file";
    const std::string open = "```cpp\n";
    const size_t start = guide.find(open, named);
    ASSERT_NE(start, std::string::npos);
    const size_t body = start + open.size();
    const size_t end = guide.find("\n```\n", body);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(guide.substr(body, end + 1 - body), program)
        << "docs/porting.md's block differs from docs/porting/MinimalPort.cpp: copy the file into the guide";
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
