#include "SyncSettings.h"

#include <cstdio>
#include <optional>
#include <string>

#include "HostLog.h"
#include "platform/win32/Environment.h"
#include "platform/win32/FileReplace.h"
#include "platform/win32/FileSystem.h"
#include "vorn/config/Config.h"
#include "vorn/utils/BoundedFileReader.h"
#include "vorn/window/gui/ImGuiIniFile.h"

namespace {

struct SettingsFile {
    const char* name;
    // The settings JSON, checked as the runtime reads it; else the GUI
    // layout, checked by its size.
    bool json;
};

// Whether the file would be read by its reader, with the reason when not:
// only such a file is worth keeping, and only such a backup worth restoring.
bool ReadsBack(const SettingsFile& file, const std::string& path, std::string& reason) {
    if (file.json) {
        return Vorn::Config::ReadsBack(path, reason);
    }
    Vorn::BoundedFileReader reader(Vorn::ImGuiIniFile::kMaxBytes, "a GUI layout");
    const bool read = reader.Read(path) == Vorn::BoundedFileReader::Result::Read;
    reason = reader.Error();
    return read;
}

} // namespace

void SyncSettings(bool backupOnly) {
    // An empty APPDATA would put the backups at the root of the file system.
    const std::optional<std::string> appData = Platform::GetEnv("APPDATA");
    if (!appData || appData->empty()) {
        return;
    }
    if (Platform::GetEnv("TOLVANE_TEST_SCRIPT_KELV") || Platform::GetEnv("TOLVANE_TEST_SCRIPT_DORR")) {
        return;
    }
    const std::string root = *appData + "/Tolvane2";
    const std::string backupFolder = root + "/config";
    Platform::MakeFolder(root);
    Platform::MakeFolder(backupFolder);

    static const SettingsFile kFiles[] = {{"kelvmoor.json", true}, {"dorrmoor.json", true}, {"imgui.ini", false}};
    for (const SettingsFile& file : kFiles) {
        const char* name = file.name;
        const std::string backup = backupFolder + "/" + name;
        // Both copies go through a temporary file: a copy cut short (on a full
        // disk, say) leaves the good file it would have replaced.
        std::string error;
        std::string reason;
        if (Platform::FileExists(name)) {
            if (ReadsBack(file, name, reason)) {
                if (!Platform::CopyFileReplacing(name, backup, error)) {
                    LogLine("warning: settings: cannot back up %s to %s (%s); the last backup is kept", name,
                            backup.c_str(), error.c_str());
                }
                continue;
            }
            // A damaged file never replaces the backup; a backup that reads
            // takes its place, and the damaged file is kept beside it.
            std::string backupReason;
            if (backupOnly || !file.json || !ReadsBack(file, backup, backupReason)) {
                LogLine("warning: settings: %s would not be read (%s); the last backup is kept", name, reason.c_str());
                continue;
            }
            const std::string kept = std::string(name) + ".bad";
            if (std::rename(name, kept.c_str()) != 0) {
                LogLine("warning: settings: %s would not be read (%s) and cannot be set aside as %s; the backup is "
                        "not restored",
                        name, reason.c_str(), kept.c_str());
                continue;
            }
            if (!Platform::CopyFileReplacing(backup, name, error)) {
                LogLine("warning: settings: cannot restore %s from %s (%s); the damaged file stays", name,
                        backup.c_str(), error.c_str());
                std::rename(kept.c_str(), name);
                continue;
            }
            LogLine("settings: %s would not be read (%s); restored from the backup %s, the damaged file kept as %s",
                    name, reason.c_str(), backup.c_str(), kept.c_str());
        } else if (!backupOnly && Platform::FileExists(backup)) {
            if (!ReadsBack(file, backup, reason)) {
                LogLine("warning: settings: the backup %s would not be read (%s); %s is not restored", backup.c_str(),
                        reason.c_str(), name);
            } else if (Platform::CopyFileReplacing(backup, name, error)) {
                LogLine("settings: %s taken from the last install (%s)", name, backup.c_str());
            }
        }
    }
}
