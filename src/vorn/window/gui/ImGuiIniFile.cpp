#include "vorn/window/gui/ImGuiIniFile.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <imgui.h>
#include <spdlog/spdlog.h>

#include "platform/win32/FileReplace.h"
#include "platform/win32/SetAside.h"
#include "vorn/utils/BoundedFileReader.h"

namespace Vorn {

ImGuiIniFile::ImGuiIniFile(std::string path) : mPath(std::move(path)) {}

void ImGuiIniFile::Load() {
    mRefused = false;
    std::error_code ec;
    if (mPath.empty() || !std::filesystem::exists(mPath, ec)) {
        return;
    }
    BoundedFileReader reader(kMaxBytes, "a GUI layout");
    if (reader.Read(mPath) != BoundedFileReader::Result::Read) {
        SPDLOG_ERROR("Not loading the GUI layout \"{}\": {}; the default layout is used", mPath, reader.Error());
        // A folder or a device of that name is left alone (saving fails on it).
        mRefused = std::filesystem::is_regular_file(mPath, ec);
        return;
    }
    ImGui::LoadIniSettingsFromMemory(reader.Text().data(), reader.Text().size());
}

void ImGuiIniFile::SaveIfWanted() {
    ImGuiIO& io = ImGui::GetIO();
    if (io.WantSaveIniSettings) {
        Save();
        io.WantSaveIniSettings = false;
    }
}

void ImGuiIniFile::Save() {
    if (mPath.empty()) {
        return;
    }
    size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    if (size > kMaxBytes) {
        SPDLOG_ERROR("Not saving the GUI layout \"{}\": it takes {} bytes, more than the {} it may hold; the file "
                     "stays as it is",
                     mPath, size, kMaxBytes);
        return;
    }
    if (mRefused) {
        // Moved, not copied: the refused file may be of any size.
        std::error_code ec;
        Platform::SetAsideCopy kept;
        std::string error;
        if (std::filesystem::exists(std::filesystem::symlink_status(mPath, ec))) {
            if (!Platform::MoveAside(mPath, kept, error)) {
                if (!mSetAsideFailureSaid) {
                    SPDLOG_ERROR("Could not set the unread GUI layout \"{}\" aside ({}); leaving it in place", mPath,
                                 error);
                    mSetAsideFailureSaid = true;
                }
                return;
            }
            SPDLOG_WARN("Kept the unread GUI layout \"{}\" as {}", mPath, kept.Text());
        }
        mRefused = false;
    }
    std::string error;
    std::vector<std::string> cleared;
    const bool saved = Platform::ReplaceFileContents(mPath, text, size, error, &cleared);
    for (const std::string& leftover : cleared) {
        SPDLOG_WARN("Removed {}, left by a GUI layout save that was cut short", leftover);
    }
    if (!saved) {
        SPDLOG_ERROR("Could not save the GUI layout \"{}\": {}", mPath, error);
    }
}

} // namespace Vorn
