/*
 * Checks that the format number in the init data and the reader set on the file both suit the
 * factory: format 0 goes with a binary reader, format 1 with a parsed XML document. Both checks
 * return false on a mismatch instead of throwing.
 */
#include "vorn/resource/ResourceFactory.h"

#include <spdlog/spdlog.h>

#include "vorn/utils/ContentLineGate.h"

namespace Vorn {

bool ResourceFactoryBinary::FileHasValidFormatAndReader(std::shared_ptr<File> file,
                                                        std::shared_ptr<ResourceInitData> initData) {
    if (initData->Format != 0) {
        if (FirstContentLine(kContentLineResourceFile, initData->Path)) {
            SPDLOG_ERROR("resource file format does not match factory format.");
        }
        return false;
    }
    // In the Reader variant index 1 is the binary reader and index 0 the XML document.
    if (file->Reader.index() == 1) {
        return true;
    }
    if (FirstContentLine(kContentLineResourceFile, initData->Path)) {
        SPDLOG_ERROR("Failed to load resource: File has no binary reader ({} - {})", initData->Type, initData->Path);
    }
    return false;
}

bool ResourceFactoryXML::FileHasValidFormatAndReader(std::shared_ptr<File> file,
                                                     std::shared_ptr<ResourceInitData> initData) {
    if (initData->Format != 1) {
        if (FirstContentLine(kContentLineResourceFile, initData->Path)) {
            SPDLOG_ERROR("resource file format does not match factory format.");
        }
        return false;
    }
    // A variant whose first alternative is a shared pointer starts at index 0 with null in it, so
    // the index alone does not show that a document was parsed.
    if (file->Reader.index() == 0 && std::get<0>(file->Reader) != nullptr) {
        return true;
    }
    if (FirstContentLine(kContentLineResourceFile, initData->Path)) {
        SPDLOG_ERROR("Failed to load resource: File has no XML document ({} - {})", initData->Type, initData->Path);
    }
    return false;
}

} // namespace Vorn
