/*
 * Turns a file's bytes into a resource. LoadResource turns exceptions into a null result around
 * LoadResourceUnguarded, which settles the init data (the caller's, else a sidecar's, else the
 * file's own header), puts a matching reader on the file, finds the factory by format, type and
 * version, checks the size bounds and lets the factory read. RegisterResourceFactory fills the two
 * tables behind that lookup. Sidecars and size bounds need the archives of a manager; without one,
 * sidecars are skipped.
 */
#include "vorn/resource/ResourceLoader.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/resource/ArchiveJson.h"
#include "vorn/resource/IdentifierHash.h"
#include "vorn/resource/LoadWork.h"
#include "vorn/resource/ResourcePathMarks.h"
#include "vorn/resource/TreeParsedEntry.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/Archive.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/resource/factory/JsonFactory.h"
#include "vorn/resource/factory/ShaderFactory.h"
#include "vorn/resource/stream/MemoryStream.h"
#include "vorn/utils/ContentLineGate.h"
#include "vorn/utils/LogText.h"

namespace Vorn {

namespace {

// Size of the header in front of a binary resource; the body starts right after it.
constexpr size_t kHeaderSize = 64;

// The value's bytes least significant first, whatever the host's order.
uint64_t Fnv1a32Bits(uint32_t value) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return Fnv1a64(bytes, sizeof(bytes));
}

// Whether the XML text of the buffer (up to its first zero byte or its end)
// may be parsed: its bytes, then what it holds (`shape`), each within its
// bound; false after the one line that says which is not.
bool XmlTextFits(const std::vector<char>& buffer, const std::string& path, ArchiveManager* archives, size_t& length,
                 XmlShape& shape) {
    length = TextLength(buffer.data(), buffer.size());
    if (!TreeParsedEntryFits(path, length, "XML", archives)) {
        return false;
    }
    // The byte bound comes first, so a text that is too long is not scanned for its shape.
    shape = XmlShapeOf(std::string_view(buffer.data(), length));
    return XmlShapeFits(path, shape, archives);
}

std::shared_ptr<tinyxml2::XMLDocument> ParseXml(const std::vector<char>& buffer, const std::string& path,
                                                ArchiveManager* archives) {
    size_t length = 0;
    XmlShape shape;
    if (!XmlTextFits(buffer, path, archives, length, shape)) {
        return nullptr;
    }
    // Counted before the parse, so a text that turns out malformed is charged too. The bytes are
    // left at 0 because LoadFileProcess has counted them with the read.
    CountLoadWork(LoadWork{0, shape.Elements, shape.Attributes});
    // `true` has entities in the text decoded; whitespace inside text is kept as written instead
    // of being collapsed.
    auto document = std::make_shared<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document->Parse(buffer.data(), length) != tinyxml2::XML_SUCCESS) {
        if (FirstContentLine(kContentLineResourceXml, path)) {
            SPDLOG_ERROR("Failed to parse XML file {}. Error: {}", LogText(path), LogText(document->ErrorStr()));
        }
        return nullptr;
    }
    return document;
}

} // namespace

bool ResourceFactoryKey::operator==(const ResourceFactoryKey& rhs) const {
    return ResourceFormat == rhs.ResourceFormat && ResourceType == rhs.ResourceType &&
           ResourceVersion == rhs.ResourceVersion;
}

size_t ResourceFactoryKeyHash::operator()(const ResourceFactoryKey& key) const {
    // With XOR, equal fields cancel out: format 0 and version 0 leave just the hash of the type.
    // Such collisions cost a little time but no correctness, since operator== compares all three
    // fields.
    return static_cast<size_t>(Fnv1a32Bits(key.ResourceFormat) ^ Fnv1a32Bits(key.ResourceType) ^
                               Fnv1a32Bits(key.ResourceVersion));
}

ResourceLoader::ResourceLoader() {
    RegisterGlobalResourceFactories();
}

ResourceLoader::~ResourceLoader() {
    SPDLOG_TRACE("destruct resource loader");
}

void ResourceLoader::RegisterGlobalResourceFactories() {
    RegisterResourceFactory(std::make_shared<ResourceFactoryBinaryJsonV0>(), 0, "Json", 0x4A534F4E, 0);
    RegisterResourceFactory(std::make_shared<ResourceFactoryBinaryShaderV0>(), 0, "Shader", 0x53484144, 0);
}

// Ties a type name to its number and a factory to format, type and version. One type may have many
// factories, and several names may share a type, but a name cannot change its number. False means
// that this factory was not added.
bool ResourceLoader::RegisterResourceFactory(std::shared_ptr<ResourceFactory> factory, uint32_t format,
                                             std::string typeName, uint32_t type, uint32_t version) {
    const auto named = mResourceTypes.find(typeName);
    if (named != mResourceTypes.end()) {
        if (named->second != type) {
            SPDLOG_ERROR("Failed to register resource factory: conflicting types for name {}", typeName);
            return false;
        }
    } else {
        // The name is entered before the key is checked, so it stays known even when the factory
        // is refused below. A second name for a registered type can be added that way.
        mResourceTypes.emplace(typeName, type);
    }

    const ResourceFactoryKey key{format, type, version};
    if (mFactories.contains(key)) {
        SPDLOG_ERROR("Failed to register resource factory: factory with key {}{}{} already exists", format, type,
                     version);
        return false;
    }
    // The first factory under a key stays; a later one is refused and does not replace it.
    mFactories.emplace(key, std::move(factory));
    return true;
}

uint32_t ResourceLoader::GetResourceType(const std::string& typeName) {
    const auto it = mResourceTypes.find(typeName);
    // An unknown name gives 0. Callers put that into Type as it is, and the load then ends at
    // GetFactory unless some factory was registered for type 0.
    return it == mResourceTypes.end() ? 0 : it->second;
}

// Gives one row per factory, not per type: a type with two versions appears twice.
std::vector<ResourceLoader::RegisteredType> ResourceLoader::GetRegisteredTypes() const {
    std::vector<RegisteredType> types;
    for (const auto& [key, factory] : mFactories) {
        std::string name;
        for (const auto& [typeName, type] : mResourceTypes) {
            if (type == key.ResourceType) {
                // When several names share the type, the first one met in mResourceTypes is shown.
                name = typeName;
                break;
            }
        }
        types.push_back({name, key.ResourceFormat, key.ResourceType, key.ResourceVersion});
    }
    // The sort makes the list independent of the order in which the tables are walked. Type comes
    // last and decides only between rows alike in name, format and version.
    std::sort(types.begin(), types.end(), [](const RegisteredType& a, const RegisteredType& b) {
        return std::tie(a.Name, a.Format, a.Version, a.Type) < std::tie(b.Name, b.Format, b.Version, b.Type);
    });
    return types;
}

std::shared_ptr<ResourceFactory> ResourceLoader::GetFactory(uint32_t format, uint32_t type, uint32_t version) {
    const auto it = mFactories.find(ResourceFactoryKey{format, type, version});
    if (it == mFactories.end()) {
        if (FirstContentLine(kContentLineResourceType, type)) {
            SPDLOG_ERROR(
                "GetFactory failed to find an import factory for resource of type {} as hex: 0x{:X}. Format: {}, "
                "Version: {}",
                TypeCodeText(type), type, format, version);
        }
        return nullptr;
    }
    return it->second;
}

// The name only leads to the type number; the lookup itself, and the error for a missing version,
// are those of the overload above.
std::shared_ptr<ResourceFactory> ResourceLoader::GetFactory(uint32_t format, std::string typeName, uint32_t version) {
    const auto it = mResourceTypes.find(typeName);
    if (it == mResourceTypes.end()) {
        if (FirstContentLine(kContentLineResourceType, typeName)) {
            SPDLOG_ERROR("Could not find resource type for name {}", LogText(typeName));
        }
        return nullptr;
    }
    return GetFactory(format, it->second, version);
}

// The most significant byte becomes the first character: 0x4A534F4E, the number registered for
// Json, gives "JSON". The result has four characters even for type 0, whose bytes are all zero.
std::string ResourceLoader::DecodeASCII(uint32_t type) {
    std::string text(4, '\0');
    for (int i = 0; i < 4; i++) {
        text[i] = static_cast<char>((type >> (24 - 8 * i)) & 0xFF);
    }
    return text;
}

// Starting values for the three header readers, which overwrite what they find. Type 0 and version
// -1 match neither of the built-in factories, so init data that was not filled in ends as a failed
// lookup and not as a wrong read.
std::shared_ptr<ResourceInitData> ResourceLoader::CreateDefaultResourceInitData() {
    auto initData = std::make_shared<ResourceInitData>();
    initData->Path = "";
    initData->ByteOrder = Endianness::Little;
    initData->Type = 0;
    initData->ResourceVersion = -1;
    initData->Id = 0xDEADBEEFDEADBEEFULL;
    initData->IsCustom = false;
    initData->Format = 0;
    return initData;
}

std::shared_ptr<BinaryReader> ResourceLoader::CreateBinaryReader(std::shared_ptr<File> file,
                                                                 std::shared_ptr<ResourceInitData> initData) {
    // BodyOffset has to be settled before this call, as the reader starts there: 64 behind a
    // header, 0 when the whole buffer is the body.
    auto stream = std::make_shared<MemoryStream>(file->Buffer, static_cast<size_t>(file->BodyOffset));
    auto reader = std::make_shared<BinaryReader>(stream);
    reader->SetEndianness(initData->ByteOrder);
    return reader;
}

std::shared_ptr<tinyxml2::XMLDocument> ResourceLoader::CreateXMLReader(std::shared_ptr<File> file,
                                                                       std::shared_ptr<ResourceInitData> initData) {
    // Gives null when a bound is passed or the text is malformed; the check in ResourceFactoryXML
    // refuses a file with such a reader.
    return ParseXml(*file->Buffer, initData->Path, SidecarArchives());
}

std::shared_ptr<IResource> ResourceLoader::LoadResource(std::string filePath, std::shared_ptr<File> file,
                                                        std::shared_ptr<ResourceInitData> initData) {
    // Files come from outside (mods, extractors): a truncated body, a NaN, a
    // malformed sidecar or JSON text must fail this one load, not unwind
    // through the engine's frame.
    try {
        return LoadResourceUnguarded(filePath, std::move(file), std::move(initData));
    } catch (const std::exception& e) {
        if (FirstContentLine(kContentLineResourceFile, filePath)) {
            SPDLOG_ERROR("Failed to load resource {}: {}", LogText(filePath), LogText(e.what()));
        }
        return nullptr;
    }
}

std::shared_ptr<IResource> ResourceLoader::LoadResourceUnguarded(const std::string& filePath,
                                                                 std::shared_ptr<File> file,
                                                                 std::shared_ptr<ResourceInitData> initData) {
    // True once the init data came from the file's own bytes. BodyOffset, or for XML the parsed
    // document, is then on the file already and must not be worked out again.
    bool sniffed = false;
    if (initData == nullptr) {
        bool aliasRefused = false;
        // On success `file` is replaced by the target that the sidecar names. On null it is
        // untouched, so the header of the requested file can still be tried.
        initData = ResolveMetaAlias(filePath, file, aliasRefused);
        // A null without this flag means that no sidecar applies, and the file's own header
        // decides. A refused alias must end the load instead of falling through to that.
        if (aliasRefused) {
            return nullptr;
        }
        if (initData == nullptr) {
            // A missing file is an error only from here on: a sidecar may stand alone and point at
            // another file.
            if (file == nullptr) {
                if (FirstContentLine(kContentLineResourceFile, filePath)) {
                    SPDLOG_ERROR("Failed to load file at path {}.", LogText(filePath));
                }
                return nullptr;
            }
            initData = ReadResourceInitDataLegacy(filePath, file);
            sniffed = true;
            if (initData == nullptr) {
                return nullptr;
            }
        }
    }
    // Still needed after the test above, as a caller may pass init data together with a null file,
    // or a file without a buffer.
    if (file == nullptr || file->Buffer == nullptr) {
        if (FirstContentLine(kContentLineResourceFile, filePath)) {
            SPDLOG_ERROR("Failed to load file at path {}.", LogText(filePath));
        }
        return nullptr;
    }

    if (initData->Format == 1) {
        // The sniff has parsed the file already and left its document on it.
        const auto* sniffedDocument = std::get_if<std::shared_ptr<tinyxml2::XMLDocument>>(&file->Reader);
        if (!sniffed || sniffedDocument == nullptr || *sniffedDocument == nullptr) {
            // Past a bound the load ends with that one line, before the factory's.
            size_t length = 0;
            XmlShape shape;
            if (!XmlTextFits(*file->Buffer, initData->Path, SidecarArchives(), length, shape)) {
                return nullptr;
            }
            // ParseXml checks the same bounds again. As they have just been met, a null document
            // now means malformed text, and it goes on to the factory as an empty reader.
            file->Reader = CreateXMLReader(file, initData);
        }
    } else if (initData->Format == 0) {
        if (!sniffed) {
            const auto& buffer = *file->Buffer;
            bool hasHeader = false;
            // With init data from outside, the file may or may not start with a header. It counts
            // as one if byte 0 names a byte order and bytes 4 to 7, read in that order, give the
            // expected type: 4E 4F 53 4A behind a 0 reads as 0x4A534F4E. Otherwise the whole
            // buffer is the body.
            if (buffer.size() >= kHeaderSize && (buffer[0] == 0 || buffer[0] == 1)) {
                uint32_t type = 0;
                for (int i = 0; i < 4; i++) {
                    // Goes through unsigned char because a plain char above 0x7F may be negative
                    // and would fill the upper bits when widened.
                    const uint32_t byte = static_cast<unsigned char>(buffer[4 + i]);
                    type |= buffer[0] == 0 ? byte << (8 * i) : byte << (24 - 8 * i);
                }
                hasHeader = type == initData->Type;
            }
            file->BodyOffset = hasHeader ? kHeaderSize : 0;
        }
        file->Reader = CreateBinaryReader(file, initData);
    }

    // The key holds an unsigned version, so a default of -1 is looked up as 0xFFFFFFFF.
    const auto factory = GetFactory(initData->Format, initData->Type, static_cast<uint32_t>(initData->ResourceVersion));
    if (factory == nullptr) {
        if (FirstContentLine(kContentLineResourceType, initData->Path)) {
            SPDLOG_ERROR("LoadResource failed to find factory for the resource at path: {}", LogText(initData->Path));
        }
        return nullptr;
    }
    // Some factories parse a binary body into a tree. Such a body gets the same bound as XML text,
    // measured from the body offset so that the header does not count, and it must be checked
    // before ReadResource builds the tree.
    if (const char* tree = factory->ParsedTreeFormat(); tree != nullptr && file->Reader.index() == 1) {
        const auto& buffer = *file->Buffer;
        if (!TreeParsedEntryFits(initData->Path,
                                 TextLength(buffer.data(), buffer.size(), static_cast<size_t>(file->BodyOffset)), tree,
                                 SidecarArchives())) {
            return nullptr;
        }
    }
    // A factory that answers 0 has no made size to check. The name passed is the requested one,
    // not the alias target in initData->Path.
    if (const uint64_t made = factory->MadeSize(*file); made > 0 && !MadeSizeFits(filePath, made)) {
        return nullptr;
    }
    return factory->ReadResource(file, initData);
}

// Asks the archive that provides the name whether it may still make this much. With no archives,
// or no archive that has the name, there is nothing to charge and the answer is true.
bool ResourceLoader::MadeSizeFits(const std::string& path, uint64_t madeSize) {
    ArchiveManager* archives = SidecarArchives();
    if (archives == nullptr) {
        return true;
    }
    // Counted by the name the resource is kept under: every alias of one
    // entry is a resource of its own, made by its sidecar's archive.
    auto archive = archives->GetArchiveFromFile(path);
    if (archive == nullptr) {
        // An alias may exist as a sidecar alone, without a file under its own name.
        archive = archives->GetArchiveFromFile(path + std::string(kMetaExtension));
    }
    return archive == nullptr || archive->MadeSizeFits(path, madeSize);
}

ResourceManager* ResourceLoader::GetSidecarManager() {
    // ResourceManager sets mManager on its own loader and clears it when it is destroyed; the
    // loader then turns to the active context, which may have no manager either.
    if (mManager != nullptr) {
        return mManager;
    }
    return ActiveResourceManager().get();
}

ArchiveManager* ResourceLoader::SidecarArchives() {
    ResourceManager* manager = GetSidecarManager();
    return manager != nullptr ? manager->GetArchiveManager().get() : nullptr;
}

std::shared_ptr<ResourceInitData> ResourceLoader::ResolveMetaAlias(const std::string& filePath,
                                                                   std::shared_ptr<File>& fileToLoad) {
    // This overload drops the flag: its callers see a refused alias and a missing sidecar alike,
    // as null.
    bool refused = false;
    return ResolveMetaAlias(filePath, fileToLoad, refused);
}

// Reads the sidecar of filePath and loads the file it names. `refused` is set to true on a refusal
// but not cleared otherwise, so the caller must start it at false.
std::shared_ptr<ResourceInitData> ResourceLoader::ResolveMetaAlias(const std::string& filePath,
                                                                   std::shared_ptr<File>& fileToLoad, bool& refused) {
    ResourceManager* manager = GetSidecarManager();
    if (manager == nullptr) {
        return nullptr;
    }
    const std::string sidecarPath = filePath + std::string(kMetaExtension);
    // The size limit is part of the read, so a huge sidecar ends here as if there were none.
    const auto metaFile = manager->GetArchiveManager()->LoadFileWithin(sidecarPath, kMaxSidecarSize);
    if (metaFile == nullptr) {
        return nullptr;
    }
    // This read did not go through LoadFileProcess, so its bytes have to be counted here.
    CountLoadWork(LoadWork{metaFile->Buffer != nullptr ? metaFile->Buffer->size() : 0, 0, 0});
    auto initData = ReadResourceInitData(filePath, metaFile);
    const auto archiveManager = manager->GetArchiveManager();
    // A sidecar that points into an archive below the requested file's would
    // let an old archive override a newer one; the file's own header wins
    // then. Judged before the target is read, so a refused alias costs nothing.
    if (archiveManager->GetFilePriority(initData->Path) < archiveManager->GetFilePriority(filePath)) {
        // With the target at priority 1 and the requested file at 3 the alias is dropped; equal
        // priorities let it through. Null without `refused` sends the caller to the file's own
        // header.
        return nullptr;
    }
    if (initData->Path != filePath) {
        // Each alias is a copy of its target in memory: the sidecar's archive pays for it.
        const auto sidecarArchive = archiveManager->GetArchiveFromFile(sidecarPath);
        const auto targetArchive = archiveManager->GetArchiveFromFile(initData->Path);
        if (sidecarArchive != nullptr && targetArchive != nullptr) {
            // The declared size is asked for before the target is read, so a refusal saves the
            // read. When the size or one of the archives is not known, the alias passes unchecked.
            const auto declared = targetArchive->DeclaredFileSize(initData->Path);
            if (declared.has_value() && !sidecarArchive->AliasReadFits(sidecarPath, initData->Path, *declared)) {
                refused = true;
                return nullptr;
            }
        }
    }
    const auto target = manager->LoadFileProcess(initData->Path);
    if (target == nullptr) {
        return nullptr;
    }
    // Assigned last, so the caller's file stays as it was on each of the null returns above.
    fileToLoad = target;
    return initData;
}

// Reads a sidecar's JSON. "type" and "version" are required, and `at` throws when one is missing,
// which LoadResource turns into a failed load. "path" defaults to the file itself, "format" to
// binary and "isCustom" to false.
std::shared_ptr<ResourceInitData> ResourceLoader::ReadResourceInitData(const std::string& filePath,
                                                                       std::shared_ptr<File> metaFileToLoad) {
    auto initData = CreateDefaultResourceInitData();
    const nlohmann::json meta =
        ParseArchiveJson(std::string_view(metaFileToLoad->Buffer->data(),
                                          TextLength(metaFileToLoad->Buffer->data(), metaFileToLoad->Buffer->size())),
                         filePath + std::string(kMetaExtension), false);

    if (meta.is_object() && meta.contains("path")) {
        initData->Path = meta["path"].get<std::string>();
    } else {
        initData->Path = filePath;
    }
    if (meta.is_object() && meta.contains("format") && meta["format"] == "XML") {
        initData->Format = 1;
    }
    // A name that is not registered becomes type 0 here without an error; the load stops later, at
    // the factory lookup.
    initData->Type = GetResourceType(meta.at("type").get<std::string>());
    const auto& version = meta.at("version");
    // Booleans pass as numbers: true gives version 1, false gives 0.
    if (!version.is_number() && !version.is_boolean()) {
        throw nlohmann::json::type_error::create(302, "\"version\" must be a number, not " + DescribeJsonValue(version),
                                                 &version);
    }
    if (version.is_number_float()) {
        // Truncating a number outside the 32-bit range is undefined; a sidecar
        // from outside must not choose the factory that way.
        const double value = version.get<double>();
        // The limits lie one beyond the 32-bit range and are themselves excluded, because the
        // conversion cuts towards zero: -2147483648.5 still becomes -2147483648. The negated form
        // also catches a NaN, for which both comparisons are false.
        if (!(value > -2147483649.0 && value < 2147483648.0)) {
            throw nlohmann::json::out_of_range::create(
                406, "\"version\" is out of range: " + DescribeJsonValue(version), &version);
        }
    }
    // A fraction is cut off: 2.9 selects version 2.
    initData->ResourceVersion = version.get<int32_t>();
    initData->IsCustom = meta.value("isCustom", false);
    return initData;
}

std::shared_ptr<ResourceInitData> ResourceLoader::ReadResourceInitDataLegacy(const std::string& filePath,
                                                                             std::shared_ptr<File> fileToLoad) {
    const auto& buffer = *fileToLoad->Buffer;
    // Just a '<' as the very first byte marks XML. Everything else is taken for a binary header,
    // with no further test than the size.
    if (!buffer.empty() && buffer[0] == '<') {
        const auto document = ParseXml(buffer, filePath, SidecarArchives());
        if (document == nullptr) {
            return nullptr;
        }
        // Handed on to the reader: an entry is parsed once.
        fileToLoad->Reader = document;
        return ReadResourceInitDataXml(filePath, document);
    }
    if (buffer.size() >= kHeaderSize) {
        // Set for the body reader that comes later; the header reader below starts at 0.
        fileToLoad->BodyOffset = kHeaderSize;
        auto reader = std::make_shared<BinaryReader>(std::make_shared<MemoryStream>(fileToLoad->Buffer, 0));
        return ReadResourceInitDataBinary(filePath, reader);
    }
    if (FirstContentLine(kContentLineResourceFile, filePath)) {
        SPDLOG_ERROR(
            "Failed to parse ResourceInitData, buffer size too small. File: {}. Got {} bytes and needed {} bytes.",
            LogText(filePath), buffer.size(), kHeaderSize);
    }
    return nullptr;
}

// Header layout as read here: byte 0 is the byte order, 1 the custom flag, 2 and 3 are skipped, 4
// to 7 hold the type, 8 to 11 the version and 12 to 19 the id. The rest of the 64 bytes is not
// looked at.
std::shared_ptr<ResourceInitData>
ResourceLoader::ReadResourceInitDataBinary(const std::string& filePath, std::shared_ptr<BinaryReader> headerReader) {
    auto initData = CreateDefaultResourceInitData();
    initData->Path = filePath;
    if (headerReader == nullptr) {
        if (FirstContentLine(kContentLineResourceFile, filePath)) {
            SPDLOG_ERROR("Error reading KVA header from Binary: No header buffer document for file {}",
                         LogText(filePath));
        }
        return initData;
    }
    initData->ByteOrder = static_cast<Endianness>(static_cast<int32_t>(headerReader->ReadInt8()));
    // Has to come straight after the first byte: a single byte reads the same in both orders, but
    // the type, version and id below do not.
    headerReader->SetEndianness(initData->ByteOrder);
    initData->IsCustom = headerReader->ReadUByte() != 0;
    headerReader->ReadUByte();
    headerReader->ReadUByte();
    initData->Type = headerReader->ReadUInt32();
    initData->ResourceVersion = headerReader->ReadInt32();
    initData->Id = headerReader->ReadUInt64();
    headerReader->Seek(0, SeekOffsetType::Start);
    return initData;
}

std::shared_ptr<ResourceInitData>
ResourceLoader::ReadResourceInitDataXml(const std::string& filePath, std::shared_ptr<tinyxml2::XMLDocument> document) {
    auto initData = CreateDefaultResourceInitData();
    initData->Path = filePath;
    if (document == nullptr) {
        if (FirstContentLine(kContentLineResourceXml, filePath)) {
            SPDLOG_ERROR("Error reading KVA header from XML: No XML document for file {}", LogText(filePath));
        }
        return initData;
    }
    initData->IsCustom = true;
    initData->Format = 1;
    const tinyxml2::XMLElement* root = document->FirstChildElement();
    if (root == nullptr) {
        // A declaration or comments only: no type to name, so no factory will take it.
        if (FirstContentLine(kContentLineResourceXml, filePath)) {
            SPDLOG_ERROR("Error reading KVA header from XML: No root element in file {}", LogText(filePath));
        }
        // Type keeps its default of 0.
        initData->ResourceVersion = 0;
        return initData;
    }
    initData->Type = GetResourceType(root->Name());
    if (mResourceTypes.find(root->Name()) == mResourceTypes.end()) {
        // The root element names the type: a misspelt one is the usual cause.
        if (FirstContentLine(kContentLineResourceXml, filePath)) {
            SPDLOG_ERROR("Resource {}: its root element <{}> is not a registered resource type", LogText(filePath),
                         LogText(root->Name()));
        }
    }
    // Gives 0 when the attribute is missing or is not an integer, so XML without a version uses
    // the factory registered for version 0.
    initData->ResourceVersion = root->IntAttribute("Version", 0);
    return initData;
}

} // namespace Vorn
