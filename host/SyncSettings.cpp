#include "SyncSettings.h"

#include <optional>
#include <string>

#include "HostLog.h"
#include "platform/win32/Environment.h"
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
        if (Platform::FileExists(name)) {
            Platform::CopyFile(name, backup, false);
        } else if (!backupOnly && Platform::FileExists(backup)) {
            if (Platform::CopyFile(backup, name, true)) {
                LogLine("settings: %s taken from the last install (%s)", name, backup.c_str());
            }
        }
    }
}
