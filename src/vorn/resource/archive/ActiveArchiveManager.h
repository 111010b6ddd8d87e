#pragma once

#include <memory>

namespace Vorn {

class ArchiveManager;

// The archive manager of the active context's resource manager, or null while
// there is none. Archives fall back on it only when no manager lists them.
// The standalone fuzz build, which has no contexts, links a version that
// always answers null.
std::shared_ptr<ArchiveManager> GetActiveArchiveManager();

} // namespace Vorn
