#include "SyncSettings.h"

#include <optional>
#include <string>

#include "HostLog.h"
#include "platform/win32/Environment.h"
#include "platform/win32/FileReplace.h"
#include "platform/win32/FileSystem.h"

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

    static const char* const kFiles[] = {"kelvmoor.json", "dorrmoor.json", "imgui.ini"};
    for (const char* name : kFiles) {
        const std::string backup = backupFolder + "/" + name;
        // Both copies go through a temporary file: a copy cut short (on a full
        // disk, say) leaves the good file it would have replaced.
        std::string error;
        if (Platform::FileExists(name)) {
            if (!Platform::CopyFileReplacing(name, backup, error)) {
                LogLine("warning: settings: cannot back up %s to %s (%s); the last backup is kept", name,
                        backup.c_str(), error.c_str());
            }
        } else if (!backupOnly && Platform::FileExists(backup)) {
            if (Platform::CopyFileReplacing(backup, name, error)) {
                LogLine("settings: %s taken from the last install (%s)", name, backup.c_str());
            }
        }
    }
}
