#include "vorn/resource/TreeParsedEntry.h"

#include <cstring>

#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/Archive.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/utils/ContentLineGate.h"
#include "vorn/utils/LogText.h"

namespace Vorn {

bool TreeParsedEntryFits(const std::string& path, uint64_t textBytes, const char* format, ArchiveManager* archives) {
    if (textBytes <= kMaxTreeParsedBytes) {
        return true;
    }
    if (!FirstContentLine(kContentLineResourceFile, path)) {
        return false;
    }
    std::shared_ptr<ArchiveManager> active;
    if (archives == nullptr) {
        if (const auto manager = ActiveResourceManager(); manager != nullptr) {
            active = manager->GetArchiveManager();
            archives = active.get();
        }
    }
    const auto archive = archives != nullptr ? archives->GetArchiveFromFile(path) : nullptr;
    SPDLOG_ERROR("Resource {} in archive {} holds {} bytes of {}, more than the {} a resource parsed as {} may hold; "
                 "it is not loaded",
                 LogText(path), archive != nullptr ? archive->GetPath() : std::string("(none open)"), textBytes, format,
                 kMaxTreeParsedBytes, format);
    return false;
}

size_t TextLength(const char* buffer, size_t size, size_t start) {
    if (start >= size) {
        return 0;
    }
    const void* zero = std::memchr(buffer + start, '\0', size - start);
    return zero == nullptr ? size - start : static_cast<size_t>(static_cast<const char*>(zero) - (buffer + start));
}

} // namespace Vorn
