#include "vorn/utils/UnsavedFiles.h"

#include <algorithm>
#include <mutex>

namespace Vorn::UnsavedFiles {
namespace {

std::mutex& ListMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

// Never destroyed: a context may save while the process ends.
std::vector<std::string>& Unsaved() {
    static auto* unsaved = new std::vector<std::string>();
    return *unsaved;
}

} // namespace

Outcome::~Outcome() {
    try {
        std::lock_guard lock(ListMutex());
        auto& unsaved = Unsaved();
        const auto found = std::find(unsaved.begin(), unsaved.end(), mPath);
        if (mSaved && found != unsaved.end()) {
            unsaved.erase(found);
        } else if (!mSaved && found == unsaved.end()) {
            unsaved.push_back(mPath);
        }
    } catch (...) {
        // no memory for the note: the save's own line still says it failed
    }
}

std::vector<std::string> List() {
    std::lock_guard lock(ListMutex());
    return Unsaved();
}

} // namespace Vorn::UnsavedFiles
