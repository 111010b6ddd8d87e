/*
 * Checks the exported functions that give a texture's width, height and size, by name and by hash.
 * Real textures from the fixture's archive must give their own values. A missing file, a refused
 * one, another kind of resource, a null path or the lack of a manager must give all ones and an
 * error line. The last test looks the functions up by plain name in the shared library and calls
 * two of them there.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "GraphicsResourcesFixture.h"
#include "support/LogCapture.h"
#include "vorn/bridge/ResourceBridge.h"

namespace {

constexpr size_t kNoSize = std::numeric_limits<size_t>::max();
constexpr const char* kMissingLine = "Given texture path is a non-existent resource";

// All ones from every query, with the error line each time.
void ExpectNoTexture(const char* path, uint64_t crc) {
    SCOPED_TRACE(path);
    // The wrapper widens the answers to size_t. A 16-bit width or height of all ones therefore
    // arrives as 0xFFFF, while a size fills the whole type and equals kNoSize.
    const struct {
        const char* name;
        std::function<size_t()> query;
        size_t none;
    } queries[] = {
        {"WidthByName", [&] { return ResourceGetTexWidthByName(path); }, 0xFFFF},
        {"WidthByCrc", [&] { return ResourceGetTexWidthByCrc(crc); }, 0xFFFF},
        {"HeightByName", [&] { return ResourceGetTexHeightByName(path); }, 0xFFFF},
        {"HeightByCrc", [&] { return ResourceGetTexHeightByCrc(crc); }, 0xFFFF},
        {"SizeByName", [&] { return ResourceGetTexSizeByName(path); }, kNoSize},
        {"SizeByCrc", [&] { return ResourceGetTexSizeByCrc(crc); }, kNoSize},
    };
    for (const auto& q : queries) {
        // A new capture for each query shows that every one of the six logs its own line.
        LogCapture log(spdlog::level::err);
        EXPECT_EQ(q.query(), q.none) << q.name;
        EXPECT_TRUE(log.Contains(kMissingLine)) << q.name << ": " << log.Text();
    }
}

} // namespace

// The textures of the Python-written K2A, through the exports.
using TextureQueries = GraphicsResources;

TEST_F(TextureQueries, AnswerFromTheTextureByNameAndByHash) {
    // 70000 & 0xFFFF is 4464: a width answer has 16 bits, so the low half of 70000 is what is
    // expected.
    const struct {
        const char* path;
        uint16_t width;
        uint16_t height;
        size_t size;
    } rows[] = {{"tex/v0-le", 70000 & 0xFFFF, 4, 32}, {"tex/v1-be", 8, 2, 32}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const uint64_t crc = ResourceGetCrcByName(row.path);
        EXPECT_EQ(ResourceGetTexWidthByName(row.path), row.width);
        EXPECT_EQ(ResourceGetTexWidthByCrc(crc), row.width);
        EXPECT_EQ(ResourceGetTexHeightByName(row.path), row.height);
        EXPECT_EQ(ResourceGetTexHeightByCrc(crc), row.height);
        EXPECT_EQ(ResourceGetTexSizeByName(row.path), row.size);
        EXPECT_EQ(ResourceGetTexSizeByCrc(crc), row.size);
    }
}

TEST_F(TextureQueries, MissingRefusedAndOtherResourcesAnswerAllOnes) {
    // In order: a path that does not exist, a texture whose load is refused, and two resources of
    // other types.
    for (const char* path : {"no/such/texture", "tex/short", "mtx/le", "light/be"}) {
        ExpectNoTexture(path, ResourceGetCrcByName(path));
    }
    EXPECT_NE(ResourceLoad("mtx/le"), nullptr) << "the matrix itself loads; it is just not a texture";
    ExpectNoTexture(nullptr, 0);
}

class TextureQueriesWithoutManager : public ContextFixture {};

TEST_F(TextureQueriesWithoutManager, AnswerAllOnes) {
    // The first round runs before the test makes a context, the second after it has made one. The
    // hash must be obtainable in both states.
    ExpectNoTexture("tex/v0-le", ResourceGetCrcByName("tex/v0-le"));
    MakeSettingsContext("bare", "bare.json");
    ExpectNoTexture("tex/v0-le", ResourceGetCrcByName("tex/v0-le"));
}

// The queries as an engine reaches them: plain names in the shared library.
TEST(TextureQueriesExported, PlainNamesThroughDlopen) {
    // RTLD_NOW resolves the library's functions at once, so an unresolved one fails here and not
    // at a later call. RTLD_LOCAL keeps its symbols apart from the test program's own.
    void* library = dlopen(QNZ_TEST_BIN_DIR "/libquenzel.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : {"ResourceGetTexWidthByName", "ResourceGetTexWidthByCrc", "ResourceGetTexHeightByName",
                             "ResourceGetTexHeightByCrc", "ResourceGetTexSizeByName", "ResourceGetTexSizeByCrc"}) {
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }
    // dlsym returns an untyped address, so these signatures are written by hand and must be kept
    // equal to the exported declarations.
    const auto widthByName = reinterpret_cast<uint16_t (*)(const char*)>(dlsym(library, "ResourceGetTexWidthByName"));
    const auto sizeByCrc = reinterpret_cast<size_t (*)(uint64_t)>(dlsym(library, "ResourceGetTexSizeByCrc"));
    ASSERT_TRUE(widthByName && sizeByCrc);
    EXPECT_EQ(widthByName("tex/v0-le"), 0xFFFF) << "no context in the library's copy of the runtime";
    EXPECT_EQ(sizeByCrc(1), kNoSize);
    dlclose(library);
}
