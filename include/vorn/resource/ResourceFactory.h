#pragma once

#include <memory>

#include "vorn/Export.h"
#include "vorn/resource/File.h"
#include "vorn/resource/Resource.h"
#include "vorn/resource/ResourceInitData.h"

namespace Vorn {

// Turns a file and its init data into a resource. Factories are created with
// std::make_shared of their concrete type and kept as shared pointers; the
// destructor is protected and not virtual, so a factory is never deleted
// through this base. Factories hold no state and may run on several threads.
class QNZ_API ResourceFactory {
public:
    // The resource, or null when the file is refused.
    virtual std::shared_ptr<IResource> ReadResource(std::shared_ptr<File> file,
                                                    std::shared_ptr<ResourceInitData> initData) = 0;
    // The text format the factory parses whole into a tree ("JSON"), whose
    // text the loader bounds before handing the file over; null for a
    // factory that reads its body as it goes.
    virtual const char* ParsedTreeFormat() const { return nullptr; }

protected:
    ~ResourceFactory() = default;
    // True when the init data's format is the factory's and the file carries the matching reader.
    virtual bool FileHasValidFormatAndReader(std::shared_ptr<File> file,
                                             std::shared_ptr<ResourceInitData> initData) = 0;

public:
    // The bytes the resource made from the file keeps while it lives: its
    // parsed tree, its decoded data, its copies of the body, or the file's
    // buffer when it points into that. Judged before anything is made, from
    // the file's header, its parsed XML document or one pass over its text;
    // the loader counts them against the budget of the archive the entry
    // came from and refuses the entry past it. Every factory the runtime
    // ships reports it; 0 leaves the entry uncounted.
    virtual uint64_t MadeSize(const File& file) const {
        (void)file;
        return 0;
    }
};

// Base of factories that read a binary body (format 0) through the file's BinaryReader.
class QNZ_API ResourceFactoryBinary : public ResourceFactory {
protected:
    ~ResourceFactoryBinary() = default;
    bool FileHasValidFormatAndReader(std::shared_ptr<File> file, std::shared_ptr<ResourceInitData> initData) override;
};

// Base of factories that read an XML document (format 1).
class QNZ_API ResourceFactoryXML : public ResourceFactory {
protected:
    ~ResourceFactoryXML() = default;
    bool FileHasValidFormatAndReader(std::shared_ptr<File> file, std::shared_ptr<ResourceInitData> initData) override;
};

} // namespace Vorn
