/*
 * Checks the exported Resource functions by comparing their answers with each other, with files
 * written for the test and with the C++ manager underneath. One fixture has no resource manager
 * and probes the default answers. The other writes two small folder archives, starts a manager
 * over them and then exercises lookup, version copying, cache invalidation and directory patterns.
 * The last test repeats a few of these calls through function pointers taken from the shared
 * library, which needs a context of its own, created, configured and given resources in that order
 * before its lookups can answer.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <limits>

#include "support/ContextFixture.h"
#include "support/LogCapture.h"
#include "LoaderTestHelpers.h"
#include "ResourceTestHelpers.h"
#include "vorn/bridge/ResourceBridge.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/resource/type/Shader.h"

using namespace ResourceTest;
using namespace LoaderTest;

namespace {

// The text follows the header unchanged and without a terminator, so the last byte of the file is
// the last character of the text. The data checks below rely on that.
std::string HeaderedShaderFile(const std::string& text, bool custom = false) {
    return Header(0, custom, 0x53484144, 0) + text;
}

// Two folder archives declaring game versions 3 and 5, and a context over them.
class ResourceExports : public ContextFixture {
protected:
    // The files are on disk before the manager is given their folders. A failed assertion here
    // makes GoogleTest skip the test body, so the tests can use mContext without checking it.
    void SetUp() override {
        // The explicit length 5 keeps the zero bytes, which would otherwise end the string at
        // once. After the leading 0, the bytes 03 00 00 00 are 3 with the low byte first.
        WriteBytes(mDir / "base/version", std::string("\x00\x03\x00\x00\x00", 5));
        WriteBytes(mDir / "base/shaders/a.fs", HeaderedShaderFile("a"));
        WriteBytes(mDir / "base/shaders/b.fs", HeaderedShaderFile("b", true));
        // Here the leading byte is 1 and the value has its high byte first, so 00 00 00 05 is 5.
        // Between them the two archives cover both byte orders.
        WriteBytes(mDir / "patch/version", std::string("\x01\x00\x00\x00\x05", 5));
        WriteBytes(mDir / "patch/shaders/c.fs", HeaderedShaderFile("c"));
        mContext = MakeSettingsContext("resources", "resources.json");
        // The order of the folders matters: the version test expects 3 from base ahead of 5 from
        // patch.
        ASSERT_TRUE(mContext->InitResourceManager({mDir / "base", mDir / "patch"}, {}, 0, false));
    }

    std::shared_ptr<Vorn::ResourceManager> Manager() { return mContext->GetResourceManager(); }

    // Declared before the folder, so it is constructed first and destroyed last, and the folder's
    // cleanup still falls within its lifetime.
    Watchdog mWatchdog{"a resource export test"};
    TempFolder mDir;
    Vorn::Context* mContext = nullptr;
};

} // namespace

TEST(ResourceExportsNoContext, CrcByNameNeedsNoContext) {
    // The check below proves nothing if an earlier test in the same process left a context active,
    // so stop here in that case.
    ASSERT_EQ(Vorn::Context::GetRawInstance(), nullptr);
    EXPECT_EQ(ResourceGetCrcByName("abc"), 0xFB747EC5060B68FDull);
    EXPECT_EQ(ResourceGetCrcByName(""), 0xFFFFFFFFFFFFFFFFull);
}

// Every export, called with no context and with a context that has no
// resource manager, answers as for a resource that does not exist.
class ResourceExportsWithoutManager : public ContextFixture {};

TEST_F(ResourceExportsWithoutManager, EveryExportAnswersWithItsDefault) {
    // Computed before any context exists. The lambdas capture it by reference, and one row
    // compares it with a fresh hash in both rounds.
    const uint64_t crc = ResourceGetCrcByName("shaders/a.fs");
    const struct {
        const char* name;
        // Exports that return nothing are wrapped with the comma operator as "call, true", so
        // their rows pass as soon as the call comes back.
        std::function<bool()> answersDefault;
    } exports[] = {
        {"ResourceLoad(path)", [] { return ResourceLoad("shaders/a.fs") == nullptr; }},
        {"ResourceLoad(crc)", [&] { return ResourceLoad(crc) == nullptr; }},
        {"IsResourceManagerLoaded", [] { return !IsResourceManagerLoaded(); }},
        {"ResourceGetCrcByName", [&] { return ResourceGetCrcByName("shaders/a.fs") == crc; }},
        {"ResourceGetCrcByName(null)", [] { return ResourceGetCrcByName(nullptr) == ResourceGetCrcByName(""); }},
        {"ResourceGetNameByCrc", [&] { return ResourceGetNameByCrc(crc) == nullptr; }},
        {"ResourceGetDataByName", [] { return ResourceGetDataByName("shaders/a.fs") == nullptr; }},
        {"ResourceGetDataByCrc", [&] { return ResourceGetDataByCrc(crc) == nullptr; }},
        {"ResourceGetSizeByName", [] { return ResourceGetSizeByName("shaders/a.fs") == 0; }},
        {"ResourceGetSizeByCrc", [&] { return ResourceGetSizeByCrc(crc) == 0; }},
        {"ResourceGetIsCustomByName", [] { return !ResourceGetIsCustomByName("shaders/a.fs"); }},
        {"ResourceGetIsCustomByCrc", [&] { return !ResourceGetIsCustomByCrc(crc); }},
        {"ResourceDirtyByName", [] { return ResourceDirtyByName("shaders/a.fs"), true; }},
        {"ResourceDirtyByCrc", [&] { return ResourceDirtyByCrc(crc), true; }},
        {"ResourceDirtyDirectory", [] { return ResourceDirtyDirectory("*"), true; }},
        {"ResourceLoadDirectory", [] { return ResourceLoadDirectory("*"), true; }},
        {"ResourceLoadDirectoryAsync", [] { return ResourceLoadDirectoryAsync("*"), true; }},
        {"ResourceUnloadByName", [] { return ResourceUnloadByName("shaders/a.fs"), true; }},
        {"ResourceUnloadByCrc", [&] { return ResourceUnloadByCrc(crc), true; }},
        {"ResourceUnloadDirectory", [] { return ResourceUnloadDirectory("*"), true; }},
        {"ResourceGetGameVersions",
         [] {
             // Both are filled with values the export should not leave or write by chance: count
             // has to change from 99 to 0, while the first slot has to keep its 7.
             uint32_t versions[2] = {7, 7};
             size_t count = 99;
             ResourceGetGameVersions(versions, sizeof(versions), &count);
             return count == 0 && versions[0] == 7;
         }},
        {"ResourceHasGameVersion", [] { return !ResourceHasGameVersion(0); }},
    };
    // The round without a context has to come first, because the context made in the second round
    // stays active for the rest of the test.
    for (const bool withContext : {false, true}) {
        if (withContext) {
            MakeSettingsContext("bare", "bare.json");
            ASSERT_NE(Vorn::Context::GetRawInstance(), nullptr);
            ASSERT_EQ(Vorn::Context::GetRawInstance()->GetResourceManager(), nullptr);
        } else {
            ASSERT_EQ(Vorn::Context::GetRawInstance(), nullptr);
        }
        for (const auto& row : exports) {
            EXPECT_TRUE(row.answersDefault())
                << row.name << (withContext ? " with a context without resources" : " with no active context");
        }
    }
}

TEST_F(ResourceExports, NamesHashesDataAndSizesAgree) {
    EXPECT_TRUE(IsResourceManagerLoaded());
    const auto paths = Manager()->GetArchiveManager()->ListFiles("*.fs");
    // Two files come from base and one from patch; the version files don't match the pattern.
    // Without this check an empty list would let the loop pass untested.
    ASSERT_EQ(paths->size(), 3u);
    for (const std::string& path : *paths) {
        const uint64_t crc = ResourceGetCrcByName(path.c_str());
        EXPECT_EQ(crc, ReferenceCrc64(path));
        ASSERT_NE(ResourceGetNameByCrc(crc), nullptr) << path;
        EXPECT_STREQ(ResourceGetNameByCrc(crc), path.c_str());
        void* data = ResourceGetDataByName(path.c_str());
        ASSERT_NE(data, nullptr) << path;
        // Compares addresses, not contents: lookup by name and by hash must reach the same loaded
        // object.
        EXPECT_EQ(ResourceGetDataByCrc(crc), data) << path;
        // The fourth character from the end is the letter before ".fs". For "shaders/a.fs", 12
        // characters long, that is index 8, "a", which is also the whole text of that file.
        EXPECT_EQ(static_cast<std::string*>(data)->back(), path[path.size() - 4]) << "a.fs holds \"a\", and so on";
        // The size of the string object the data is, not of its text.
        EXPECT_EQ(ResourceGetSizeByName(path.c_str()), sizeof(std::string));
        EXPECT_EQ(ResourceGetSizeByCrc(crc), sizeof(std::string));
        EXPECT_EQ(ResourceGetIsCustomByName(path.c_str()), path == "shaders/b.fs") << path;
        EXPECT_EQ(ResourceGetIsCustomByCrc(crc), path == "shaders/b.fs") << path;
        EXPECT_EQ(ResourceLoad(path.c_str()), ResourceLoad(crc));
    }

    // Hashing works for any name, known or not; it is the lookups by that hash that have to come
    // back empty.
    const uint64_t unknown = ResourceGetCrcByName("no/such/file");
    EXPECT_EQ(ResourceGetNameByCrc(unknown), nullptr);
    EXPECT_EQ(ResourceGetDataByCrc(unknown), nullptr);
    EXPECT_EQ(ResourceGetSizeByCrc(unknown), 0u);
    EXPECT_FALSE(ResourceGetIsCustomByCrc(unknown));
    EXPECT_EQ(ResourceGetDataByName("no/such/file"), nullptr);
    EXPECT_EQ(ResourceLoad(unknown), nullptr);
}

TEST_F(ResourceExports, GameVersions) {
    // The size counts bytes: 7 copies the whole first version and three bytes of the second.
    struct Case {
        size_t bufferSize;
        std::vector<uint32_t> copied;
    };
    for (const auto& c : std::vector<Case>{{0, {}}, {4, {3}}, {7, {3, 0xAA000005}}, {8, {3, 5}}, {16, {3, 5}}}) {
        // Four slots make 16 bytes, so the largest case stays in bounds. The fill shows which
        // bytes were written: with size 7, the second slot receives 05 00 00 and keeps its top AA,
        // which reads as 0xAA000005 on a little-endian machine.
        std::vector<uint32_t> buffer(4, 0xAAAAAAAA);
        size_t count = 99;
        ResourceGetGameVersions(buffer.data(), c.bufferSize, &count);
        // The count is the number of versions available, not the number copied, so it is 2 even
        // for a size of 0.
        EXPECT_EQ(count, 2u) << c.bufferSize;
        for (size_t i = 0; i < buffer.size(); i++) {
            EXPECT_EQ(buffer[i], i < c.copied.size() ? c.copied[i] : 0xAAAAAAAA)
                << c.bufferSize << " bytes, slot " << i;
        }
    }
    EXPECT_TRUE(ResourceHasGameVersion(5));
    EXPECT_TRUE(ResourceHasGameVersion(3));
    EXPECT_FALSE(ResourceHasGameVersion(4));
}

TEST_F(ResourceExports, DirtyAndUnloadMakeTheNextLoadReadTheFileAgain) {
    // Holding first, second and third keeps the old objects alive. A reloaded object therefore
    // can't reuse an old address, and comparing pointers really tells a reload from a cache hit.
    const auto first = ResourceLoad("shaders/a.fs");
    ASSERT_NE(first, nullptr);
    WriteBytes(mDir / "base/shaders/a.fs", HeaderedShaderFile("A"));
    EXPECT_EQ(ResourceLoad("shaders/a.fs"), first) << "still cached";

    ResourceDirtyByName("shaders/a.fs");
    const auto second = ResourceLoad("shaders/a.fs");
    ASSERT_NE(second, first);
    // A new pointer alone would not show that the file was read again; the changed text does.
    EXPECT_EQ(std::dynamic_pointer_cast<Vorn::Shader>(second)->Data, "A");

    ResourceUnloadByName("shaders/a.fs");
    EXPECT_EQ(Manager()->GetCachedResource("shaders/a.fs"), nullptr);
    const auto third = ResourceLoad("shaders/a.fs");
    EXPECT_NE(third, second);

    ResourceDirtyByCrc(ResourceGetCrcByName("shaders/a.fs"));
    // Marking by hash sets the flag on the very object the caller still holds, without waiting for
    // another load.
    EXPECT_TRUE(third->IsDirty());
    // Nothing to compare here: the call with an unknown hash only has to return.
    ResourceDirtyByCrc(ResourceGetCrcByName("unknown"));

    const auto c = ResourceLoad("shaders/c.fs");
    ResourceUnloadByCrc(ResourceGetCrcByName("never heard of it"));
    EXPECT_EQ(Manager()->GetCachedResource("shaders/c.fs"), c) << "an unknown hash unloads nothing";
    ResourceUnloadByCrc(ResourceGetCrcByName("shaders/c.fs"));
    EXPECT_EQ(Manager()->GetCachedResource("shaders/c.fs"), nullptr);
}

TEST_F(ResourceExports, Directories) {
    ResourceLoadDirectory("shaders/*");
    // One pattern reaches across both archives, since a and b are in base and c is in patch.
    for (const char* path : {"shaders/a.fs", "shaders/b.fs", "shaders/c.fs"}) {
        EXPECT_NE(Manager()->GetCachedResource(path), nullptr) << path;
    }
    ResourceUnloadDirectory("shaders/*");
    for (const char* path : {"shaders/a.fs", "shaders/b.fs", "shaders/c.fs"}) {
        EXPECT_EQ(Manager()->GetCachedResource(path), nullptr) << path;
    }
    // Nothing waits for the asynchronous load, so marking and the blocking load may overlap with
    // it. Only the result after the blocking load is checked, as anything earlier would depend on
    // timing.
    ResourceLoadDirectoryAsync("shaders/*");
    ResourceDirtyDirectory("shaders/*");
    ResourceLoadDirectory("shaders/*");
    EXPECT_NE(ResourceGetDataByName("shaders/b.fs"), nullptr);
}

// The exports as an engine reaches them: by plain name, in the shared library.
TEST_F(ResourceExports, PlainNamesThroughDlopen) {
    // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here and
    // not in the middle of a call. RTLD_LOCAL keeps its symbols from serving libraries loaded
    // later.
    void* library = dlopen(QNZ_TEST_BIN_DIR "/libquenzel.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // The two ResourceLoad overloads can't share one plain name, so they are looked up by their
    // mangled names: PKc takes a const char*, m an unsigned long.
    const char* names[] = {"IsResourceManagerLoaded", "ResourceGetCrcByName",       "ResourceGetNameByCrc",
                           "ResourceGetDataByName",   "ResourceGetDataByCrc",       "ResourceGetSizeByName",
                           "ResourceGetSizeByCrc",    "ResourceGetIsCustomByName",  "ResourceGetIsCustomByCrc",
                           "ResourceDirtyByName",     "ResourceDirtyByCrc",         "ResourceDirtyDirectory",
                           "ResourceLoadDirectory",   "ResourceLoadDirectoryAsync", "ResourceUnloadByName",
                           "ResourceUnloadByCrc",     "ResourceUnloadDirectory",    "ResourceGetGameVersions",
                           "ResourceHasGameVersion",  "_Z12ResourceLoadPKc",        "_Z12ResourceLoadm"};
    for (const char* name : names) {
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }

    using CreateFn = void* (*)(const std::string&, const std::string&, const std::string&);
    using StepFn = bool (*)(void*);
    using InitResourcesFn =
        bool (*)(void*, const std::vector<std::string>&, const std::unordered_set<uint32_t>&, uint32_t, bool);
    // The mangled names encode the parameter types but not the return types. A changed parameter
    // makes the lookup return null, while a changed return type goes unnoticed, so the function
    // types above must be kept in step by hand. Member functions take their object as an explicit
    // first argument.
    const auto create = reinterpret_cast<CreateFn>(dlsym(
        library,
        "_ZN4Vorn7Context27CreateUninitializedInstanceERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_S8_"));
    const auto initConfig = reinterpret_cast<StepFn>(dlsym(library, "_ZN4Vorn7Context17InitConfigurationEv"));
    const auto initResources = reinterpret_cast<InitResourcesFn>(
        dlsym(library, "_ZN4Vorn7Context19InitResourceManagerERKSt6vectorINSt7__cxx1112basic_stringIcSt11char_traitsIcE"
                       "SaIcEEESaIS7_EERKSt13unordered_setIjSt4hashIjESt8equal_toIjESaIjEEjb"));
    const auto destroy = reinterpret_cast<void (*)()>(dlsym(library, "_ZN4Vorn7Context15DestroyInstanceEv"));
    // Calling a null pointer would crash the whole test program, so all four are checked before
    // the first use.
    ASSERT_TRUE(create && initConfig && initResources && destroy);

    const auto crcByName = reinterpret_cast<uint64_t (*)(const char*)>(dlsym(library, "ResourceGetCrcByName"));
    const auto nameByCrc = reinterpret_cast<const char* (*)(uint64_t)>(dlsym(library, "ResourceGetNameByCrc"));
    const auto sizeByName = reinterpret_cast<size_t (*)(const char*)>(dlsym(library, "ResourceGetSizeByName"));
    const auto customByCrc = reinterpret_cast<bool (*)(uint64_t)>(dlsym(library, "ResourceGetIsCustomByCrc"));
    const auto hasVersion = reinterpret_cast<bool (*)(uint32_t)>(dlsym(library, "ResourceHasGameVersion"));
    const auto unloadByCrc = reinterpret_cast<void (*)(uint64_t)>(dlsym(library, "ResourceUnloadByCrc"));
    // The fixture already has a context in the test program, but the library keeps separate state
    // and does not see it.
    EXPECT_EQ(crcByName("abc"), 0xFB747EC5060B68FDull) << "no context in the library's copy of the runtime";

    void* context = create("dl-resources", "d", "dl.json");
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(initConfig(context));
    ASSERT_TRUE(initResources(context, {mDir / "base", mDir / "patch"}, {}, 0, false));
    EXPECT_STREQ(nameByCrc(crcByName("shaders/c.fs")), "shaders/c.fs");
    EXPECT_EQ(sizeByName("shaders/b.fs"), sizeof(std::string)) << "the string object the data is";
    EXPECT_TRUE(customByCrc(crcByName("shaders/b.fs")));
    EXPECT_TRUE(hasVersion(5));
    unloadByCrc(crcByName("unknown"));
    // Must run before dlclose, since the context's code lives in the library and may be unmapped
    // with it.
    destroy();
    dlclose(library);
}
