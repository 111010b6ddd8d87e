/*
 * Loads fonts, blobs, JSON, shaders and GUI textures from bytes in memory and checks the data, the
 * pointer and the sizes each one reports. The fixture wraps the bytes in a File that counts as
 * loaded and passes it to a ResourceLoader, with the type coming either from a header at the front
 * or from init data made by Explicit. One test goes the longer way, from a zip written by Python
 * through ArchiveManager and ResourceManager. The last feeds randomly damaged files to the loader,
 * which must answer with a resource or null and not throw.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/LogCapture.h"
#include "LoaderTestHelpers.h"
#include "ResourceTestHelpers.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/resource/factory/BlobFactory.h"
#include "vorn/resource/factory/FontFactory.h"
#include "vorn/resource/factory/GuiTextureFactory.h"
#include "vorn/resource/factory/JsonFactory.h"
#include "vorn/resource/factory/ShaderFactory.h"
#include "vorn/resource/type/Blob.h"
#include "vorn/resource/type/Font.h"
#include "vorn/resource/type/GuiTexture.h"
#include "vorn/resource/type/Json.h"
#include "vorn/resource/type/Shader.h"

using namespace Vorn;
using namespace ResourceTest;
using namespace LoaderTest;

namespace {

// A code ties a factory's registration to the files meant for it: the same value goes into
// RegisterResourceFactory and into Header or Explicit.
constexpr uint32_t kFont = 0x464F4E54;
constexpr uint32_t kGuiTexture = 0x47544558;
constexpr uint32_t kJson = 0x4A534F4E;
constexpr uint32_t kShader = 0x53484144;
constexpr uint32_t kBlobType = 0x424C4F42;

std::shared_ptr<File> LoadedFile(const std::string& bytes) {
    auto file = std::make_shared<File>();
    // Copied by iterators and not as a C string, so zero bytes inside the content survive.
    file->Buffer = std::make_shared<std::vector<char>>(bytes.begin(), bytes.end());
    file->IsLoaded = true;
    return file;
}

// The value-initialised data leaves format and version at 0, matching the registrations in the
// fixture. The byte order matters to bodies with multi-byte numbers, such as a blob's count.
std::shared_ptr<ResourceInitData> Explicit(uint32_t type, Endianness order = Endianness::Little) {
    auto initData = std::make_shared<ResourceInitData>();
    initData->Path = "explicit";
    initData->Type = type;
    initData->ByteOrder = order;
    return initData;
}

class Types : public ::testing::Test {
protected:
    // JSON and shader files load in these tests without being registered here, so the loader has
    // to bring those factories itself. gtest builds a new fixture for each test, and a factory
    // that one test adds is gone in the next.
    Types() {
        mLoader.RegisterResourceFactory(std::make_shared<ResourceFactoryBinaryFontV0>(), 0, "Font", kFont, 0);
        mLoader.RegisterResourceFactory(std::make_shared<ResourceFactoryBinaryGuiTextureV0>(), 0, "GuiTexture",
                                        kGuiTexture, 0);
        mLoader.RegisterResourceFactory(std::make_shared<ResourceFactoryBinaryBlobV0>(), 0, "Blob", kBlobType, 0);
    }
    // Null means either that the loader refused the file or that it made a resource of another
    // type. Without init data the bytes have to identify themselves, normally by their header.
    template <class T>
    std::shared_ptr<T> Load(const std::string& bytes, std::shared_ptr<ResourceInitData> init = nullptr) {
        return std::dynamic_pointer_cast<T>(mLoader.LoadResource("file", LoadedFile(bytes), init));
    }

    ResourceLoader mLoader;
};

} // namespace

TEST_F(Types, FontIsTheBodyWithOrWithoutHeader) {
    // The length is given because the literal begins with a zero byte and would otherwise make an
    // empty string: 6 bytes of escapes and 11 of text.
    const std::string ttf("\x00\x01\x00\x00\x00\x0A font bytes", 17);
    const auto bare = Load<Font>(ttf, Explicit(kFont));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(std::string(bare->Data, bare->DataSize), ttf);
    EXPECT_EQ(bare->GetPointerSize(), ttf.size());
    EXPECT_EQ(bare->GetRawPointer(), static_cast<void*>(bare->Data));

    const auto headed = Load<Font>(Header(0, false, kFont, 0) + ttf);
    ASSERT_NE(headed, nullptr);
    // The header has to be stripped: headed and bare input give the same 17 bytes, and DataSize
    // counts the body alone.
    EXPECT_EQ(std::string(headed->Data, headed->DataSize), ttf);
    EXPECT_EQ(headed->GetPointerSize(), bare->GetPointerSize());

    LogCapture log;
    EXPECT_EQ(Load<Font>(Header(0, false, kFont, 0)), nullptr) << "an empty body cannot be read";
    EXPECT_TRUE(log.Contains("invalid vector subscript"));
}

TEST_F(Types, BlobCarriesSixteenZeroBytesAfterItsCount) {
    struct Case {
        const char* name;
        std::string body;
        Endianness order;
        std::string expected;
    };
    const std::string zeros(16, '\0');
    // A body is a four-byte count and then the data. Bytes past the count are dropped, so count 2
    // with "xyz" gives "xy" and 16 zeros, 18 bytes in all. The literals are split after the count
    // because a hex escape takes in every hex digit that follows, and "\x00ABC" would be read as
    // one escape.
    const std::vector<Case> cases = {
        {"three bytes",
         std::string("\x03\x00\x00\x00"
                     "ABC",
                     7),
         Endianness::Little, "ABC" + zeros},
        {"count 0", std::string(4, '\0'), Endianness::Little, zeros},
        {"big-endian count",
         std::string("\x00\x00\x00\x02"
                     "xyz",
                     7),
         Endianness::Big, "xy" + zeros},
    };
    for (const auto& c : cases) {
        const auto blob = Load<Blob>(c.body, Explicit(kBlobType, c.order));
        ASSERT_NE(blob, nullptr) << c.name;
        EXPECT_EQ(std::string(blob->Data.begin(), blob->Data.end()), c.expected) << c.name;
        EXPECT_EQ(blob->GetPointerSize(), c.expected.size()) << c.name;
        EXPECT_EQ(blob->GetRawPointer(), static_cast<void*>(blob->Data.data())) << c.name;
    }
    LogCapture log;
    EXPECT_EQ(Load<Blob>(std::string("\xFF\xFF\xFF\xFF"
                                     "ab",
                                     6),
                         Explicit(kBlobType)),
              nullptr);
    EXPECT_TRUE(log.Contains("invalid vector subscript")) << "a count beyond the body fails, without a huge allocation";
}

TEST_F(Types, JsonDataSizeIsTheWholeFileAndCommentsAreAccepted) {
    const std::string text = "{\"a\": [1, 2] /* note */, \"b\": 3}";
    ASSERT_EQ(text.size(), 32u);
    const std::string padded = text + "    "; // 36 bytes of text after the 64 of the header
    const auto json = Load<Json>(Header(0, false, kJson, 0) + padded);
    ASSERT_NE(json, nullptr);
    // 64 + 36 = 100: here DataSize covers the header and the trailing spaces too, unlike a font's,
    // which is the body alone.
    EXPECT_EQ(json->DataSize, 100u);
    // The size of what the pointer holds, so that a reader of one by the other stays inside it.
    EXPECT_EQ(json->GetPointerSize(), sizeof(json->Data));
    EXPECT_EQ(json->Data["b"], 3);
    EXPECT_EQ(json->GetRawPointer(), static_cast<void*>(&json->Data));

    // The explicit 11 carries the zero and the seven bytes after it into the file. They are not
    // valid JSON, so the load succeeds only if parsing stops at the zero.
    const auto ended = Load<Json>(Header(0, false, kJson, 0) + std::string("[1]\0garbage", 11));
    ASSERT_NE(ended, nullptr) << "a zero byte ends the text";
    EXPECT_EQ(ended->Data, nlohmann::json::array({1}));
}

TEST_F(Types, ShaderKeepsTheZeroByteThatEndsItsText) {
    const auto ended = Load<Shader>(Header(0, false, kShader, 0) + std::string("void main\0tail", 14));
    ASSERT_NE(ended, nullptr);
    // Ten bytes remain of fourteen: nine of text and the zero, with "tail" dropped. Text that has
    // no zero, as in the plain case below, gets none added.
    EXPECT_EQ(ended->Data, std::string("void main\0", 10));
    EXPECT_EQ(ended->GetPointerSize(), sizeof(std::string)) << "the bytes at the pointer, the string object";
    EXPECT_EQ(ended->GetRawPointer(), static_cast<void*>(&ended->Data));

    const auto plain = Load<Shader>("@prism shader", Explicit(kShader));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->Data, "@prism shader");
}

TEST_F(Types, WrongFormatIsRefused) {
    LogCapture log;
    auto initData = Explicit(kShader);
    initData->Format = 1;
    // Registered under format 1 to agree with initData, so that the factory can be found. The
    // refusal then comes from the binary base, whose check accepts format 0.
    mLoader.RegisterResourceFactory(std::make_shared<ResourceFactoryBinaryShaderV0>(), 1, "Shader", kShader, 0);
    EXPECT_EQ(Load<Shader>("<x/>", initData), nullptr);
    EXPECT_TRUE(log.Contains("resource file format does not match factory format."));
}

// PNG files written by Python's own zlib and struct, with the RGBA pixels
// they stand for: the decoder must give those pixels back.
TEST_F(Types, GuiTextureDecodesPythonWrittenPngs) {
    TempFolder dir;
    // For each image the script writes a .png and a .raw with the RGBA bytes expected from it.
    // Filter 0 stores a row as it is; filter 1 stores each byte minus the one a pixel earlier,
    // modulo 256, so the gray row 0, 64, 255 is stored as 0, 64, 191. A gray value g is expected
    // back as g, g, g, 255.
    const int rc = PythonStatus(R"(
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def png(path, width, height, color_type, channels, rows, filters):
    raw = b""
    for row, f in zip(rows, filters):
        if f == 1:
            row = bytes((row[i] - (row[i - channels] if i >= channels else 0)) & 255 for i in range(len(row)))
        raw += bytes([f]) + row
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(path, "wb").write(data)
out = sys.argv[1]
rgba = [bytes([10, 20, 30, 255, 200, 100, 0, 128]), bytes([1, 2, 3, 4, 255, 255, 255, 0]),
        bytes([90, 80, 70, 60, 0, 0, 0, 255])]
png(out + "/rgba.png", 2, 3, 6, 4, rgba, [0, 1, 1])
open(out + "/rgba.raw", "wb").write(b"".join(rgba))
gray = [bytes([0, 64, 255]), bytes([7, 128, 9])]
png(out + "/gray.png", 3, 2, 0, 1, gray, [1, 0])
open(out + "/gray.raw", "wb").write(b"".join(bytes([g, g, g, 255]) for row in gray for g in row))
)",
                                {dir.Path()});
    ASSERT_EQ(rc, 0);
    struct Case {
        const char* name;
        int width, height;
    };
    // Neither image is square, so a decoder that swapped width and height would be noticed.
    for (const auto& c : {Case{"rgba", 2, 3}, Case{"gray", 3, 2}}) {
        const std::string png = ReadBytes(dir / (std::string(c.name) + ".png"));
        const std::string expected = ReadBytes(dir / (std::string(c.name) + ".raw"));
        const auto texture = Load<GuiTexture>(png, Explicit(kGuiTexture));
        ASSERT_NE(texture, nullptr) << c.name;
        EXPECT_EQ(texture->Metadata.Width, c.width) << c.name;
        EXPECT_EQ(texture->Metadata.Height, c.height) << c.name;
        EXPECT_EQ(texture->DataSize, png.size()) << c.name << ": the encoded file's length";
        EXPECT_EQ(texture->GetPointerSize(), expected.size()) << c.name << ": the bytes of the pixels at the pointer";
        // Six pixels of four bytes make 24 for both images. The comparison below reads
        // expected.size() bytes from Data, so the reference length has to be right first.
        ASSERT_EQ(expected.size(), static_cast<size_t>(c.width * c.height * 4));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(texture->Data), expected.size()), expected) << c.name;
    }

    LogCapture log;
    std::string broken = ReadBytes(dir / "rgba.png");
    // Half the file still starts with a valid PNG signature, so the failure comes from the decoder
    // running out of data, while the plain text further down has no image signature at all.
    broken.resize(broken.size() / 2);
    EXPECT_EQ(Load<GuiTexture>(broken, Explicit(kGuiTexture)), nullptr);
    EXPECT_TRUE(log.Contains("Error loading imgui texture ")) << log.Text();
    EXPECT_EQ(Load<GuiTexture>("not an image at all", Explicit(kGuiTexture)), nullptr);
}

TEST(TypesFromArchives, PythonWrittenJsonAndShaderTextLoadThroughTheManager) {
    Watchdog watchdog("loads from a Python-written archive");
    TempFolder dir;
    // The header built here is 4 + 16 + 44 = 64 bytes long. The file plain.fs has none, and its
    // type comes from the .meta entry stored beside it.
    const int rc = PythonStatus(R"(
import json, struct, sys, zipfile
header = lambda code: bytes([0, 0, 0, 0]) + struct.pack("<IiQ", code, 0, 0) + bytes(44)
doc = {"title": "caf\u00e9", "sizes": [320, 240], "nested": {"on": True, "off": None}}
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("cfg/settings.json", header(0x4A534F4E) + json.dumps(doc).encode())
    z.writestr("shaders/default.shader.fs", header(0x53484144) + b"@if(o_fog)\nfog\n@end\n\x00")
    z.writestr("shaders/plain.fs", b"#version 330\n")
    z.writestr("shaders/plain.fs.meta", json.dumps({"type": "Shader", "version": 0}))
)",
                                {dir / "res.k2a"});
    ASSERT_EQ(rc, 0);
    auto archives = std::make_shared<ArchiveManager>();
    archives->Init({dir / "res.k2a"});
    ResourceManager manager(archives, 0);

    const auto settings = std::dynamic_pointer_cast<Json>(manager.LoadResource("cfg/settings.json"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->Data["title"], "caf\xC3\xA9");
    EXPECT_EQ(settings->Data["sizes"][1], 240);
    EXPECT_TRUE(settings->Data["nested"]["off"].is_null());

    const auto shader = std::dynamic_pointer_cast<Shader>(manager.LoadResource("shaders/default.shader.fs", true));
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->Data, std::string("@if(o_fog)\nfog\n@end\n\0", 21));
    const auto plain = std::dynamic_pointer_cast<Shader>(manager.LoadResource("shaders/plain.fs", true));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->Data, "#version 330\n");
}

// Mangled copies of well-formed files of every kind: each load gives a
// resource or null, never an exception, and the sanitizers see no fault.
TEST_F(Types, MangledFilesNeverEscapeTheLoader) {
    TempFolder dir;
    // A 4 by 4 RGBA image: each row is a filter byte 0 and 16 bytes of pixels, 68 bytes before
    // compression.
    ASSERT_EQ(PythonStatus(R"(
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
raw = b"".join(b"\x00" + bytes(range(i, i + 16)) for i in range(4))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 6, 0, 0, 0))
open(sys.argv[1], "wb").write(png + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
)",
                           {dir / "seed.png"}),
              0);
    // Null init data leaves the type to the file itself. The PNG has no header, so its type must
    // be given, and the last seed is XML text with neither.
    const std::vector<std::pair<std::shared_ptr<ResourceInitData>, std::string>> seeds = {
        {nullptr, Header(0, false, kJson, 0) + "{\"a\": [1, 2.5, \"x\"], \"b\": {\"c\": null}}"},
        {nullptr, Header(1, true, kShader, 0) + "@if(o_fog)\nfog\n@end\n"},
        {nullptr, Header(0, false, kBlobType, 0) + std::string("\x05\x00\x00\x00"
                                                               "hello",
                                                               9)},
        {nullptr, Header(1, false, kFont, 0) + "font body"},
        {Explicit(kGuiTexture), ReadBytes(dir / "seed.png")},
        {nullptr, "<Shader Version=\"0\">text</Shader>"},
    };
    LogCapture quiet(spdlog::level::off);
    // The fixed seed makes one build repeat the same edits in every run, so the round number in a
    // failure message is enough to find the input again.
    std::mt19937 random(12345);
    int loaded = 0;
    for (int round = 0; round < 3000; round++) {
        // The seeds are taken in turn, 500 rounds for each of the six, and every round damages its
        // own copy of the bytes.
        const auto& [init, seed] = seeds[round % seeds.size()];
        std::string bytes = seed;
        const int edits = 1 + static_cast<int>(random() % 4);
        // A cut at position 0 leaves nothing, and the remainder by bytes.size() would then divide
        // by zero, so the edits stop once the string is empty.
        for (int e = 0; e < edits && !bytes.empty(); e++) {
            const size_t at = random() % bytes.size();
            switch (random() % 4) {
            case 0:
                bytes[at] = static_cast<char>(random());
                break;
            case 1:
                bytes.resize(at);
                break;
            case 2:
                bytes.insert(at, 1 + random() % 8, static_cast<char>(random()));
                break;
            default:
                // Flipping one bit is sure to change the byte, whereas the random value in case 0
                // may equal the old one.
                bytes[at] ^= static_cast<char>(1 << (random() % 8));
                break;
            }
        }
        // Copied for each round, since the loader receives a pointer to data it could write to,
        // and a change would carry over into later rounds of the same seed.
        auto initData = init == nullptr ? nullptr : std::make_shared<ResourceInitData>(*init);
        std::shared_ptr<IResource> resource;
        // The resource is declared outside the macro because its argument runs in a block of its
        // own, and the result is needed afterwards.
        ASSERT_NO_THROW(resource = mLoader.LoadResource("mangled", LoadedFile(bytes), initData)) << "round " << round;
        if (resource != nullptr) {
            loaded++;
            EXPECT_NE(resource->GetRawPointer(), nullptr) << "round " << round;
        }
    }
    // Without this the test would also pass if every file were refused, and the pointer check
    // above would never run.
    EXPECT_GT(loaded, 0);
}
