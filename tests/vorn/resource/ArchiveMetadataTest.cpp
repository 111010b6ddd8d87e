#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/LogCapture.h"
#include "support/WaitFor.h"
#include "ArchiveTestHelpers.h"
#include "LoaderTestHelpers.h"
#include "MpqWriter.h"
#include "ResourceTestHelpers.h"
#include "vorn/resource/ArchiveJson.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/archive/FolderArchive.h"
#include "vorn/resource/archive/K2aArchive.h"
#include "vorn/resource/archive/KvaArchive.h"
#include "vorn/resource/type/Json.h"

using namespace Vorn;
using namespace ResourceTest;
using namespace LoaderTest;

namespace {

constexpr uint32_t kJson = 0x4A534F4E;

std::string Nested(size_t levels, const std::string& inner = "1") {
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

// A manifest of exactly `size` bytes, padded in its description.
std::string ManifestOfSize(size_t size) {
    const std::string head = R"({"name": "sized", "description": ")";
    const std::string tail = "\"}";
    return head + std::string(size - head.size() - tail.size(), 'd') + tail;
}

// Writes the files into an archive of each kind: the path it is opened with.
using ArchiveWriter =
    std::function<std::string(const TempFolder&, const std::vector<std::pair<std::string, std::string>>&)>;

struct Kind {
    const char* name;
    ArchiveWriter write;
    std::function<std::shared_ptr<Archive>(const std::string&)> make;
};

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"k2a",
         [](const TempFolder& dir, const auto& files) {
             std::vector<ZipEntry> entries;
             for (const auto& [name, data] : files) {
                 entries.push_back({name, data, "deflated"});
             }
             MakeZip(dir / "a.k2a", entries);
             return dir / "a.k2a";
         },
         [](const std::string& path) { return std::make_shared<K2aArchive>(path); }},
        {"kva",
         [](const TempFolder& dir, const auto& files) {
             std::vector<MpqEntry> entries;
             for (const auto& [name, data] : files) {
                 entries.push_back({name, data});
             }
             EXPECT_TRUE(WriteMpq(dir / "a.kva", entries));
             return dir / "a.kva";
         },
         [](const std::string& path) { return std::make_shared<KvaArchive>(path); }},
        {"folder",
         [](const TempFolder& dir, const auto& files) {
             for (const auto& [name, data] : files) {
                 WriteBytes(dir / ("folder/" + name), data);
             }
             return dir / "folder";
         },
         [](const std::string& path) { return std::make_shared<FolderArchive>(path); }},
    };
    return kinds;
}

} // namespace

// Every file an archive describes itself with has a size limit, checked on
// the size it declares before it is read: one byte over is refused with one
// line naming the archive, the file and the limit, and nothing of it is used.
TEST(ArchiveMetadata, VersionAndManifestOverTheirLimitsAreRefusedUnread) {
    const std::string version = std::string("\x00\x2A\x00\x00\x00", 5);
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        {
            TempFolder dir;
            const std::string path =
                kind.write(dir, {{"version", version + std::string(Archive::kMaxVersionFileSize - 5, '\0')},
                                 {"manifest.json", ManifestOfSize(Archive::kMaxManifestSize)}});
            LogCapture log(spdlog::level::err);
            auto archive = kind.make(path);
            archive->Load();
            EXPECT_TRUE(archive->IsLoaded());
            EXPECT_EQ(archive->GetGameVersion(), 42u) << "a version file at its limit is read";
            EXPECT_EQ(archive->GetManifest().name, "sized") << "a manifest at its limit is read";
            EXPECT_TRUE(log.Lines().empty()) << log.Text();
        }
        {
            TempFolder dir;
            const std::string path =
                kind.write(dir, {{"version", version + std::string(Archive::kMaxVersionFileSize - 4, '\0')},
                                 {"manifest.json", ManifestOfSize(Archive::kMaxManifestSize + 1)}});
            LogCapture log(spdlog::level::err);
            auto archive = kind.make(path);
            archive->Load();
            EXPECT_TRUE(archive->IsLoaded());
            EXPECT_FALSE(archive->HasGameVersion());
            EXPECT_EQ(archive->GetManifest().name, "");
            EXPECT_TRUE(log.Contains("File version in archive " + path + " declares 4097 bytes, more than the 4096 "))
                << log.Text();
            EXPECT_TRUE(
                log.Contains("File manifest.json in archive " + path + " declares 65537 bytes, more than the 65536 "))
                << log.Text();
            EXPECT_EQ(log.Lines().size(), 2u) << log.Text();
        }
    }
}

// The limit is on what an entry declares: a zip entry claiming a gigabyte
// for a few stored bytes is refused before any of it is inflated.
TEST(ArchiveMetadata, AForgedManifestSizeIsRefusedBeforeReading) {
    TempFolder dir;
    const std::string path = dir / "forged.k2a";
    MakeZip(path, {{"manifest.json", R"({"name": "forged"})" + std::string(2000, ' '), "deflated"}});
    ASSERT_EQ(PythonStatus(R"(
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(b"PK\x01\x02")
struct.pack_into("<I", data, at + 24, 1 << 30)
open(sys.argv[1], "wb").write(data)
)",
                           {path}),
              0);
    LogCapture log(spdlog::level::err);
    auto archive = Loaded<K2aArchive>(path);
    EXPECT_EQ(archive->GetManifest().name, "");
    EXPECT_TRUE(log.Contains("File manifest.json in archive " + path +
                             " declares 1073741824 bytes, more than the "
                             "65536 it may hold"))
        << log.Text();
}

// A KVA's list declaring more than its limit is refused with one line
// before it is read; the archive opens with nothing indexed, and its files
// still load by name.
TEST(ArchiveMetadata, AKvaListOverItsLimitIsRefusedUnread) {
    TempFolder dir;
    const std::string path = dir / "long-list.kva";
    ASSERT_TRUE(WriteMpq(path, {{"a.bin", "A"}, {"b.bin", "B"}}));
    const std::string forge = kSystemPython + " " +
                              ShellQuote(std::string(QNZ_TEST_SOURCE_DIR) + "/vorn/resource/forge_mpq_size.py") + " " +
                              ShellQuote(path);
    ASSERT_EQ(RunShell(forge + " '(listfile)' size " + std::to_string(KvaArchive::kMaxListFileSize + 1)), 0);
    LogCapture log(spdlog::level::err);
    auto archive = Loaded<KvaArchive>(path);
    EXPECT_TRUE(archive->IsLoaded());
    EXPECT_TRUE(archive->ListFiles()->empty());
    EXPECT_TRUE(log.Contains("File (listfile) in archive " + path +
                             " declares 8388609 bytes, more than the 8388608 "
                             "it may hold"))
        << log.Text();
    EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_EQ(Bytes(archive->LoadFile("a.bin")), "A");
}

// An archive refused at open is closed, and neither its version nor its
// manifest is read: they may be the very bytes its budget refused.
TEST(ArchiveMetadata, AnArchiveRefusedAtOpenIsNotReadFurther) {
    TempFolder dir;
    const std::string zeros(1u << 20, '\0');
    std::vector<ZipEntry> zips = {{"version", std::string("\x00\x2A\x00\x00\x00", 5)},
                                  {"manifest.json", R"({"name": "refused"})"}};
    std::vector<MpqEntry> mpqs = {{"version", std::string("\x00\x2A\x00\x00\x00", 5)},
                                  {"manifest.json", R"({"name": "refused"})"}};
    for (int i = 0; i < 70; i++) {
        zips.push_back({"zero-" + std::to_string(i), zeros});
        mpqs.push_back({"zero-" + std::to_string(i), zeros});
    }
    MakeZip(dir / "big.k2a", zips);
    ASSERT_TRUE(WriteMpq(dir / "big.kva", mpqs));
    for (const std::shared_ptr<Archive>& archive :
         {std::shared_ptr<Archive>(std::make_shared<K2aArchive>(dir / "big.k2a")),
          std::shared_ptr<Archive>(std::make_shared<KvaArchive>(dir / "big.kva"))}) {
        SCOPED_TRACE(archive->GetPath());
        LogCapture log(spdlog::level::err);
        archive->Load();
        EXPECT_FALSE(archive->IsLoaded());
        EXPECT_TRUE(log.Contains("[error] Archive " + archive->GetPath() + " lists ")) << log.Text();
        EXPECT_FALSE(archive->HasGameVersion()) << "the version file was read";
        EXPECT_EQ(archive->GetManifest().name, "") << "the manifest was read";
    }
}

// No JSON document from an archive nests deeper than 256 levels, by any road
// (the manifest, a resource's sidecar, a JSON resource), and no error line
// serialises a value from outside. The size limits keep a manifest or a
// sidecar to some tens of thousands of levels; a JSON resource may hold
// 100,000, at which the error text of a value used to overflow the stack.
TEST(ArchiveMetadata, DeepJsonIsRefusedByEveryRoad) {
    const std::string limit = "nests deeper than 256 levels";
    // The manifest: a deep value where a number belongs, and a shallow one.
    for (const auto& [codeVersion, deep] :
         std::vector<std::pair<std::string, bool>>{{Nested(30000), true}, {Nested(257), true}, {Nested(255), false}}) {
        TempFolder dir;
        const std::string path = dir / "deep.k2a";
        MakeZip(path, {{"manifest.json", R"({"name": "deep", "code_version": )" + codeVersion + "}"}});
        LogCapture log(spdlog::level::err);
        auto archive = Loaded<K2aArchive>(path);
        EXPECT_TRUE(archive->IsLoaded());
        EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
        EXPECT_TRUE(log.Contains("Failed to read the manifest of archive \"" + path + "\"")) << log.Text();
        EXPECT_EQ(log.Contains(limit), deep) << log.Text();
        EXPECT_FALSE(log.Contains("[[")) << "the value itself is never printed: " << log.Text().substr(0, 300);
        if (!deep) {
            EXPECT_TRUE(log.Contains("\"code_version\" must be a 32-bit integer, not array")) << log.Text();
        }
    }

    // A JSON resource, read by the factory that hands the tree to game code.
    ResourceLoader loader;
    const auto load = [&loader](const std::string& text) {
        auto file = std::make_shared<File>();
        file->Buffer = std::make_shared<std::vector<char>>(text.begin(), text.end());
        file->IsLoaded = true;
        return loader.LoadResource("deep.json", file, nullptr);
    };
    for (const size_t levels : {257u, 100000u}) {
        LogCapture log(spdlog::level::err);
        EXPECT_EQ(load(Header(0, false, kJson, 0) + Nested(levels)), nullptr);
        EXPECT_TRUE(log.Contains("Failed to load resource deep.json: ")) << log.Text();
        EXPECT_TRUE(log.Contains(limit)) << log.Text();
    }
    const auto deepest = std::dynamic_pointer_cast<Json>(load(Header(0, false, kJson, 0) + Nested(256)));
    ASSERT_NE(deepest, nullptr) << "256 levels are within the bound";
    EXPECT_EQ(deepest->Data.dump(), Nested(256));
}

// The depth bound costs one pass over the text: 2 MiB of empty objects in
// one array (some 700,000 values) parses at once, where a bound kept by a
// parse callback took minutes. Comments count as nothing where the caller
// allows them: a comment before a deep value does not hide its depth.
TEST(ArchiveMetadata, TheDepthBoundCostsOnePass) {
    std::string flat = "[{}";
    while (flat.size() < (2u << 20)) {
        flat += ",{}";
    }
    flat += "]";
    {
        Watchdog watchdog("parsing 2 MiB of empty objects", kGenerousWait);
        EXPECT_EQ(ParseArchiveJson(flat, "flat.json", false).size(), (flat.size() - 1) / 3);
    }

    const std::string limit = "deep.json nests deeper than 256 levels";
    EXPECT_EQ(ParseArchiveJson("/* note */ " + Nested(256, "// note\n1"), "deep.json", true),
              nlohmann::json::parse(Nested(256)));
    for (const std::string& text : {"/* note */ " + Nested(257), Nested(257, "// note\n1")}) {
        SCOPED_TRACE(text.substr(0, 20));
        try {
            ParseArchiveJson(text, "deep.json", true);
            ADD_FAILURE() << "a deep value behind a comment was taken";
        } catch (const nlohmann::json::parse_error& e) {
            EXPECT_NE(std::string(e.what()).find(limit), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(ParseArchiveJson("/* note */ 1", "note.json", false), nlohmann::json::parse_error)
        << "where comments are not allowed they are no JSON";
}
