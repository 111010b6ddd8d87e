#pragma once

// The porting guide's fenced code blocks, as the tests that compile them read
// them: a program's block is the first one after the line that names its file
// ("(`docs/porting/MinimalPort.cpp`)"), and the CMake blocks, in order, make
// one CMakeLists.txt.
#include <filesystem>
#include <string>
#include <vector>

#include "support/Files.h"

namespace GuideBlocks {

inline const std::filesystem::path kRoot = std::filesystem::path(QNZ_TEST_SOURCE_DIR) / "..";

// The guide's programs, by their files under docs/porting/.
inline const std::vector<std::string> kPrograms = {"MinimalPort.cpp", "PortPlugin.cpp"};

struct Block {
    std::string language; // the word after the opening fence
    std::string text;     // every line of the block, each with its newline
    size_t start = 0;     // where its opening fence begins in the guide
};

inline std::string Guide() {
    return ReadFileBytes(kRoot / "docs" / "porting.md");
}

// Every fenced block, in order; a block runs from a line "```WORD" to the
// next line "```".
inline std::vector<Block> Blocks(const std::string& guide) {
    std::vector<Block> blocks;
    size_t at = 0;
    while ((at = guide.find("```", at)) != std::string::npos) {
        if (at != 0 && guide[at - 1] != '\n') {
            at += 3;
            continue;
        }
        const size_t lineEnd = guide.find('\n', at);
        if (lineEnd == std::string::npos) {
            break;
        }
        Block block;
        block.language = guide.substr(at + 3, lineEnd - at - 3);
        block.start = at;
        const size_t body = lineEnd + 1;
        const size_t close = guide.find("\n```\n", lineEnd);
        if (close == std::string::npos) {
            block.text = guide.substr(body);
            blocks.push_back(block);
            break;
        }
        block.text = close + 1 > body ? guide.substr(body, close + 1 - body) : "";
        blocks.push_back(block);
        at = close + 5;
    }
    return blocks;
}

// The index in `blocks` of the program's block, or -1 when the guide does not
// name the file or has no block after that.
inline int ProgramBlock(const std::string& guide, const std::vector<Block>& blocks, const std::string& file) {
    const size_t named = guide.find("(`docs/porting/" + file + "`)");
    if (named == std::string::npos) {
        return -1;
    }
    for (size_t i = 0; i < blocks.size(); i++) {
        if (blocks[i].start > named) {
            return blocks[i].language == "cpp" ? static_cast<int>(i) : -1;
        }
    }
    return -1;
}

// The CMake blocks one after the other.
inline std::string CMakeLists(const std::vector<Block>& blocks) {
    std::string text;
    for (const Block& block : blocks) {
        if (block.language == "cmake") {
            text += block.text + "\n";
        }
    }
    return text;
}

} // namespace GuideBlocks
