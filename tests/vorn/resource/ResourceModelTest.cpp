/*
 * Checks pieces of the resource model directly, without going through a loader: the format and
 * reader check in the two factory bases, a resource's pointers, dirty flag and unload message, the
 * default field values, and the equality and hash of identifiers. A small resource of four ints
 * and two factories that add nothing to the base check take the place of real types, so a null
 * from ReadResource can only mean that the check refused the file. Captured log text is asserted
 * on along with the results.
 */
#include <gtest/gtest.h>

#include <tinyxml2.h>

#include "support/LogCapture.h"
#include "vorn/resource/File.h"
#include "vorn/resource/Resource.h"
#include "vorn/resource/ResourceFactory.h"
#include "vorn/resource/ResourceIdentifier.h"
#include "vorn/resource/archive/FolderArchive.h"

using namespace Vorn;

namespace {

class Numbers : public Resource<int> {
public:
    using Resource::Resource;
    int* GetPointer() override { return mData; }
    // mData is an array member here, so sizeof gives its whole storage, 16 bytes with a four-byte
    // int, and not the size of the pointer that GetPointer returns.
    size_t GetPointerSize() override { return sizeof(mData); }

private:
    int mData[4] = {1, 2, 3, 4};
};

class BinaryNumbersFactory : public ResourceFactoryBinary {
public:
    std::shared_ptr<IResource> ReadResource(std::shared_ptr<File> file,
                                            std::shared_ptr<ResourceInitData> initData) override {
        // A refusal has to return before Numbers is built. The reader's contents are not looked at
        // afterwards, so two arbitrary bytes are enough for a file that passes.
        if (!ResourceFactoryBinary::FileHasValidFormatAndReader(file, initData)) {
            return nullptr;
        }
        return std::make_shared<Numbers>(initData);
    }
};

class XmlNumbersFactory : public ResourceFactoryXML {
public:
    std::shared_ptr<IResource> ReadResource(std::shared_ptr<File> file,
                                            std::shared_ptr<ResourceInitData> initData) override {
        if (!ResourceFactoryXML::FileHasValidFormatAndReader(file, initData)) {
            return nullptr;
        }
        return std::make_shared<Numbers>(initData);
    }
};

std::shared_ptr<ResourceInitData> InitData(uint32_t format) {
    auto data = std::make_shared<ResourceInitData>();
    data->Path = "textures/a.bin";
    data->Type = 0x4A534F4E;
    data->Format = format;
    return data;
}

} // namespace

TEST(ResourceFactory, BasesCheckFormatAndReader) {
    auto withBinary = std::make_shared<File>();
    withBinary->Reader = std::make_shared<BinaryReader>("ab", 2);
    auto withXml = std::make_shared<File>();
    withXml->Reader = std::make_shared<tinyxml2::XMLDocument>();
    // Reader keeps its default, which the value-initialisation test below shows to be alternative
    // 0 holding a null pointer.
    auto withNullXml = std::make_shared<File>();

    std::shared_ptr<ResourceFactory> binary = std::make_shared<BinaryNumbersFactory>();
    std::shared_ptr<ResourceFactory> xml = std::make_shared<XmlNumbersFactory>();

    struct Case {
        std::shared_ptr<ResourceFactory> factory;
        std::shared_ptr<File> file;
        uint32_t format;
        bool accepted;
        const char* logged;
    };
    // Starting from an accepted pair, the other rows change either the format or the reader, not
    // both, so each refusal has one cause. The 1246973774 in the messages is InitData's type
    // 0x4A534F4E in decimal.
    const Case cases[] = {
        {binary, withBinary, 0, true, nullptr},
        {binary, withBinary, 1, false, "resource file format does not match factory format."},
        {binary, withXml, 0, false, "no binary reader (1246973774 - textures/a.bin)"},
        {xml, withXml, 1, true, nullptr},
        {xml, withXml, 0, false, "resource file format does not match factory format."},
        {xml, withNullXml, 1, false, "Failed to load resource: File has no XML document (1246973774 - textures/a.bin)"},
        {xml, withBinary, 1, false, "Failed to load resource: File has no XML document"},
    };
    for (const Case& c : cases) {
        // Made anew for each row, so that a message from an earlier row cannot satisfy a later
        // one.
        LogCapture log;
        const auto resource = c.factory->ReadResource(c.file, InitData(c.format));
        EXPECT_EQ(resource != nullptr, c.accepted) << "format " << c.format;
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
            EXPECT_TRUE(log.Contains("[error]")) << log.Text();
        }
    }
}

TEST(Resource, RawPointerIsTypedPointerAndDestructionLogsOnce) {
    LogCapture log;
    {
        auto resource = std::make_shared<Numbers>(InitData(0));
        EXPECT_EQ(resource->GetRawPointer(), static_cast<void*>(resource->GetPointer()));
        EXPECT_FALSE(resource->IsDirty());
        resource->Dirty();
        EXPECT_TRUE(resource->IsDirty());
        EXPECT_EQ(resource->GetInitData()->Path, "textures/a.bin");
        EXPECT_EQ(IResource::gAltAssetPrefix, "alt/");
    }
    // Read only after the block above has closed: the last reference to the resource goes there,
    // and its destruction writes the line counted here.
    const auto lines = log.Lines();
    int unloaded = 0;
    for (const auto& line : lines) {
        if (line.find("Resource Unloaded: textures/a.bin") != std::string::npos) {
            unloaded++;
            EXPECT_NE(line.find("[trace]"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(unloaded, 1);
}

TEST(ResourceInitData, ValueInitialisedIsAllZero) {
    const ResourceInitData data{};
    EXPECT_EQ(data.ResourceVersion, 0);
    EXPECT_EQ(data.Id, 0u);
    EXPECT_EQ(data.Format, 0u);
    EXPECT_EQ(data.ByteOrder, Endianness::Little);
    EXPECT_FALSE(data.IsCustom);
    const File file;
    EXPECT_EQ(file.Reader.index(), 0u);
    EXPECT_EQ(std::get<0>(file.Reader), nullptr);
    EXPECT_FALSE(file.IsLoaded);
    EXPECT_EQ(file.BodyOffset, 0u);
}

TEST(ResourceIdentifier, EqualityAndHashFollowPathOwnerAndArchive) {
    auto archiveA = std::make_shared<FolderArchive>("a");
    auto archiveA2 = std::make_shared<FolderArchive>("a");
    const ResourceIdentifierHash hash;

    const ResourceIdentifier plain("x", 0, nullptr);
    EXPECT_TRUE(plain == ResourceIdentifier(std::string("x"), 0, nullptr));
    EXPECT_EQ(hash(plain), hash(ResourceIdentifier("x", 0, nullptr)));
    EXPECT_FALSE(plain == ResourceIdentifier("x", 1, nullptr));
    EXPECT_NE(hash(plain), hash(ResourceIdentifier("x", 1, nullptr)));
    EXPECT_FALSE(plain == ResourceIdentifier("x", 0, archiveA));
    EXPECT_FALSE(ResourceIdentifier("x", 0, archiveA) == ResourceIdentifier("x", 0, archiveA2))
        << "archives are compared by identity";
    // Equal keys must hash alike, but unequal keys may collide. Two archives on one path therefore
    // share a hash, and operator== still tells them apart.
    EXPECT_EQ(hash(ResourceIdentifier("x", 0, archiveA)), hash(ResourceIdentifier("x", 0, archiveA2)))
        << "the hash covers the archive's path";

    // FNV-1a 64 of "x" combined with FNV-1a 64 of eight zero bytes.
    uint64_t p = 0xCBF29CE484222325ull;
    p = (p ^ 'x') * 0x100000001B3ull;
    uint64_t o = 0xCBF29CE484222325ull;
    for (int i = 0; i < 8; i++) {
        o = (o ^ 0) * 0x100000001B3ull;
    }
    // The sums and shifts wrap modulo 2^64, as the hash needs. There is no third term: plain has a
    // null archive, and path and owner alone give the expected value.
    const uint64_t combined = p ^ ((p >> 2) + o + (p << 6) + 0x517CC1B727220A95ull);
    EXPECT_EQ(hash(plain), combined);

    const ResourceFilter filter({"*.png"}, {"ui/*"}, 7, archiveA);
    EXPECT_EQ(filter.IncludeMasks.front(), "*.png");
    EXPECT_EQ(filter.Owner, 7u);
}
