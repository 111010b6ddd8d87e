/*
 * Checks how the readers turn files into display lists, matrices, textures, vertices and lights,
 * and how the finished objects behave. The fixture tests load by path through the resource manager
 * and compare the result with the data in mExpected, or look for the error line of a failed load.
 * The plain tests need no archive: they wrap a byte string in a File and call a factory directly,
 * or build the objects by hand. The hand-built ones cover default values, the release of raw
 * memory and the lookup of an address among a list's texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GraphicsResourcesFixture.h"
#include "support/LogCapture.h"
#include "vorn/fast/resource/DisplayList.h"
#include "vorn/fast/resource/Light.h"
#include "vorn/fast/resource/Matrix.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/fast/resource/Vertex.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/stream/MemoryStream.h"

TEST_F(GraphicsResources, EveryFileReadsBackFieldByField) {
    // Without this floor an empty set of expectations would skip the loop and the test would pass
    // having checked nothing.
    ASSERT_GE(mExpected.size(), 15u);
    for (const auto& [path, expect] : mExpected.items()) {
        SCOPED_TRACE(path);
        // The capture lives for one iteration, so an error line from an earlier file cannot
        // satisfy the check for a refused one.
        LogCapture log(spdlog::level::err);
        const auto resource = Manager()->LoadResourceProcess(path);
        const std::string kind = expect["kind"];
        if (kind == "refused") {
            EXPECT_EQ(resource, nullptr);
            EXPECT_FALSE(log.Lines().empty()) << "a refused file leaves an error line";
            continue;
        }
        ASSERT_NE(resource, nullptr) << log.Text();
        if (kind == "dl") {
            auto list = std::dynamic_pointer_cast<Fast::DisplayList>(resource);
            ASSERT_NE(list, nullptr);
            // Both sides are brought to int32_t, so an id with its top bit set compares equal
            // whether the data writes it as negative or as a large unsigned number.
            EXPECT_EQ(static_cast<int32_t>(list->UCode), expect["ucode"].get<int32_t>());
            const auto& commands = expect["commands"];
            // The sizes must match before the loop, which indexes both sides with the same i. A
            // command counts as 16 bytes, so a list of 3 has to report 48.
            ASSERT_EQ(list->Instructions.size(), commands.size());
            EXPECT_EQ(list->GetPointerSize(), 16 * commands.size());
            EXPECT_EQ(list->GetPointer(), list->Instructions.data());
            EXPECT_EQ(resource->GetRawPointer(), list->Instructions.data());
            for (size_t i = 0; i < commands.size(); i++) {
                EXPECT_EQ(list->Instructions[i].w0, commands[i][0].get<uint64_t>()) << "command " << i;
                EXPECT_EQ(list->Instructions[i].w1, commands[i][1].get<uint64_t>()) << "command " << i;
            }
        } else if (kind == "mtx") {
            auto matrix = std::dynamic_pointer_cast<Fast::Matrix>(resource);
            ASSERT_NE(matrix, nullptr);
            EXPECT_EQ(matrix->GetPointerSize(), 64u);
            // The matrix is read as one flat run of 16 int32_t, 64 bytes in all, so the expected
            // words are listed in memory order and not by row and column.
            const int32_t* words = &matrix->GetPointer()->m[0][0];
            for (int i = 0; i < 16; i++) {
                EXPECT_EQ(words[i], expect["words"][i].get<int32_t>()) << "word " << i;
            }
        } else if (kind == "tex") {
            auto texture = std::dynamic_pointer_cast<Fast::Texture>(resource);
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->Type, expect["type"].get<uint32_t>());
            EXPECT_EQ(texture->Width, expect["width"].get<uint16_t>());
            EXPECT_EQ(texture->Height, expect["height"].get<uint16_t>());
            EXPECT_EQ(texture->Flags, expect["flags"].get<uint32_t>());
            EXPECT_EQ(texture->HByteScale, expect["hscale"].get<float>());
            EXPECT_EQ(texture->VPixelScale, expect["vscale"].get<float>());
            EXPECT_EQ(texture->ImageDataSize, expect["size"].get<uint32_t>());
            EXPECT_EQ(texture->GetPointerSize(), expect["size"].get<size_t>());
            // The next check dereferences Buffer, so a null one has to stop the test here. As
            // ImageData is an address inside that buffer, it stays valid only while the buffer is
            // held.
            ASSERT_NE(texture->Buffer, nullptr);
            EXPECT_EQ(texture->ImageData,
                      reinterpret_cast<uint8_t*>(texture->Buffer->data()) + expect["offset"].get<size_t>())
                << "the image is not copied: it points into the file's buffer";
            const std::vector<uint8_t> image = expect["image"];
            EXPECT_EQ(std::vector<uint8_t>(texture->ImageData, texture->ImageData + texture->ImageDataSize), image)
                << "image bytes are never swapped";
        } else if (kind == "vtx") {
            auto vertices = std::dynamic_pointer_cast<Fast::Vertex>(resource);
            ASSERT_NE(vertices, nullptr);
            const auto& rows = expect["vertices"];
            ASSERT_EQ(vertices->VertexList.size(), rows.size());
            EXPECT_EQ(vertices->GetPointerSize(), 16 * rows.size());
            for (size_t i = 0; i < rows.size(); i++) {
                const Fast::F3DVtx_t& v = vertices->VertexList[i].v;
                const auto& row = rows[i];
                // The order here is the column order of the expected rows: three ob, flag, two tc,
                // four cn. Widening to int lets signed and unsigned fields be compared by value.
                const int actual[10] = {v.ob[0], v.ob[1], v.ob[2], v.flag,  v.tc[0],
                                        v.tc[1], v.cn[0], v.cn[1], v.cn[2], v.cn[3]};
                for (int f = 0; f < 10; f++) {
                    EXPECT_EQ(actual[f], row[f].get<int>()) << "vertex " << i << " field " << f;
                }
            }
        } else if (kind == "light") {
            auto light = std::dynamic_pointer_cast<Fast::Light>(resource);
            ASSERT_NE(light, nullptr);
            EXPECT_EQ(light->GetPointerSize(), 24u);
            const std::vector<uint8_t> bytes = expect["bytes"];
            EXPECT_EQ(std::vector<uint8_t>(light->Data.bytes, light->Data.bytes + 24), bytes)
                << "light records are copied as stored, in either byte order";
        } else {
            // FAIL returns from the test body, so a kind with no branch here ends the run and the
            // files after it are not checked.
            FAIL() << "unknown kind " << kind;
        }
    }
}

TEST_F(GraphicsResources, ListsThatRunOutFailTheirLoadWithAnErrorLine) {
    // One capture serves all four loads because each expected message names its own path and
    // cannot be mistaken for another file's.
    LogCapture log(spdlog::level::err);
    EXPECT_EQ(Manager()->LoadResourceProcess("dl/short"), nullptr);
    EXPECT_TRUE(log.Contains("Display list dl/short ends before its end command")) << log.Text();
    EXPECT_EQ(Manager()->LoadResourceProcess("dl/short-pair"), nullptr);
    EXPECT_TRUE(log.Contains("dl/short-pair ends inside a two-command form")) << log.Text();
    EXPECT_EQ(Manager()->LoadResourceProcess("tex/short"), nullptr);
    EXPECT_TRUE(log.Contains("Texture tex/short declares 33 bytes of image data, but its file holds 32 more"))
        << log.Text();
    // At 16 bytes a vertex, 268435456 vertices take 4294967296 bytes, exactly 2^32. A 32-bit byte
    // count would wrap to 0 and seem to fit in the file, so the count itself must be refused.
    EXPECT_EQ(Manager()->LoadResourceProcess("vtx/lying"), nullptr);
    EXPECT_TRUE(log.Contains("Vertex list vtx/lying declares 268435456 vertices")) << log.Text();
}

namespace {

// A file without the 64-byte header, read straight through a factory.
std::shared_ptr<Vorn::File> HeaderlessFile(const std::string& bytes) {
    auto file = std::make_shared<Vorn::File>();
    file->Buffer = std::make_shared<std::vector<char>>(bytes.begin(), bytes.end());
    // The stream is built from file->Buffer, so the buffer has to be set first.
    file->Reader = std::make_shared<Vorn::BinaryReader>(std::make_shared<Vorn::MemoryStream>(file->Buffer, 0));
    file->IsLoaded = true;
    return file;
}

std::shared_ptr<Vorn::ResourceInitData> BinaryInitData() {
    auto initData = std::make_shared<Vorn::ResourceInitData>();
    initData->Path = "headerless";
    // The display list reader accepts format 0. Each call returns a new object, so the mismatch
    // test can change its format without touching another test's data.
    initData->Format = 0;
    return initData;
}

} // namespace

TEST(GraphicsResourceReaders, HeaderlessListPadsToItsFirstCommandAtByte8) {
    // Microcode 0 at byte 0, seven padding bytes, then an end command.
    std::string bytes(1, '\0');
    // The filler is 0x55 and not zero, so a reader that failed to skip it would take 0x55555555
    // for the first command word.
    bytes += std::string(7, '\x55');
    // The length 8 is needed: without it the literal would end at its leading zero byte and add
    // nothing. Read in little-endian order, the first four bytes give 0xB8000000, and the end
    // command is itself kept in the list.
    bytes += std::string("\x00\x00\x00\xB8\x00\x00\x00\x00", 8);
    Fast::ResourceFactoryBinaryDisplayListV0 factory;
    auto list =
        std::dynamic_pointer_cast<Fast::DisplayList>(factory.ReadResource(HeaderlessFile(bytes), BinaryInitData()));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Instructions.size(), 1u);
    EXPECT_EQ(list->Instructions[0].w0, 0xB8000000u);
}

TEST(GraphicsResourceReaders, FormatMismatchIsRefused) {
    auto initData = BinaryInitData();
    initData->Format = 1;
    LogCapture log(spdlog::level::err);
    // The 64 zero bytes are as many as a matrix needs, so the format is left as the reason for the
    // refusal.
    EXPECT_EQ(Fast::ResourceFactoryBinaryMatrixV0().ReadResource(HeaderlessFile(std::string(64, '\0')), initData),
              nullptr);
    EXPECT_TRUE(log.Contains("resource file format does not match factory format.")) << log.Text();
}

TEST(GraphicsResourceReaders, EndOpcodesAndDefaults) {
    // Ids 0 to 3 end with 0xB8, 4 and 5 with 0xDF. The last row is far above the others and checks
    // that such an id still gets an answer, 0xFF.
    const struct {
        uint32_t ucode;
        uint8_t end;
    } rows[] = {{0, 0xB8}, {1, 0xB8}, {2, 0xB8}, {3, 0xB8}, {4, 0xDF}, {5, 0xDF}, {6, 0xFF}, {0xFFFFFFF0, 0xFF}};
    for (const auto& row : rows) {
        EXPECT_EQ(static_cast<uint8_t>(Fast::GetEndOpcodeByUCode(static_cast<UcodeHandlers>(row.ucode))), row.end)
            << "microcode " << row.ucode;
    }
    Fast::Texture texture;
    EXPECT_EQ(texture.Flags, 0u);
    EXPECT_EQ(texture.HByteScale, 1.0f);
    EXPECT_EQ(texture.VPixelScale, 1.0f);
    EXPECT_EQ(texture.GetPointer(), nullptr);
    EXPECT_NE(texture.GetInitData(), nullptr) << "the no-argument constructors carry an empty init data";

    // Image data an engine allocated itself is released with the texture (the
    // sanitizer build reports a leak or a mismatched delete otherwise).
    auto owned = std::make_unique<Fast::Texture>();
    // No Buffer is set, so nothing else holds these 16 bytes, and they have to go when the
    // unique_ptr destroys the texture at the end of the test.
    owned->ImageData = static_cast<uint8_t*>(operator new(16));
    owned->ImageDataSize = 16;
    // Likewise the texts a display list's commands point to.
    Fast::DisplayList list;
    // strdup allocates with malloc, so these texts need free, whereas the image data above needs
    // operator delete.
    list.Strings.push_back(strdup("__KVA__textures/a"));
}

TEST(GraphicsResourceReaders, OwnBytesAtFindsTheTextHoldingAnAddressAmongMany) {
    // Texts of several lengths, malloc'd in whatever order the heap gives:
    // the answer must not depend on the order they were kept in.
    Fast::DisplayList list;
    constexpr size_t kTexts = 3000;
    for (size_t i = 0; i < kTexts; i++) {
        // The lengths run from 1 to 7 and start again: text 6 has seven letters, text 7 has one.
        list.Strings.push_back(strdup(std::string(1 + i % 7, 'a').c_str()));
    }
    // The lookup knows the texts present at the last GetPointer, so this call must come after the
    // texts are added and before the first query.
    list.GetPointer();
    std::vector<const char*> sorted(list.Strings.begin(), list.Strings.end());
    // Pointers compare by address here, not by text, so neighbours in this copy are neighbours in
    // memory. The list keeps its own order.
    std::sort(sorted.begin(), sorted.end());
    const auto lengthOf = [](const char* text) { return std::strlen(text); };

    // The first, middle and last addresses cover both ends of the range, where a search that is
    // off by one would miss.
    for (const size_t at : {size_t{0}, kTexts / 2, kTexts - 1}) {
        const char* text = sorted[at];
        const size_t length = lengthOf(text);
        // The answer counts the bytes from the address through the closing zero. For a text of
        // length 5 that is 6 at its start, 4 at offset 2 and 1 at the zero itself.
        EXPECT_EQ(list.OwnBytesAt(text), length + 1) << "first byte of text " << at;
        EXPECT_EQ(list.OwnBytesAt(text + length / 2), length + 1 - length / 2) << "inside text " << at;
        EXPECT_EQ(list.OwnBytesAt(text + length), 1u) << "the zero of text " << at;
    }
    // Between two texts and outside all of them nothing is the list's own.
    int between = 0;
    for (size_t i = 0; i + 1 < sorted.size() && between < 50; i++) {
        const char* afterZero = sorted[i] + lengthOf(sorted[i]) + 1;
        // If the next text starts right after the zero there is no byte between them, and the
        // address would rightly belong to that text.
        if (afterZero < sorted[i + 1]) {
            EXPECT_EQ(list.OwnBytesAt(afterZero), 0u) << "the byte after text " << i;
            EXPECT_EQ(list.OwnBytesAt(sorted[i + 1] - 1), 0u) << "the byte before text " << i + 1;
            between++;
        }
    }
    EXPECT_GT(between, 0) << "malloc leaves gaps between small blocks";
    EXPECT_EQ(list.OwnBytesAt(sorted.front() - 1), 0u);
    EXPECT_EQ(list.OwnBytesAt(sorted.back() + lengthOf(sorted.back()) + 1), 0u);
    const char local = 0;
    EXPECT_EQ(list.OwnBytesAt(&local), 0u);
    EXPECT_EQ(list.OwnBytesAt(nullptr), 0u);

    // A text kept after the list was handed out counts from the next GetPointer.
    list.Strings.push_back(strdup("late"));
    list.GetPointer();
    // Four letters and the closing zero make 5.
    EXPECT_EQ(list.OwnBytesAt(list.Strings.back()), 5u);
}
