#pragma once

#include <memory>

namespace Vorn {

class ArchiveManager;

// The archive manager of the active context's resource manager, or null while
// there is none. Archives fall back on it only when no manager lists them.
std::shared_ptr<ArchiveManager> GetActiveArchiveManager();

} // namespace Vorn
