// The table of inputs from outside in docs/development.md against the code:
// every call in src/, host/ and examples/ that opens, reads or parses data
// the program did not write itself is on the list kept beside the table,
// each with the row that says what holds it; a call added without its line
// fails here, with the line to add.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/TextLines.h"

namespace fs = std::filesystem;

namespace {

const fs::path kTreeRoot = (fs::path(QNZ_TEST_SOURCE_DIR) / "..").lexically_normal();
const char* const kListHeading = "### Where the code reads from outside";

// The calls that open, read or parse outside data: files by path, archives,
// the parsers and decoders of what they hold, libraries that read files of
// their own, and sockets. Each has a word that any line calling it holds,
// looked for before the pattern is tried.
struct ReadingCall {
    const char* name;
    const char* word;
    std::regex pattern;
};

const std::vector<ReadingCall>& ReadingCalls() {
    static const std::vector<ReadingCall> calls = [] {
        std::vector<ReadingCall> list;
        const auto add = [&](const char* name, const char* word, const char* pattern) {
            list.push_back({name, word, std::regex(pattern)});
        };
        add("fopen", "open", R"(\b(fopen|freopen)\s*\()");
        add("std::ifstream", "fstream", R"(\b(std::i?fstream|ifstream)\b)");
        add("open(", "open", R"((^|[^\w])(open|openat|opendir)\s*\()");
        add("OpenRegularFile", "OpenRegularFile", R"(\bOpenRegularFile\w*\s*\()");
        add("BoundedFileReader", "BoundedFileReader", R"(\bBoundedFileReader\s+\w+\s*\()");
        add("ReadFile", "ReadFile", R"(\bReadFile\s*\()");
        add("ReadAll", "ReadAll", R"(\bReadAll(Bytes|Lines)\s*\()");
        add("LoadFile", "LoadFile", R"(\bLoadFile\w*\s*\()");
        add("XMLDocument::Parse", "Parse", R"((\.|->)Parse\s*\()");
        add("json::parse", "parse", R"(\bjson::parse\s*\()");
        add("sax_parse", "sax_parse", R"(\bsax_parse\s*\()");
        add("ParseArchiveJson", "ParseArchiveJson", R"(\bParseArchiveJson\s*\()");
        add("stbi_load", "stbi_load", R"(\bstbi_load\w*\s*\()");
        add("stbtt_InitFont", "stbtt_InitFont", R"(\bstbtt_InitFont\s*\()");
        add("AddFontFrom", "AddFontFrom", R"(\bAddFontFrom\w+\s*\()");
        add("LoadIniSettingsFrom", "LoadIniSettingsFrom", R"(\bLoadIniSettingsFrom\w+\s*\()");
        add("zip_open", "zip_", R"(\bzip_(f?d?open)\s*\()");
        add("SFileOpenArchive", "SFileOpenArchive", R"(\bSFileOpenArchive\s*\()");
        add("SDL_RWFromFile", "SDL_RWFromFile", R"(\bSDL_RWFromFile\s*\()");
        add("SDL_GameControllerAddMapping", "SDL_GameControllerAddMapping",
            R"(\bSDL_GameControllerAddMapping\w*\s*\()");
        add("dlopen", "dlopen", R"(\bdlopen\s*\()");
        add("recv", "recv", R"(\brecv(from|msg)?\s*\()");
        // Reads of what a descriptor or a FILE holds, wherever it was opened
        // (a name's first argument in quotes is a settings key, no descriptor).
        // A C++ stream's reads are found where the stream is made: a file
        // stream by the std::ifstream pattern, a string stream reads memory.
        add("read(", "read", R"((^|[^\w.>])(read|pread|pread64|readv|preadv)\s*\(\s*[^"\s)])");
        add("fread", "read", R"(\bfread\s*\()");
        add("getline", "getline", R"(\bgetline\s*\()");
        add("fgets", "fgets", R"(\bfgets\s*\()");
        add("fscanf", "scanf", R"(\bfscanf\s*\()");
        return list;
    }();
    return calls;
}

// The call the code makes, or null.
const char* CallIn(const std::string& code) {
    for (const ReadingCall& call : ReadingCalls()) {
        if (code.find(call.word) != std::string::npos && std::regex_search(code, call.pattern)) {
            return call.name;
        }
    }
    return nullptr;
}

// The line with its comment and the text of its string and character
// literals taken out, so that words in them are no calls.
std::string CodeOf(const std::string& line) {
    std::string code;
    char quote = 0;
    for (size_t i = 0; i < line.size(); i++) {
        const char c = line[i];
        if (quote != 0) {
            if (c == '\\') {
                i++;
            } else if (c == quote) {
                quote = 0;
                code += c;
            }
            continue;
        }
        if (c == '/' && i + 1 < line.size() && (line[i + 1] == '/' || line[i + 1] == '*')) {
            break;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        }
        code += c;
    }
    return code;
}

// A function's own definition or declaration names it without calling it:
// a definition starts at the line's start (calls are indented in a body), a
// declaration ends its line with ";" and gives every parameter a type and a
// name.
bool Defines(const std::string& code) {
    static const std::regex statement(R"(^\s*(return|if|while|for|else|const|auto|case)\b)");
    static const std::regex definition(R"(^[^\s=(][^=(]*[\w>\*&]\s+[\*&]*(\w+::)*~?\w+\s*\()");
    static const std::regex declaration(
        R"(^\s*[^=(]*[\w>\*&]\s+[\*&]*\w+\s*\(([^()]*)\)\s*(const\s*)?(override\s*)?;\s*$)");
    static const std::regex parameter(R"(^\s*[\w:<>\*&]+([\s\*&]+[\w:<>\*&]+)*[\s\*&]+\w+(\s*=\s*[^,]+)?\s*$)");
    if (std::regex_search(code, statement)) {
        return false;
    }
    const size_t end = code.find_last_not_of(" \t");
    if (std::regex_search(code, definition) && (end == std::string::npos || code[end] != ';')) {
        return true;
    }
    std::smatch match;
    if (!std::regex_search(code, match, declaration)) {
        return false;
    }
    const std::string parameters = match[1];
    if (parameters.find_first_not_of(" \t") == std::string::npos) {
        return true;
    }
    size_t start = 0;
    while (start <= parameters.size()) {
        const size_t comma = std::min(parameters.find(',', start), parameters.size());
        if (!std::regex_match(parameters.substr(start, comma - start), parameter)) {
            return false;
        }
        start = comma + 1;
    }
    return true;
}

std::string Collapsed(const std::string& line) {
    std::string text;
    bool space = false;
    for (const char c : line) {
        if (c == ' ' || c == '\t') {
            space = !text.empty();
            continue;
        }
        if (space) {
            text += ' ';
            space = false;
        }
        text += c;
    }
    return text;
}

struct Site {
    std::string file; // from the tree's root
    int line = 0;
    std::string call;
    std::string code; // the line, its spacing collapsed

    std::string Key() const { return file + " | " + code; }
};

std::vector<Site> SitesInCode() {
    std::vector<Site> sites;
    for (const char* top : {"src", "host", "examples"}) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(kTreeRoot / top)) {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h" || extension == ".c")) {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& path : files) {
            const std::vector<std::string> lines = Lines(ReadFileBytes(path));
            for (size_t i = 0; i < lines.size(); i++) {
                const std::string code = CodeOf(lines[i]);
                const char* call = CallIn(code);
                if (call != nullptr && !Defines(code)) {
                    sites.push_back({path.lexically_relative(kTreeRoot).generic_string(), static_cast<int>(i + 1), call,
                                     Collapsed(lines[i])});
                }
            }
        }
    }
    return sites;
}

struct ListedSite {
    std::string file;
    std::string row;
    std::string code;
    std::string text; // the whole line
};

// The fenced block under the list's heading: "file | row | code" a line.
std::vector<ListedSite> ListedSites(const std::string& notes) {
    std::vector<ListedSite> listed;
    const size_t heading = notes.find(kListHeading);
    if (heading == std::string::npos) {
        return listed;
    }
    const size_t open = notes.find("\n```", heading);
    const size_t start = notes.find('\n', open + 1);
    const size_t end = notes.find("\n```", start);
    if (open == std::string::npos || start == std::string::npos || end == std::string::npos) {
        return listed;
    }
    for (const std::string& line : Lines(notes.substr(start + 1, end - start - 1))) {
        const size_t first = line.find(" | ");
        const size_t second = first == std::string::npos ? first : line.find(" | ", first + 3);
        if (second == std::string::npos) {
            listed.push_back({"", "", "", line});
            continue;
        }
        listed.push_back(
            {line.substr(0, first), line.substr(first + 3, second - first - 3), line.substr(second + 3), line});
    }
    return listed;
}

// The first cells of the tables under "## Inputs from outside".
std::set<std::string> TableRows(const std::string& notes) {
    std::set<std::string> rows;
    const size_t from = notes.find("\n## Inputs from outside");
    const size_t to = notes.find("\n## ", from + 1);
    if (from == std::string::npos) {
        return rows;
    }
    for (const std::string& line : Lines(notes.substr(from, to - from))) {
        if (line.rfind("| ", 0) != 0 || line.rfind("| input |", 0) == 0 || line.rfind("|---", 0) == 0) {
            continue;
        }
        const size_t end = line.find(" |", 2);
        rows.insert(line.substr(2, end - 2));
    }
    return rows;
}

} // namespace

// Each call that reads outside data is one line of the list, and the list
// names only calls the code makes; a line's row is a row of the table, or
// "none: why" for a call that reads nothing from outside.
TEST(InputSites, EveryCallThatReadsOutsideDataIsListedWithItsRow) {
    const std::string notes = ReadFileBytes(kTreeRoot / "docs" / "development.md");
    const std::vector<ListedSite> listed = ListedSites(notes);
    ASSERT_FALSE(listed.empty()) << "docs/development.md has no list under \"" << kListHeading << "\"";
    const std::set<std::string> rows = TableRows(notes);
    ASSERT_FALSE(rows.empty());

    std::multiset<std::string> unclaimed;
    for (const ListedSite& site : listed) {
        SCOPED_TRACE(site.text);
        EXPECT_FALSE(site.file.empty()) << "a line of the list is not \"file | row | code\"";
        EXPECT_TRUE(rows.contains(site.row) || site.row.rfind("none: ", 0) == 0)
            << "the row \"" << site.row << "\" is no row of the tables under \"## Inputs from outside\"";
        unclaimed.insert(site.file + " | " + site.code);
    }
    std::string missing;
    for (const Site& site : SitesInCode()) {
        const auto it = unclaimed.find(site.Key());
        if (it != unclaimed.end()) {
            unclaimed.erase(it);
            continue;
        }
        missing += "  " + site.file + ":" + std::to_string(site.line) + " calls " + site.call + "; add the line\n    " +
                   site.file + " | ROW | " + site.code + "\n";
    }
    EXPECT_TRUE(missing.empty()) << "calls that read outside data and are not in the list under \"" << kListHeading
                                 << "\" in docs/development.md (ROW: the first cell of the row that holds it, or "
                                    "\"none: why\"):\n"
                                 << missing;
    std::string stale;
    for (const std::string& key : unclaimed) {
        stale += "  " + key + "\n";
    }
    EXPECT_TRUE(stale.empty()) << "lines of the list that no call in the code matches any more (remove them, or "
                                  "write them as the code now stands):\n"
                               << stale;
}

// The patterns find what they are for, and no comment, text or definition.
TEST(InputSites, ThePatternsFindCallsOnly) {
    struct Case {
        const char* line;
        bool call;
    };
    const Case cases[] = {
        {"    FILE* f = std::fopen(path, \"rb\");", true},
        {"    const int fd = ::open(path.c_str(), O_RDONLY);", true},
        {"    std::ifstream in(path, std::ios::binary);", true},
        {"    zip_t* z = zip_open(p, 0, &e);", true},
        {"        handle.reset(zip_fdopen(file, ZIP_RDONLY, &zipError));", true},
        {"    if (document->Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {", true},
        {"    return LoadFileWithin(filePath, kMaxFileSize);", true},
        {"    BoundedFileReader reader(kMaxBytes, \"a GUI layout\");", true},
        {"    if (stream.is_open()) {", false},
        {"    // the file is opened with fopen( first", false},
        {"    SPDLOG_ERROR(\"f3d.k2a is not open (absent)\");", false},
        {"std::shared_ptr<File> K2aArchive::LoadFile(const std::string& filePath) {", false},
        {"    bool Open() override;", false},
        {"    std::shared_ptr<File> LoadFileWithin(const std::string& filePath, uint64_t maxSize) override;", false},
        {"#include <fstream>", false},
        {"    ImGui::LoadIniSettingsFromMemory(reader.Text().data(), reader.Text().size());", true},
        {"    if (pread(fd, tail.data(), tail.size(), size - tail.size()) != n) {", true},
        {"        const ssize_t got = ::read(source, buffer, sizeof(buffer));", true},
        {"    const ssize_t got = readv(fd, parts, 2);", true},
        {"    if (std::fread(buffer, 1, size, file) != size) {", true},
        {"    for (std::string line; std::getline(in, line);) {", true},
        {"    while (std::fgets(line, sizeof(line), status) != nullptr) {", true},
        {"    const ssize_t got = recvmsg(socket, &message, 0);", true},
        {"    const std::string& text = reader.Read();", false},
        {"    mReadCount++;", false},
        {"    const int32_t axis = read(\"SDLControllerAxis\", -1);", false},
        {"    // pread( is how the end records are read", false},
        {"    spdlog::thread_pool()->Spread(1);", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string code = CodeOf(c.line);
        EXPECT_EQ(CallIn(code) != nullptr && !Defines(code), c.call);
    }
}
