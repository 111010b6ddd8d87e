#include "SyncSettings.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "HostLog.h"
#include "platform/win32/Environment.h"
#include "platform/win32/FileReplace.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/SetAside.h"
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

// Whether a file that reads holds anything: a console variable in the
// settings, a section ("[Window][Name]" and the like) in the GUI layout. One
// that holds nothing stands for a missing one.
bool HoldsSettings(const SettingsFile& file, const std::string& path) {
    if (file.json) {
        return Vorn::Config::HoldsConsoleVariables(path);
    }
    Vorn::BoundedFileReader reader(Vorn::ImGuiIniFile::kMaxBytes, "a GUI layout");
    if (reader.Read(path) != Vorn::BoundedFileReader::Result::Read) {
        return false;
    }
    const std::string& text = reader.Text();
    return text.starts_with('[') || text.find("\n[") != std::string::npos;
}

// Copies through a temporary file: a copy cut short (on a full disk, say)
// leaves the good file it would have replaced.
bool CopyReplacing(const std::string& from, const std::string& to, std::string& error) {
    std::vector<std::string> cleared;
    const bool copied = Platform::CopyFileReplacing(from, to, error, &cleared);
    for (const std::string& leftover : cleared) {
        LogLine("settings: removed %s, left by a copy that was cut short", leftover.c_str());
    }
    return copied;
}

// A restore that failed (a full disk, say): said in one line, and the run
// reads the backup where it stands, so that its settings, and what the run
// saves, are the user's rather than defaults that the next start would take
// for the user's and copy over the backup.
void RestoreFailed(const SettingsFile& file, const std::string& backup, const std::string& error,
                   const std::string& before = "") {
    const std::string said = before.empty() ? std::string() : before + "; ";
    if (!file.json) {
        LogLine("warning: settings: %scannot restore %s from %s (%s)", said.c_str(), file.name, backup.c_str(),
                error.c_str());
        return;
    }
    Vorn::Config::ReadInPlaceWhileMissing(file.name, backup);
    LogLine("warning: settings: %scannot restore %s from %s (%s); this run reads the backup in its place", said.c_str(),
            file.name, backup.c_str(), error.c_str());
}

// Sets `name` aside and puts the backup in its place; `what` says why in the
// one line, `kind` what the file set aside is. False when the file stays as
// it was.
bool RestoreOver(const SettingsFile& file, const std::string& backup, const std::string& what, const char* kind) {
    const char* name = file.name;
    Platform::SetAsideCopy kept;
    std::string error;
    if (!Platform::MoveAside(name, kept, error)) {
        LogLine("warning: settings: %s %s and cannot be set aside (%s); the backup is not restored", name, what.c_str(),
                error.c_str());
        return false;
    }
    if (!CopyReplacing(backup, name, error)) {
        if (file.json) {
            // The file stays set aside: read in its place, the backup holds
            // the settings this run works with.
            RestoreFailed(file, backup, error, std::string(name) + " " + what + ", kept as " + kept.Text());
            return false;
        }
        LogLine("warning: settings: cannot restore %s from %s (%s); the file stays", name, backup.c_str(),
                error.c_str());
        std::rename(kept.path.c_str(), name);
        return false;
    }
    LogLine("settings: %s %s; restored from the backup %s, the %s file kept as %s", name, what.c_str(), backup.c_str(),
            kind, kept.Text().c_str());
    return true;
}

// A backup that would not be read (past its reader's bound, say) may still
// hold the user's settings: before a copy replaces it, it is set aside. False
// when it cannot be, and then it is not replaced.
bool KeepUnreadBackup(const SettingsFile& file, const std::string& backup) {
    std::string reason;
    if (!Platform::FileExists(backup) || ReadsBack(file, backup, reason)) {
        return true;
    }
    Platform::SetAsideCopy kept;
    std::string error;
    if (!Platform::MoveAside(backup, kept, error)) {
        LogLine("warning: settings: the backup %s would not be read (%s) and cannot be set aside (%s); it is not "
                "replaced",
                backup.c_str(), reason.c_str(), error.c_str());
        return false;
    }
    LogLine("warning: settings: the backup %s would not be read (%s); kept as %s before %s replaces it", backup.c_str(),
            reason.c_str(), kept.Text().c_str(), file.name);
    return true;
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
    // APPDATA itself may not exist yet: the folders are made with their parents.
    std::error_code made;
    std::filesystem::create_directories(backupFolder, made);

    static const SettingsFile kFiles[] = {{"kelvmoor.json", true}, {"dorrmoor.json", true}, {"imgui.ini", false}};
    for (const SettingsFile& file : kFiles) {
        const char* name = file.name;
        const std::string backup = backupFolder + "/" + name;
        std::string error;
        std::string reason;
        std::string backupReason;
        if (Platform::FileExists(name)) {
            const bool reads = ReadsBack(file, name, reason);
            if (reads && HoldsSettings(file, name)) {
                if (!KeepUnreadBackup(file, backup)) {
                    continue;
                }
                if (!CopyReplacing(name, backup, error)) {
                    LogLine("warning: settings: cannot back up %s to %s (%s)%s", name, backup.c_str(), error.c_str(),
                            Platform::FileExists(backup) ? "; the last backup is kept" : "; there is no backup of it");
                }
                continue;
            }
            if (reads) {
                // A file of no settings ("null", none of the console
                // variables, a layout of no window) stands for a missing one:
                // it never replaces the backup, and a backup that holds
                // settings takes its place.
                if (backupOnly || !Platform::FileExists(backup)) {
                    continue;
                }
                if (!ReadsBack(file, backup, backupReason)) {
                    LogLine("warning: settings: %s holds no settings and the backup %s would not be read (%s); %s is "
                            "not restored",
                            name, backup.c_str(), backupReason.c_str(), name);
                } else if (HoldsSettings(file, backup)) {
                    RestoreOver(file, backup, "holds no settings", "empty");
                }
                continue;
            }
            // A damaged file never replaces the backup; a backup that reads
            // takes its place, and the damaged file is kept beside it.
            if (backupOnly || !file.json || !ReadsBack(file, backup, backupReason)) {
                LogLine("warning: settings: %s would not be read (%s)%s", name, reason.c_str(),
                        Platform::FileExists(backup) ? "; the last backup is kept" : "; it is not backed up");
                continue;
            }
            RestoreOver(file, backup, "would not be read (" + reason + ")", "damaged");
        } else if (!backupOnly && Platform::FileExists(backup)) {
            if (!ReadsBack(file, backup, reason)) {
                LogLine("warning: settings: the backup %s would not be read (%s); %s is not restored", backup.c_str(),
                        reason.c_str(), name);
            } else if (CopyReplacing(backup, name, error)) {
                LogLine("settings: %s taken from the last install (%s)", name, backup.c_str());
            } else {
                RestoreFailed(file, backup, error);
            }
        }
    }
}
