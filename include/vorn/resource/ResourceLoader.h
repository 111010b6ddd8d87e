#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <tinyxml2.h>

#include "vorn/Export.h"
#include "vorn/resource/File.h"
#include "vorn/resource/Resource.h"
#include "vorn/resource/ResourceFactory.h"
#include "vorn/resource/ResourceInitData.h"
#include "vorn/resource/stream/BinaryReader.h"

namespace Vorn {

class ArchiveManager;
class ResourceManager;

// Which factory reads a file: format (0 binary, 1 XML), four-character type
// code and resource version (a version of -1 is 0xFFFFFFFF here).
struct QNZ_API ResourceFactoryKey {
    uint32_t ResourceFormat;
    uint32_t ResourceType;
    uint32_t ResourceVersion;

    bool operator==(const ResourceFactoryKey& rhs) const;
};

// FNV-1a 64 over each field's bytes, least significant first, the three combined by exclusive or.
struct QNZ_API ResourceFactoryKeyHash {
    size_t operator()(const ResourceFactoryKey& key) const;
};

// Turns a raw file into a typed resource. Keeps the factory registry, works
// out a file's init data when the caller gave none (a ".meta" sidecar, the
// 64-byte binary header, or the XML root element), attaches the matching
// reader and hands file and init data to the factory.
//
// Loads take no lock and run on several threads at once; registration writes
// the registry and belongs on the engine's thread before the loads that need it.
class QNZ_API ResourceLoader {
    friend class ResourceManager;

public:
    // A ".meta" sidecar holds four short keys and a path; 16 KiB holds the
    // longest path a file system takes (4 KiB) several times over, and its
    // parsed tree (some 40 times the text) stays under a megabyte. Larger
    // sidecars are refused before they are read.
    static constexpr uint64_t kMaxSidecarSize = 16ull << 10;

    ResourceLoader();
    virtual ~ResourceLoader();

    // Registers the factory under {format, type, version} and binds the type
    // name to the type code. False (with an error line) when the name is bound
    // to another code or the key is taken.
    bool RegisterResourceFactory(std::shared_ptr<ResourceFactory> factory, uint32_t format, std::string typeName,
                                 uint32_t type, uint32_t version);
    // The resource read from the file, or null (every refusal is logged at
    // error level). Either argument may be null: without init data it comes
    // from a sidecar, the header or the XML root; without a file only a
    // sidecar can supply one. Never throws: a malformed file fails this one
    // load with an error line.
    std::shared_ptr<IResource> LoadResource(std::string filePath, std::shared_ptr<File> file,
                                            std::shared_ptr<ResourceInitData> initData = nullptr);
    // The code bound to the type name, 0 when the name is not registered.
    uint32_t GetResourceType(const std::string& typeName);

    // One registered factory: the type's name and the key it reads.
    struct RegisteredType {
        std::string Name;
        uint32_t Format;
        uint32_t Type;
        uint32_t Version;
    };
    // Every factory registered so far, ordered by name, format and version.
    // Registration must not run at the same time.
    std::vector<RegisteredType> GetRegisteredTypes() const;

protected:
    std::shared_ptr<ResourceFactory> GetFactory(uint32_t format, uint32_t type, uint32_t version);
    std::shared_ptr<ResourceFactory> GetFactory(uint32_t format, std::string typeName, uint32_t version);
    static std::shared_ptr<ResourceInitData> CreateDefaultResourceInitData();
    std::shared_ptr<BinaryReader> CreateBinaryReader(std::shared_ptr<File> file,
                                                     std::shared_ptr<ResourceInitData> initData);
    std::shared_ptr<tinyxml2::XMLDocument> CreateXMLReader(std::shared_ptr<File> file,
                                                           std::shared_ptr<ResourceInitData> initData);
    std::shared_ptr<ResourceInitData> ReadResourceInitDataLegacy(const std::string& filePath,
                                                                 std::shared_ptr<File> fileToLoad);
    static std::shared_ptr<ResourceInitData> ReadResourceInitDataBinary(const std::string& filePath,
                                                                        std::shared_ptr<BinaryReader> headerReader);
    // The root's name is looked up in this loader's registry.
    std::shared_ptr<ResourceInitData> ReadResourceInitDataXml(const std::string& filePath,
                                                              std::shared_ptr<tinyxml2::XMLDocument> document);
    // Throws the JSON library's parse or type error for a malformed sidecar.
    std::shared_ptr<ResourceInitData> ReadResourceInitData(const std::string& filePath,
                                                           std::shared_ptr<File> metaFileToLoad);
    std::shared_ptr<ResourceInitData> ResolveMetaAlias(const std::string& filePath, std::shared_ptr<File>& fileToLoad);
    void RegisterGlobalResourceFactories();

private:
    std::shared_ptr<IResource> LoadResourceUnguarded(const std::string& filePath, std::shared_ptr<File> file,
                                                     std::shared_ptr<ResourceInitData> initData);
    // The same; refused is set when the sidecar's alias was refused with its
    // line, which ends the load.
    std::shared_ptr<ResourceInitData> ResolveMetaAlias(const std::string& filePath, std::shared_ptr<File>& fileToLoad,
                                                       bool& refused);
    std::string DecodeASCII(uint32_t type);
    // The manager whose archives hold the sidecars: the owning one, else the active context's.
    ResourceManager* GetSidecarManager();
    // That manager's archives, which the loader's lines name; null without one.
    ArchiveManager* SidecarArchives();
    // Whether what a factory makes of the file loaded as `path` (MadeSize)
    // fits the budget of the archive that holds the path, or else its
    // ".meta" sidecar (an alias); false after that archive's line. Every
    // load comes here once its factory is known, before the factory reads.
    bool MadeSizeFits(const std::string& path, uint64_t madeSize);

    std::unordered_map<std::string, uint32_t> mResourceTypes;
    std::unordered_map<ResourceFactoryKey, std::shared_ptr<ResourceFactory>, ResourceFactoryKeyHash> mFactories;
    // Set by the manager that owns this loader; it outlives the loader's loads.
    ResourceManager* mManager = nullptr;
};

} // namespace Vorn
