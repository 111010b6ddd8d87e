/*
 * Checks how a resource loader picks a factory for a file and what it hands over, from bytes in
 * memory up to files in folders and archives. Probe factories copy the body offset, byte order,
 * first word or text they receive into a Probe, and the tests compare that with the bytes they
 * built. Tests of the loader alone pass in-memory files to LoadResource; tests of sidecars,
 * aliases and archives write their files first, then open a manager over them and load by path. A
 * refusal shows as a null resource and, in most tests, as a log line, so a LogCapture has to exist
 * before the load it watches.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "support/LogCapture.h"
#include "LoaderTestHelpers.h"
#include "ResourceTestHelpers.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/TreeParsedEntry.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/resource/factory/BlobFactory.h"
#include "vorn/resource/factory/ShaderFactory.h"
#include "vorn/resource/type/Blob.h"
#include "vorn/resource/type/Json.h"
#include "vorn/resource/type/Shader.h"

using namespace Vorn;
using namespace ResourceTest;
using namespace LoaderTest;

namespace {

// The first character sits in the highest byte: 0x50 is 'P' and 0x45 is 'E'. The loader's log
// prints type codes in the same order.
constexpr uint32_t kProbe = 0x50524245;    // "PRBE"
constexpr uint32_t kProbeXml = 0x50524258; // "PRBX"
constexpr uint32_t kBlob = 0x424C4F42;     // "BLOB"

// What the loader handed to the factory.
class Probe : public Resource<void> {
public:
    using Resource::Resource;
    // The pointer leads into Body, so it holds only while the probe lives and Body is left
    // unchanged.
    void* GetPointer() override { return Body.data(); }
    size_t GetPointerSize() override { return Body.size(); }

    // 64 when the loader accepted a header, 0 when it took the whole file as body. XmlProbeFactory
    // leaves this and the next two fields at their defaults.
    uint64_t BodyOffset = 0;
    Endianness Order = Endianness::Little;
    // Stays 0 when the body is shorter than four bytes, so a 0 here does not prove that a word was
    // read.
    uint32_t FirstWord = 0;
    std::string Body;
};

// Records the state the loader left on the file and the reader, without interpreting the body. A
// test can so tell a wrong offset from a wrong byte order.
class ProbeFactory : public ResourceFactoryBinary {
public:
    std::shared_ptr<IResource> ReadResource(std::shared_ptr<File> file,
                                            std::shared_ptr<ResourceInitData> initData) override {
        // This check has to come first: std::get below throws when the variant holds something
        // other than a binary reader.
        if (!ResourceFactoryBinary::FileHasValidFormatAndReader(file, initData)) {
            return nullptr;
        }
        auto probe = std::make_shared<Probe>(initData);
        auto reader = std::get<std::shared_ptr<BinaryReader>>(file->Reader);
        probe->BodyOffset = file->BodyOffset;
        probe->Order = reader->GetEndianness();
        // The body is copied from the buffer, not through the reader, so Body holds the raw bytes
        // whatever the byte order. BodyOffset must not exceed the buffer size, or the range is
        // invalid.
        probe->Body.assign(file->Buffer->begin() + static_cast<std::ptrdiff_t>(file->BodyOffset), file->Buffer->end());
        // A file that is nothing but its header has an empty body, and reading a word would run
        // past its end. The read starts wherever the loader left the reader, so FirstWord also
        // shows whether that position is the start of the body.
        if (probe->Body.size() >= 4) {
            probe->FirstWord = reader->ReadUInt32();
        }
        return probe;
    }
};

// Keeps just the text of the root element, which is enough to show which document was parsed.
class XmlProbeFactory : public ResourceFactoryXML {
public:
    std::shared_ptr<IResource> ReadResource(std::shared_ptr<File> file,
                                            std::shared_ptr<ResourceInitData> initData) override {
        // Explicit init data can lead here with text that did not parse. The check turns away that
        // null document before RootElement is called on it.
        if (!ResourceFactoryXML::FileHasValidFormatAndReader(file, initData)) {
            return nullptr;
        }
        auto probe = std::make_shared<Probe>(initData);
        const char* text = std::get<0>(file->Reader)->RootElement()->GetText();
        // GetText gives null when the root does not hold text first, as in a root filled with <e/>
        // elements, and a std::string must not be built from null.
        probe->Body = text != nullptr ? text : "";
        return probe;
    }
};

// The arguments after the factory are format (0 binary, 1 XML), name, type code and version. Call
// this once per loader, as a key that is taken is refused. A failed ASSERT leaves only this
// helper; the calling test runs on.
void RegisterProbes(ResourceLoader& loader) {
    ASSERT_TRUE(loader.RegisterResourceFactory(std::make_shared<ProbeFactory>(), 0, "Probe", kProbe, 3));
    ASSERT_TRUE(loader.RegisterResourceFactory(std::make_shared<XmlProbeFactory>(), 1, "ProbeXml", kProbeXml, 2));
    ASSERT_TRUE(loader.RegisterResourceFactory(std::make_shared<ResourceFactoryBinaryBlobV0>(), 0, "Blob", kBlob, 0));
}

// Builds a file as if an archive had already read it. The iterator pair copies embedded zero bytes
// too, which binary headers are full of.
std::shared_ptr<File> MakeFile(const std::string& bytes) {
    auto file = std::make_shared<File>();
    file->Buffer = std::make_shared<std::vector<char>>(bytes.begin(), bytes.end());
    file->IsLoaded = true;
    return file;
}

// Init data as callers that pass their own build it: value-initialised, then path and type.
std::shared_ptr<ResourceInitData> Explicit(uint32_t type, int32_t version, Endianness order = Endianness::Little) {
    // Format is not set here and stays 0, so a caller that wants XML has to set it to 1. The path
    // "explicit" differs from the path given to LoadResource, which shows which of the two a log
    // line uses.
    auto initData = std::make_shared<ResourceInitData>();
    initData->Path = "explicit";
    initData->Type = type;
    initData->ResourceVersion = version;
    initData->ByteOrder = order;
    return initData;
}

// Both strings hold the word 0x0A0B0C0D, each in its own byte order. Read in the wrong order,
// either one gives 0x0D0C0B0A, so a mistaken order cannot pass unseen.
const std::string kBodyLe("\x0D\x0C\x0B\x0A", 4);
const std::string kBodyBe("\x0A\x0B\x0C\x0D", 4);

// A manager over one folder archive (or several paths), with the probes registered.
std::shared_ptr<ResourceManager> OpenManager(const std::vector<std::string>& paths, int32_t hardwareThreads = 4) {
    // The order of the paths is their priority: a file in a later archive hides one of the same
    // name in an earlier one.
    auto archives = std::make_shared<ArchiveManager>();
    archives->Init(paths);
    auto manager = std::make_shared<ResourceManager>(archives, 0, hardwareThreads);
    // The loader belongs to the manager, so the probes can be registered only once the manager
    // exists, and before the first load that needs them.
    RegisterProbes(*manager->GetResourceLoader());
    return manager;
}

} // namespace

// Registration keeps two rules: a name stands for one type code, and a key of format, type and
// version holds one factory. The steps share one loader, so each relies on what the earlier ones
// registered.
TEST(ResourceLoader, RegistrationRefusesConflictsAndNamesTheKey) {
    LogCapture log;
    ResourceLoader loader;
    // Nothing has been registered by the test yet: the loader brings these types itself.
    // GetResourceType answers 0 for a name it does not know.
    EXPECT_EQ(loader.GetResourceType("Json"), 0x4A534F4Eu);
    EXPECT_EQ(loader.GetResourceType("Shader"), 0x53484144u);
    EXPECT_EQ(loader.GetResourceType("Font"), 0u) << "the GUI registers fonts, not the loader";

    EXPECT_TRUE(loader.RegisterResourceFactory(std::make_shared<ProbeFactory>(), 0, "Json", 0x4A534F4E, 1))
        << "the same name and code under a new version";
    // Version 5 is new, so the key is free; what refuses this is the name, which already stands
    // for 0x4A534F4E. The old code must survive the attempt, as the last check of the group shows.
    EXPECT_FALSE(loader.RegisterResourceFactory(std::make_shared<ProbeFactory>(), 0, "Json", 0x12345678, 5));
    EXPECT_TRUE(log.Contains("Failed to register resource factory: conflicting types for name Json"));
    EXPECT_EQ(loader.GetResourceType("Json"), 0x4A534F4Eu);

    // Type 0 is accepted as a key like any other. The refusal that follows prints format 0, type 0
    // and version 1 run together as 001.
    EXPECT_TRUE(loader.RegisterResourceFactory(std::make_shared<ProbeFactory>(), 0, "Zero", 0, 1));
    EXPECT_FALSE(loader.RegisterResourceFactory(std::make_shared<ProbeFactory>(), 0, "Other", 0, 1));
    EXPECT_TRUE(log.Contains("Failed to register resource factory: factory with key 001 already exists"));
    EXPECT_EQ(loader.GetResourceType("Other"), 0u) << "the name was bound before the key was refused";

    // The miss line: the code as four characters, then in hexadecimal, format and version.
    auto initData = Explicit(0x4A534F4E, 7);
    // The type is known but version 7 is not, and the lookup takes no near match. Both lines come
    // from the init data: the second names "explicit", not "x.json".
    EXPECT_EQ(loader.LoadResource("x.json", MakeFile("{}"), initData), nullptr);
    EXPECT_TRUE(log.Contains("GetFactory failed to find an import factory for resource of type JSON as hex: "
                             "0x4A534F4E. Format: 0, Version: 7"))
        << log.Text();
    EXPECT_TRUE(log.Contains("LoadResource failed to find factory for the resource at path: explicit"));
}

// The hash is computed a second time here, field by field, so a change of byte order, field width
// or combining step in the loader's version shows up.
TEST(ResourceLoader, FactoryKeyHashIsFnv1aPerFieldCombinedByXor) {
    // FNV-1a 64 of the four bytes 00 00 00 00, of 4E 4F 53 4A and of FF FF FF FF, worked out by hand.
    auto fnv = [](uint32_t v) {
        uint64_t h = 0xCBF29CE484222325ull;
        for (int i = 0; i < 4; i++) {
            // The low byte goes in first, so 0x4A534F4E is hashed as 4E 4F 53 4A. FNV-1a does the
            // XOR before the multiplication, and the product wraps modulo 2^64 as unsigned
            // arithmetic does.
            h = (h ^ ((v >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
        }
        return h;
    };
    const ResourceFactoryKey key{0, 0x4A534F4E, 0xFFFFFFFF};
    // XOR does not depend on order, so keys with the same three values in swapped fields hash
    // alike; comparing the keys has to tell them apart.
    EXPECT_EQ(ResourceFactoryKeyHash{}(key), fnv(0) ^ fnv(0x4A534F4E) ^ fnv(0xFFFFFFFF));
    // Pins the helper above to a constant worked out elsewhere; otherwise the helper and the
    // loader could share one mistake and still agree.
    EXPECT_EQ(fnv(0), 0x4D25767F9DCE13F5ull) << "FNV-1a 64 of four zero bytes, as Python works it out";
}

// Covers the two ways to a body. Without init data the header is sniffed and supplies everything;
// with init data a header is skipped only if it matches, and otherwise the whole file is the body.
TEST(ResourceLoader, HeaderDetectionTable) {
    struct Case {
        const char* name;
        std::string bytes;
        // Null makes the loader sniff the header.
        std::shared_ptr<ResourceInitData> initData;
        uint64_t offset;
        Endianness order;
        // Tells where reading began as well as the order. When byte order 2 is taken for no
        // header, the read starts at the file's own bytes 02 00 00 00, which give 2 in
        // little-endian; with a header of byte order 0 that names another type it gives 0.
        uint32_t firstWord;
    };
    // In the row with big-endian init data the header says little-endian, but the init data
    // decides: the body bytes 0D 0C 0B 0A are read as 0x0D0C0B0A.
    const std::vector<Case> cases = {
        {"sniffed little-endian header", Header(0, true, kProbe, 3) + kBodyLe, nullptr, 64, Endianness::Little,
         0x0A0B0C0D},
        {"sniffed big-endian header", Header(1, false, kProbe, 3) + kBodyBe, nullptr, 64, Endianness::Big, 0x0A0B0C0D},
        {"byte order 2 sniffs as big-endian", Header(2, false, kProbe, 3) + kBodyBe, nullptr, 64,
         static_cast<Endianness>(2), 0x0A0B0C0D},
        {"explicit init data, matching header", Header(0, false, kProbe, 3) + kBodyLe, Explicit(kProbe, 3), 64,
         Endianness::Little, 0x0A0B0C0D},
        {"explicit init data, byte order 2 is no header", Header(2, false, kProbe, 3) + kBodyLe, Explicit(kProbe, 3), 0,
         Endianness::Little, 2},
        {"explicit init data, other type is no header", Header(0, false, kProbe + 1, 3) + kBodyLe, Explicit(kProbe, 3),
         0, Endianness::Little, 0},
        {"explicit big-endian init data reads the body its way", Header(0, false, kProbe, 3) + kBodyLe,
         Explicit(kProbe, 3, Endianness::Big), 64, Endianness::Big, 0x0D0C0B0A},
        {"explicit init data, short file without header", std::string(kBodyLe), Explicit(kProbe, 3), 0,
         Endianness::Little, 0x0A0B0C0D},
    };
    // One loader serves all rows, as a load without a manager leaves nothing behind that the next
    // row could pick up.
    ResourceLoader loader;
    RegisterProbes(loader);
    for (const auto& c : cases) {
        const auto resource = loader.LoadResource("probe", MakeFile(c.bytes), c.initData);
        const auto probe = std::dynamic_pointer_cast<Probe>(resource);
        ASSERT_NE(probe, nullptr) << c.name;
        EXPECT_EQ(probe->BodyOffset, c.offset) << c.name;
        EXPECT_EQ(probe->Order, c.order) << c.name;
        EXPECT_EQ(probe->FirstWord, c.firstWord) << c.name;
    }

    // What the sniff reads from the header.
    const auto sniffed = loader.LoadResource("p", MakeFile(Header(1, true, kProbe, 3, 0x0102030405060708) + kBodyBe));
    ASSERT_NE(sniffed, nullptr);
    const auto initData = sniffed->GetInitData();
    EXPECT_EQ(initData->Path, "p");
    EXPECT_TRUE(initData->IsCustom);
    EXPECT_EQ(initData->Type, kProbe);
    EXPECT_EQ(initData->ResourceVersion, 3);
    // The identifier has eight different bytes, so a swapped order, exchanged halves or a value
    // cut to 32 bits would all show.
    EXPECT_EQ(initData->Id, 0x0102030405060708u);
    EXPECT_EQ(initData->Format, 0u);
}

TEST(ResourceLoader, SixtyFourBytesLoadAndSixtyThreeDoNot) {
    LogCapture log;
    ResourceLoader loader;
    RegisterProbes(loader);
    // A header with no body is a whole file: the offset equals the buffer size and the body is
    // empty.
    const auto exact = std::dynamic_pointer_cast<Probe>(loader.LoadResource("h", MakeFile(Header(0, 0, kProbe, 3))));
    ASSERT_NE(exact, nullptr);
    EXPECT_TRUE(exact->Body.empty());

    // One byte short of a header. The file is refused before any field is read, and the line
    // states both sizes.
    EXPECT_EQ(loader.LoadResource("short", MakeFile(Header(0, 0, kProbe, 3).substr(0, 63))), nullptr);
    EXPECT_TRUE(log.Contains(
        "Failed to parse ResourceInitData, buffer size too small. File: short. Got 63 bytes and needed 64 bytes."));
    // An empty file has no first byte to compare with '<', so it too has to end in the size check.
    EXPECT_EQ(loader.LoadResource("empty", MakeFile("")), nullptr);
    EXPECT_TRUE(log.Contains("File: empty. Got 0 bytes"));
    // A null file is what a failed read leaves. It gets a line of its own, since there is no
    // buffer whose size could be reported.
    EXPECT_EQ(loader.LoadResource("none", nullptr), nullptr);
    EXPECT_TRUE(log.Contains("Failed to load file at path none."));
}

// For XML the root element takes the place of the binary header: its name is looked up as the type
// and its Version attribute gives the version. Each later step takes away one thing that this
// needs.
TEST(ResourceLoader, XmlRootNamesTheTypeAndVersion) {
    LogCapture log;
    ResourceLoader loader;
    RegisterProbes(loader);

    const auto probe = std::dynamic_pointer_cast<Probe>(
        loader.LoadResource("a.xml", MakeFile("<ProbeXml Version=\"2\">  text  </ProbeXml>")));
    ASSERT_NE(probe, nullptr) << log.Text();
    EXPECT_EQ(probe->Body, "  text  ") << "white space is kept";
    EXPECT_TRUE(probe->GetInitData()->IsCustom);
    EXPECT_EQ(probe->GetInitData()->Format, 1u);

    // '<' makes any file XML, even one with a matching binary header further on.
    EXPECT_EQ(loader.LoadResource("b", MakeFile("<" + Header(0, 0, kProbe, 3))), nullptr);
    EXPECT_TRUE(log.Contains("Failed to parse XML file b. Error: "));

    // An unregistered root gets type 0 and both missing-factory lines.
    EXPECT_EQ(loader.LoadResource("c.xml", MakeFile("<Unknown Version=\"2\"/>")), nullptr);
    EXPECT_TRUE(log.Contains("as hex: 0x0. Format: 1, Version: 2")) << log.Text();
    EXPECT_TRUE(log.Contains("LoadResource failed to find factory for the resource at path: c.xml"));

    // Comments only: no root to name a type.
    EXPECT_EQ(loader.LoadResource("d.xml", MakeFile("<!-- nothing -->")), nullptr);
    EXPECT_TRUE(log.Contains("No root element in file d.xml"));

    // Explicit XML init data over text that does not parse: the factory refuses the null document.
    auto initData = Explicit(kProbeXml, 2);
    // Without this the lookup would be for a binary factory of type kProbeXml, which is not
    // registered, and the load would end before it reached the null document.
    initData->Format = 1;
    EXPECT_EQ(loader.LoadResource("e.xml", MakeFile("<ProbeXml>"), initData), nullptr);
    EXPECT_TRUE(log.Contains("Failed to load resource: File has no XML document"));
}

// A factory that throws must cost no more than its own load: the exception ends inside
// LoadResource, which returns null and logs the exception's text after the path.
TEST(ResourceLoader, MalformedFilesFailOneLoadWithoutThrowing) {
    ResourceLoader loader;
    RegisterProbes(loader);
    struct Case {
        const char* name;
        std::string bytes;
        // Part of the exception's own text, which shows that the load failed for the intended
        // reason. The blob claims 10 bytes and has 3; the JSON stops where a value should follow.
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"blob count beyond the body", Header(0, 0, kBlob, 0) + U32Le(10) + "abc", "invalid vector subscript"},
        {"json text that does not parse", Header(0, 0, 0x4A534F4E, 0) + "{\"a\": ", "parse error"},
    };
    for (const auto& c : cases) {
        // A new capture for each row, so a line logged by an earlier row cannot satisfy this one.
        LogCapture log;
        // Declared outside because EXPECT_NO_THROW runs its statement in a block of its own, and
        // the result is needed after it.
        std::shared_ptr<IResource> resource;
        EXPECT_NO_THROW(resource = loader.LoadResource(c.name, MakeFile(c.bytes))) << c.name;
        EXPECT_EQ(resource, nullptr) << c.name;
        EXPECT_TRUE(log.Contains(std::string("Failed to load resource ") + c.name + ": ")) << log.Text();
        EXPECT_TRUE(log.Contains(c.expected)) << log.Text();
    }
}

// Shared by the tests of .meta files. A test's manager is a local of the test body, so it is gone
// before the folder is removed.
class MetaSidecar : public ::testing::Test {
protected:
    // Declared before the folder and so destroyed after it: the time limit covers the clean-up as
    // well.
    Watchdog mWatchdog{"a sidecar test"};
    TempFolder mDir;
};

TEST_F(MetaSidecar, SuppliesInitDataForTheFileItselfOrAnAlias) {
    // Eleven bytes without a header, which sniffing would refuse as too small. That it loads shows
    // that the type came from the sidecar.
    WriteBytes(mDir / "main/plain.txt", "shader text");
    WriteBytes(mDir / "main/plain.txt.meta", R"({"type": "Shader", "version": 0, "isCustom": true})");
    // The alias is an empty file: its content plays no part, since the sidecar names another path
    // to read.
    WriteBytes(mDir / "main/alias", "");
    WriteBytes(mDir / "main/alias.meta", R"({"path": "real/probe.xml", "format": "XML", "type": "ProbeXml",
                                             "version": 2.9})");
    WriteBytes(mDir / "main/real/probe.xml", "<ProbeXml>aliased</ProbeXml>");
    WriteBytes(mDir / "main/only-meta.meta", R"({"path": "real/probe.xml", "format": "XML", "type": "ProbeXml",
                                                 "version": 2})");
    auto manager = OpenManager({mDir / "main"});

    const auto shader = std::dynamic_pointer_cast<Shader>(manager->LoadResource("plain.txt"));
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->Data, "shader text");
    EXPECT_TRUE(shader->GetInitData()->IsCustom);
    EXPECT_EQ(shader->GetInitData()->Id, 0xDEADBEEFDEADBEEFull) << "a sidecar gives no identifier";

    const auto aliased = std::dynamic_pointer_cast<Probe>(manager->LoadResource("alias"));
    ASSERT_NE(aliased, nullptr);
    EXPECT_EQ(aliased->Body, "aliased");
    // The init data carries the target's path, not the path that was asked for.
    EXPECT_EQ(aliased->GetInitData()->Path, "real/probe.xml");
    EXPECT_EQ(aliased->GetInitData()->ResourceVersion, 2) << "a fractional version is truncated";

    // No file at the path at all: the sidecar alone leads to the target.
    const auto onlyMeta = std::dynamic_pointer_cast<Probe>(manager->LoadResource("only-meta"));
    ASSERT_NE(onlyMeta, nullptr);
    EXPECT_EQ(onlyMeta->Body, "aliased");
}

// Two rules are set against each other here: an alias leads to another file, but not to one from
// an archive of lower priority than the sidecar's own.
TEST_F(MetaSidecar, AnAliasIntoALowerArchiveIsIgnored) {
    // This one is hidden by high/target, so the alias "same" finds its target at its own priority.
    // "old" exists in the low folder alone, which puts the alias "new" below its own file.
    WriteBytes(mDir / "low/target", Header(0, 0, kProbe, 3) + "LOW!");
    WriteBytes(mDir / "high/target", Header(0, 0, kProbe, 3) + "HIGH");
    WriteBytes(mDir / "low/old", Header(0, 0, kProbe, 3) + "OLD!");
    WriteBytes(mDir / "high/new", Header(0, 0, kProbe, 3) + "NEW!");
    WriteBytes(mDir / "high/new.meta", R"({"path": "old", "type": "Probe", "version": 3})");
    WriteBytes(mDir / "high/same", Header(0, 0, kProbe, 3) + "SAME");
    WriteBytes(mDir / "high/same.meta", R"({"path": "target", "type": "Probe", "version": 3})");
    auto manager = OpenManager({mDir / "low", mDir / "high"});

    const auto fresh = std::dynamic_pointer_cast<Probe>(manager->LoadResource("new"));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Body, "NEW!") << "the alias points below the file: its own header is read";
    const auto same = std::dynamic_pointer_cast<Probe>(manager->LoadResource("same"));
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->Body, "HIGH") << "an alias of equal priority is followed";
}

// A broken sidecar ends the load. The loader does not fall back to the file beside it, nor does it
// replace a field of the wrong type with a default.
TEST_F(MetaSidecar, MalformedSidecarsFailTheLoadWithAnErrorLine) {
    const std::vector<std::pair<std::string, std::string>> sidecars = {
        {"not-json", "{ nope"},
        {"not-object", "[1, 2]"},
        {"no-type", R"({"version": 0})"},
        {"type-number", R"({"type": 5, "version": 0})"},
        {"version-text", R"({"type": "Shader", "version": "0"})"},
        {"custom-number", R"({"type": "Shader", "version": 0, "isCustom": 1})"},
        {"path-number", R"({"path": 3, "type": "Shader", "version": 0})"},
        {"comment", "// no comments here\n{\"type\": \"Shader\", \"version\": 0}"},
        // Beyond 32 bits: no truncation may turn it into the version registered below.
        {"version-huge", R"({"type": "Shader", "version": 1e300})"},
        {"version-huge-negative", R"({"type": "Shader", "version": -1e300})"},
    };
    for (const auto& [name, text] : sidecars) {
        // The same plain text is a valid shader body for every row, so the sidecar is the one
        // thing that can fail.
        WriteBytes(mDir / ("main/" + name), "text");
        WriteBytes(mDir / ("main/" + name + ".meta"), text);
    }
    WriteBytes(mDir / "main/good", "text");
    // The counterpart to the table: a boolean passes as a number, so this load gets past the
    // sidecar and fails later, at the factory lookup.
    WriteBytes(mDir / "main/good.meta", R"({"type": "Shader", "version": true})");
    auto manager = OpenManager({mDir / "main"});
    // 0x80000000 is the bit pattern of the lowest int32_t, a common result of forcing a double
    // that is too large into 32 bits. With a Shader factory waiting there, a version cut down in
    // that way would load and be noticed, instead of failing for want of a factory. It has to
    // follow OpenManager, which creates the loader.
    ASSERT_TRUE(manager->GetResourceLoader()->RegisterResourceFactory(std::make_shared<ResourceFactoryBinaryShaderV0>(),
                                                                      0, "Shader", 0x53484144, 0x80000000));

    for (const auto& [name, text] : sidecars) {
        LogCapture log;
        std::shared_ptr<IResource> resource;
        EXPECT_NO_THROW(resource = manager->LoadResource(name)) << name;
        EXPECT_EQ(resource, nullptr) << name;
        EXPECT_TRUE(log.Contains("Failed to load resource " + name + ": ")) << name << ": " << log.Text();
    }
    EXPECT_EQ(manager->LoadResource("good"), nullptr) << "a boolean version true is version 1: no Shader factory";
}

// Runs the three sources of init data (binary header, XML root and sidecar) through a zip and an
// MPQ archive. The names differ between the two, so neither archive can stand in for the other.
TEST(ResourceLoaderArchives, PythonAndStormLibArchivesHoldHeadersXmlAndSidecars) {
    Watchdog watchdog("loads from Python and StormLib archives");
    TempFolder dir;
    const std::string json = "{\"name\": \"zip\", \"list\": [1, 2, 3]}";
    MakeZip(dir / "data.k2a", {{"hdr/probe", Header(1, true, kProbe, 3) + kBodyBe},
                               {"xml/probe.xml", "<ProbeXml Version=\"2\">zip</ProbeXml>", "stored"},
                               {"meta/text", "from zip", "bzip2"},
                               {"meta/text.meta", R"({"type": "Shader", "version": 0})"},
                               {"data/config.json", Header(0, 0, 0x4A534F4E, 0) + json}});
    MakeMpq(dir / "patch.kva", {{"hdr/mpq", Header(0, false, kProbe, 3) + kBodyLe},
                                {"xml/mpq.xml", "<ProbeXml Version=\"2\">mpq</ProbeXml>"},
                                {"meta/mpqtext", "from mpq"},
                                {"meta/mpqtext.meta", R"({"type": "Shader", "version": 0, "isCustom": true})"}});
    // Starts before the archives open, so that the assertion below can print why one of them was
    // refused.
    LogCapture log(spdlog::level::warn);
    auto manager = OpenManager({dir / "data.k2a", dir / "patch.kva"});
    ASSERT_EQ(manager->GetArchiveManager()->GetArchives()->size(), 2u) << log.Text();

    for (const char* path : {"hdr/probe", "hdr/mpq"}) {
        const auto probe = std::dynamic_pointer_cast<Probe>(manager->LoadResource(path));
        ASSERT_NE(probe, nullptr) << path;
        // One entry is big-endian and the other little-endian, yet both hold the same word once
        // each is read in its own order.
        EXPECT_EQ(probe->FirstWord, 0x0A0B0C0Du) << path;
        EXPECT_EQ(probe->BodyOffset, 64u) << path;
    }
    for (const auto& [path, body] : {std::pair{"xml/probe.xml", "zip"}, std::pair{"xml/mpq.xml", "mpq"}}) {
        const auto probe = std::dynamic_pointer_cast<Probe>(manager->LoadResource(path));
        ASSERT_NE(probe, nullptr) << path;
        EXPECT_EQ(probe->Body, body);
        EXPECT_TRUE(manager->GetResourceIsCustom(path));
    }
    for (const auto& [path, text] : {std::pair{"meta/text", "from zip"}, std::pair{"meta/mpqtext", "from mpq"}}) {
        const auto shader = std::dynamic_pointer_cast<Shader>(manager->LoadResource(path));
        ASSERT_NE(shader, nullptr) << path;
        EXPECT_EQ(shader->Data, text);
    }
    // The flag follows the sidecar: without "isCustom" it is false, even for a resource whose init
    // data did not come from a header.
    EXPECT_FALSE(manager->GetResourceIsCustom("meta/text"));
    EXPECT_TRUE(manager->GetResourceIsCustom("meta/mpqtext"));

    const auto config = std::dynamic_pointer_cast<Json>(manager->LoadResource("data/config.json"));
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->Data, nlohmann::json::parse(json));
    // DataSize counts the file with its header, not just the text: 64 + 34 = 98 bytes here.
    EXPECT_EQ(config->DataSize, 64 + json.size());
}

// A sidecar is read only within its size limit, and parsed only to 256
// levels; neither refusal prints the sidecar's content.
TEST_F(MetaSidecar, OversizedAndDeepSidecarsAreRefused) {
    const std::string text = R"({"type": "Shader", "version": 0})";
    // Spaces after the closing brace are legal JSON, so the text can be brought to the exact limit
    // and still parse: 32 bytes of text and 16352 spaces make 16384.
    const std::string padded = text + std::string(ResourceLoader::kMaxSidecarSize - text.size(), ' ');
    // Name, sidecar and expected refusal; an empty refusal means that it loads. The deep row is
    // 16031 bytes long, below the size limit, so it is the nesting that stops it.
    const std::vector<std::tuple<std::string, std::string, std::string>> sidecars = {
        {"at-limit", padded, ""},
        {"over-limit", padded + " ", "declares 16385 bytes, more than the 16384 it may hold"},
        {"deep-version", R"({"type": "Shader", "version": )" + std::string(8000, '[') + std::string(8000, ']') + "}",
         "nests deeper than 256 levels"},
        {"array-version", R"({"type": "Shader", "version": [[[[1]]]]})", "\"version\" must be a number, not array"},
    };
    for (const auto& [name, sidecar, refusal] : sidecars) {
        WriteBytes(mDir / ("main/" + name), "shader text");
        WriteBytes(mDir / ("main/" + name + ".meta"), sidecar);
    }
    auto manager = OpenManager({mDir / "main"});
    for (const auto& [name, sidecar, refusal] : sidecars) {
        LogCapture log(spdlog::level::err);
        const auto resource = manager->LoadResource(name);
        EXPECT_EQ(resource != nullptr, refusal.empty()) << name;
        EXPECT_TRUE(log.Contains(refusal)) << name << ": " << log.Text();
        // Both array rows contain "[[", so finding it in the log would mean that the sidecar's
        // content was printed. The message is cut to 300 characters to keep a failure readable.
        EXPECT_FALSE(log.Contains("[[")) << name << ": " << log.Text().substr(0, 300);
    }
}

// Every road to a tree parse keeps to one bound on the text parsed: a file
// sniffed as XML, XML named by a sidecar, a JSON resource. At the bound the
// file loads; one byte past it the load ends with one line naming the
// archive, the entry and the limit. Bytes after the text's zero byte are no
// text and cost nothing.
TEST(TreeParsedResources, EachRoadRefusesTextPastItsBoundWithOneLine) {
    Watchdog watchdog("loads of tree-parsed resources at their bound");
    TempFolder dir;
    const std::string head = "<ProbeXml Version=\"2\">";
    const std::string tail = "</ProbeXml>";
    // Fills the root with text until the document is exactly `size` bytes long: 22 for the head,
    // 11 for the tail, the rest 'x'. A size below 33 would wrap around in the subtraction.
    const auto xml = [&](size_t size) { return head + std::string(size - head.size() - tail.size(), 'x') + tail; };
    // The padding is white space inside an empty array, so the text is large while the tree made
    // from it stays tiny. The size must be at least 2.
    const auto json = [](size_t size) { return "[" + std::string(size - 2, ' ') + "]"; };
    const std::string sidecar = R"({"path": "PATH", "format": "XML", "type": "ProbeXml", "version": 2})";
    // The header does not count towards the bound: the JSON file at the bound has 64 bytes more
    // than kMaxTreeParsedBytes and still loads.
    const std::string jsonHeader = Header(0, 0, 0x4A534F4E, 0);
    const size_t bound = kMaxTreeParsedBytes;
    struct Road {
        const char* name;
        std::string file;
        // Used as a flag: when it is not empty, a sidecar that aliases the file is written, and
        // the load goes through that alias.
        std::string meta;
        std::string refusal; // empty when it loads
    };
    // The row with the zero byte has 64 bytes of XML, the zero and then a full bound of 'z',
    // 4194369 bytes in all. It loads because only the 64 count.
    const std::vector<Road> roads = {
        {"sniffed-at-bound", xml(bound), "", ""},
        {"sniffed-past", xml(bound + 1), "", "of XML, more than the 4194304 a resource parsed as XML may hold"},
        {"sniffed-zero", xml(64) + std::string(1, '\0') + std::string(bound, 'z'), "", ""},
        {"sidecar-at-bound", xml(bound), "sidecar", ""},
        {"sidecar-past", xml(bound + 1), "sidecar", "of XML, more than the 4194304 a resource parsed as XML may hold"},
        {"json-at-bound", jsonHeader + json(bound), "", ""},
        {"json-past", jsonHeader + json(bound + 1), "",
         "of JSON, more than the 4194304 a resource parsed as JSON may hold"},
    };
    for (const Road& road : roads) {
        WriteBytes(dir / ("main/" + std::string(road.name)), road.file);
        if (!road.meta.empty()) {
            std::string meta = sidecar;
            meta.replace(meta.find("PATH"), 4, road.name);
            // No file is written at the alias's own path, so the sidecar alone leads to the
            // target.
            WriteBytes(dir / ("main/alias-" + std::string(road.name) + ".meta"), meta);
        }
    }
    auto manager = OpenManager({dir / "main"});
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const std::string path = road.meta.empty() ? road.name : "alias-" + std::string(road.name);
        LogCapture log(spdlog::level::err);
        const auto resource = manager->LoadResource(path);
        EXPECT_EQ(resource != nullptr, road.refusal.empty()) << log.Text();
        if (road.refusal.empty()) {
            // Loading is not enough at the bound: it must also leave no error behind.
            EXPECT_TRUE(log.Lines().empty()) << log.Text();
            continue;
        }
        ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
        // The line names the target that was read, not the alias that was asked for, and the size
        // is the bound plus one, 4194305.
        EXPECT_TRUE(log.Contains("Resource " + std::string(road.name) + " in archive " + (dir / "main") + " holds " +
                                 std::to_string(bound + 1) + " bytes " + road.refusal))
            << log.Text();
    }
}

// Every road to an XML parse keeps to the bounds on what the text holds,
// judged before it is parsed: elements, attributes in one element, and
// attributes in the whole resource. At each bound the file loads; one past
// it the load ends with one line naming the resource, what it held and the
// bound.
TEST(TreeParsedResources, EachXmlRoadRefusesAShapePastItsBoundsWithOneLine) {
    Watchdog watchdog("loads of XML resources at their shape bounds");
    TempFolder dir;
    // The root (one element, one attribute), then `each` elements of
    // `attributes` attributes and `last` elements of `lastAttributes`.
    const auto xml = [](uint64_t each, uint64_t attributes, uint64_t last = 0, uint64_t lastAttributes = 0) {
        const auto element = [](uint64_t count) {
            std::string text = "<e";
            // The attribute names are numbered because XML does not allow the same name twice in
            // one element.
            for (uint64_t a = 0; a < count; a++) {
                text += " a" + std::to_string(a) + "='1'";
            }
            return text + "/>";
        };
        std::string text = "<ProbeXml Version=\"2\">";
        const std::string many = element(attributes);
        for (uint64_t e = 0; e < each; e++) {
            text += many;
        }
        for (uint64_t e = 0; e < last; e++) {
            text += element(lastAttributes);
        }
        return text + "</ProbeXml>";
    };
    const std::string sidecar = R"({"path": "PATH", "format": "XML", "type": "ProbeXml", "version": 2})";
    const uint64_t wide = kMaxXmlElementAttributes;
    // 131072 / 64 = 2048 elements. The root's own attribute counts too: 1 + 2047 * 64 + 63 =
    // 131072 is at the bound, and 1 + 2048 * 64 = 131073 is past it.
    const uint64_t full = kMaxXmlAttributes / wide; // elements of the most attributes that fill the resource
    struct Shape {
        const char* name;
        std::string text;
        std::string refusal; // empty when it loads
    };
    // The root is an element as well, so 65535 children reach the bound of 65536. Each text stays
    // far below the byte bound, about 1 MB at most, so the shape is what decides.
    const std::vector<Shape> shapes = {
        {"elements-at-bound", xml(kMaxXmlElements - 1, 0), ""},
        {"elements-past", xml(kMaxXmlElements, 0), "holds 65537 XML elements, more than the 65536 a resource may hold"},
        {"element-at-bound", xml(1, wide), ""},
        {"element-past", xml(1, wide + 1),
         "holds an XML element of 65 attributes, more than the 64 an element may hold"},
        {"attributes-at-bound", xml(full - 1, wide, 1, wide - 1), ""},
        {"attributes-past", xml(full, wide), "holds 131073 XML attributes, more than the 131072 a resource may hold"},
    };
    for (const Shape& shape : shapes) {
        WriteBytes(dir / ("main/sniffed-" + std::string(shape.name)), shape.text);
        WriteBytes(dir / ("main/target-" + std::string(shape.name)), shape.text);
        std::string meta = sidecar;
        meta.replace(meta.find("PATH"), 4, "target-" + std::string(shape.name));
        WriteBytes(dir / ("main/sidecar-" + std::string(shape.name) + ".meta"), meta);
    }
    auto manager = OpenManager({dir / "main"});
    for (const Shape& shape : shapes) {
        for (const std::string road : {"sniffed-", "sidecar-"}) {
            SCOPED_TRACE(road + shape.name);
            // A sidecar's load reports the file it leads to, so the expected name is the target's
            // and not the one passed to LoadResource.
            const std::string named = (road == "sniffed-" ? road : "target-") + shape.name;
            LogCapture log(spdlog::level::err);
            const auto resource = manager->LoadResource(road + shape.name);
            EXPECT_EQ(resource != nullptr, shape.refusal.empty()) << log.Text();
            if (shape.refusal.empty()) {
                EXPECT_TRUE(log.Lines().empty()) << log.Text();
                continue;
            }
            EXPECT_EQ(log.Lines().size(), 1u) << log.Text().substr(0, 2000);
            EXPECT_TRUE(log.Contains("Resource " + named + " in archive " + (dir / "main") + " " + shape.refusal))
                << log.Text();
        }
    }
}

// The shape is counted as tinyxml2 reads the text: markup that holds no
// element (comments, CDATA, declarations, end tags) counts none, and a
// quoted '>' or '=' ends no tag and makes no attribute. Each row is checked
// against the parsed document.
TEST(TreeParsedResources, TheXmlShapeIsWhatTheParserMakes) {
    // Each text hides something a plain search for '<' or '=' would count. In the fourth, the
    // parser makes 4 elements and 4 attributes, 3 of them in one element.
    const std::vector<std::string> texts = {
        "<a/>",
        R"(<?xml version="1.0" encoding="UTF-8"?><!-- <b c="1"/> --><a x="1" y='2'><b/></a>)",
        R"(<a x="p>q" y='r=s' z = "t"><![CDATA[<c d="1"/>]]></a>)",
        R"(<!DOCTYPE a><a><b c="1" d="2" e="3"/><b/>text &amp; more<b f="&lt;"/></a>)",
        "<a>\n  <b\n    c='1'\n  />\n</a>\n",
    };
    // A lambda cannot name itself, so it is passed in as `self`. The return type has to be written
    // out because the body calls itself before a type could be deduced. Siblings are walked in the
    // loop and only children recurse.
    const auto count = [](const tinyxml2::XMLElement* element, XmlShape& shape, auto& self) -> void {
        for (; element != nullptr; element = element->NextSiblingElement()) {
            uint64_t attributes = 0;
            for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
                attributes++;
            }
            shape.Elements++;
            shape.Attributes += attributes;
            // The largest count in a single element, not a sum: it is what the bound per element
            // is compared with.
            shape.MostAttributes = std::max(shape.MostAttributes, attributes);
            self(element->FirstChildElement(), shape, self);
        }
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(text.data(), text.size()), tinyxml2::XML_SUCCESS) << document.ErrorStr();
        XmlShape parsed;
        count(document.FirstChildElement(), parsed, count);
        const XmlShape scanned = XmlShapeOf(text);
        EXPECT_EQ(scanned.Elements, parsed.Elements);
        EXPECT_EQ(scanned.Attributes, parsed.Attributes);
        EXPECT_EQ(scanned.MostAttributes, parsed.MostAttributes);
    }
}

// A loader whose sniff the test can run on its own.
class SniffingLoader : public ResourceLoader {
public:
    using ResourceLoader::ReadResourceInitDataLegacy;
};

// The document the sniff parsed is the one the reader gets: an entry is
// parsed once.
TEST(TreeParsedResources, TheSniffHandsItsDocumentToTheReader) {
    SniffingLoader loader;
    RegisterProbes(loader);
    const auto file = MakeFile("<ProbeXml Version=\"2\">once</ProbeXml>");
    // Runs the sniff without the rest of the load, so that what it leaves on the file can be
    // looked at before a factory uses it.
    const auto initData = loader.ReadResourceInitDataLegacy("once.xml", file);
    ASSERT_NE(initData, nullptr);
    const auto* document = std::get_if<std::shared_ptr<tinyxml2::XMLDocument>>(&file->Reader);
    // Two things can be missing: get_if gives null when the variant holds another kind of reader,
    // and the shared pointer it finds may itself be empty.
    ASSERT_TRUE(document != nullptr && *document != nullptr) << "the sniff keeps its document on the file";
    const auto probe = std::dynamic_pointer_cast<Probe>(
        loader.LoadResource("once.xml", MakeFile("<ProbeXml Version=\"2\">a</ProbeXml>")));
    ASSERT_NE(probe, nullptr) << "a sniffed file loads with the document the sniff made";
    EXPECT_EQ(probe->Body, "a");
}

// A sidecar is judged before its target is read: an alias into a lower
// archive reads nothing there (the target below is damaged, and no read of
// it is traced).
TEST_F(MetaSidecar, AnAliasIsJudgedBeforeItsTargetIsRead) {
    const std::string low = mDir / "low.k2a";
    const std::string payload(4096, 'p');
    // Stored without compression, so one byte can be changed in place and the archive still opens.
    MakeZip(low, {{"old", Header(0, 0, kProbe, 3) + payload, "stored"}});
    {
        // The stored bytes no longer match their CRC (local header: 30 bytes and the name).
        std::fstream patch(low, std::ios::binary | std::ios::in | std::ios::out);
        // 30 for the local header, 3 for the name "old", 64 for the resource header and 100 into
        // the payload: byte 197, one of the 'p's. The stream closes with its block, which writes
        // the change out before the manager opens the archive.
        patch.seekp(30 + 3 + 64 + 100);
        patch.write("X", 1);
    }
    WriteBytes(mDir / "high/new.meta", R"({"path": "old", "type": "Probe", "version": 3})");
    WriteBytes(mDir / "high/new", Header(0, 0, kProbe, 3) + "OWN!");
    auto manager = OpenManager({low, mDir / "high"});
    // The lowest level, so that a failed read of the target would be seen however quietly it was
    // logged.
    LogCapture log(spdlog::level::trace);
    const auto own = std::dynamic_pointer_cast<Probe>(manager->LoadResource("new"));
    ASSERT_NE(own, nullptr) << log.Text();
    EXPECT_EQ(own->Body, "OWN!");
    // The result alone would not tell: a load that read the damaged target and then fell back to
    // its own file would give "OWN!" too.
    EXPECT_FALSE(log.Contains("Error reading file old")) << log.Text();
}

// Aliases read through one archive's sidecars count against that archive's
// budget, each alias once: a small zip of one 24 MiB entry may serve it
// under two names; the third is refused with one line.
TEST_F(MetaSidecar, AliasesCountAgainstTheirArchivesBudget) {
    const std::string archive = mDir / "aliases.k2a";
    // 24 * 1048576 = 25165824 bytes. Two readings make 50331648 and fit into the 67108864 allowed;
    // a third would make 75497472.
    const uint64_t entry = 24ull << 20;
    // The zeros compress to almost nothing, and a blob that starts with a zero count is empty.
    // What the budget counts is the entry's unpacked size, not the size in the zip or of the
    // resource.
    std::vector<ZipEntry> entries = {{"big", std::string(entry, '\0')}};
    for (const char* alias : {"a1", "a2", "a3"}) {
        entries.push_back({std::string(alias) + ".meta", R"({"path": "big", "type": "Blob", "version": 0})"});
    }
    MakeZip(archive, entries);
    auto manager = OpenManager({archive});
    for (const char* alias : {"a1", "a2"}) {
        LogCapture log(spdlog::level::err);
        const auto blob = std::dynamic_pointer_cast<Blob>(manager->LoadResource(alias));
        ASSERT_NE(blob, nullptr) << alias << ": " << log.Text();
        EXPECT_TRUE(log.Lines().empty()) << log.Text();
    }
    LogCapture log(spdlog::level::err);
    // Refused from the declared size and the running total. The aliases loaded before it stay
    // counted.
    EXPECT_EQ(manager->LoadResource("a3"), nullptr);
    ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("Sidecar a3.meta in archive " + archive +
                             " aliases big of 25165824 bytes; with the 50331648 its archive's aliases have read, more "
                             "than the 67108864 they may read; it is not loaded"))
        << log.Text();
    // An alias read again replaces its own copy: it is not counted twice.
    manager->UnloadResource("a1");
    // Unloading first makes this a real second read. Were it counted as a new alias, the total
    // would pass the limit just as a3 did, and the result would be null.
    EXPECT_NE(manager->LoadResource("a1"), nullptr);
}
