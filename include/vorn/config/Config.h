#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vorn/Export.h"
#include "vorn/config/FileStamp.h"

namespace Vorn {

class Config;

// One numbered migration of a settings file. Engines derive from it and
// register it with Config::RegisterVersionUpdater; it runs once per file, when
// the stored "ConfigVersion" is below its version.
class QNZ_API ConfigVersionUpdater {
public:
    explicit ConfigVersionUpdater(uint32_t version);
    // Reads and writes any key of `conf`; the caller saves afterwards.
    virtual void Update(Config* conf) = 0;
    uint32_t GetVersion();

protected:
    uint32_t mVersion;
};

// The JSON settings file of one context. Keys are dotted ("Window.Width"),
// each dot one level of nested objects in the file, whatever the parts are
// ("Slots.0" is the member "0" of the object "Slots"); lists come only from
// the file or from SetBlock, and a dotted write through a list is dropped
// with a warning. A file nested deeper than 32 levels is treated as one that
// does not parse; a path whose status cannot be read (a loop of links) starts
// empty with one error line. Values live in memory
// until Save (only SetBlock, EraseBlock and RunVersionUpdates save by
// themselves). A key that is written replaces whatever stood in its way: a
// value under the same name, the values below it, or a value where it needs a
// block. Saving never throws, and it never leaves a half-written file; a
// settings file that is a symbolic link stays one (its target is replaced).
class QNZ_API Config {
public:
    // A settings file is some tens of KiB, with every input mapping and
    // window in it; one of 4 MiB is no settings file, and reading a far
    // larger one held start-up for a minute and GiBs (100 MB: 63 s, 2.85 GB).
    // A file is read up to this size and never written past it.
    static constexpr size_t kMaxFileBytes = size_t{4} << 20;

    // Whether the file at `path` would load as settings: within
    // kMaxFileBytes, JSON, nested at most 32 levels, an object at the top.
    // The reason, as a clause, when not. Reads at most kMaxFileBytes.
    static bool ReadsBack(const std::string& path, std::string& reason);
    // Whether the file at `path` reads back and holds a console variable:
    // a value (text, a boolean, a number) below its "CVars" block. A file of
    // null, or of settings without any console variable, holds none.
    static bool HoldsConsoleVariables(const std::string& path);
    // While no file stands at `path`, a Config of that path (the same file
    // named relative to the working folder, "./" or not) reads its settings
    // from `standIn` instead; saves still go to `path`. For a settings file
    // whose restore from its backup failed: the run goes on with the user's
    // settings, read from the backup in place, and its saves write them back
    // rather than a file of defaults. Set before the Config is made.
    static void ReadInPlaceWhileMissing(const std::string& path, const std::string& standIn);

    // Holds back the file writes of a burst of saves (a first start saving
    // every mapping in turn). While any scope is open, Save only notes that
    // the settings changed; when the outermost one closes, the file is written
    // once, with the settings as they then stand, if a Save came in meanwhile.
    // Scopes nest; a null config defers nothing. One thread at a time, like
    // the rest of Config.
    class QNZ_API DeferredSave {
    public:
        explicit DeferredSave(std::shared_ptr<Config> config);
        ~DeferredSave();
        DeferredSave(const DeferredSave&) = delete;
        DeferredSave& operator=(const DeferredSave&) = delete;

    private:
        // Kept alive until the deferred write has happened.
        std::shared_ptr<Config> mConfig;
    };

    // Loads the file at `path`; "None" or a missing file starts empty.
    explicit Config(std::string path);
    ~Config();

    bool Contains(const std::string& key);
    bool GetBool(const std::string& key, bool defaultValue = false);
    // The number getters give the default for a number of the other form (an
    // integer read as a float, say), with one warning per key naming the key,
    // the stored form and the form read.
    // Only a floating-point JSON number counts (1 is not a float, 1.0 is).
    float GetFloat(const std::string& key, float defaultValue = 0.0f);
    // A signed or unsigned JSON integer, cut to its low 32 bits.
    int32_t GetInt(const std::string& key, int32_t defaultValue = 0);
    // Only an unsigned JSON integer, cut to its low 32 bits.
    uint32_t GetUInt(const std::string& key, uint32_t defaultValue = 0);
    // An empty string counts as missing.
    std::string GetString(const std::string& key, const std::string& defaultValue = "");

    void SetBool(const std::string& key, bool value);
    void SetFloat(const std::string& key, float value);
    void SetInt(const std::string& key, int32_t value);
    void SetUInt(const std::string& key, uint32_t value);
    void SetString(const std::string& key, const std::string& value);
    // Removes one value (not a block); no save.
    void Erase(const std::string& key);
    // Copies one value (not a block); no save.
    void Copy(const std::string& fromKey, const std::string& toKey);
    // Removes a value or a whole block, then saves. Missing levels remove nothing.
    void EraseBlock(const std::string& key);
    // Puts a value or a whole block under the key, then saves. A level of the
    // key that does not exist is skipped, never created. A value nested deeper
    // than the file may be is refused with an error line (and still saves).
    void SetBlock(const std::string& key, nlohmann::json value);

    void Reload();
    // Writes the file now, or at the end of the outermost DeferredSave scope.
    void Save();
    // While a DeferredSave scope is open, keeps `fill` to run once, just
    // before the deferred write, and returns true: a caller that writes many
    // values into the settings before each of its saves (the console
    // variables) does that work once per burst. A later call replaces the kept
    // one. False, and nothing is kept, when no scope is open.
    bool DeferFill(std::function<void()> fill);
    // Runs `done` once, after the next write of the file if it reaches the
    // disk, deferred or not; what was written then includes everything put
    // into the settings before this call. A save refused (too large) or
    // failed (a full disk) drops `done` unrun, and so does a Reload, which
    // drops the unsaved settings it was waiting for.
    void OnNextWrite(std::function<void()> done);
    nlohmann::json GetNestedJson();
    bool StartedEmpty() const;

    // False, and nothing changes, when an updater of that version is registered.
    bool RegisterVersionUpdater(std::shared_ptr<ConfigVersionUpdater> versionUpdater);
    // Runs, in ascending order, the updaters above the stored "ConfigVersion",
    // raising it after each, then saves.
    void RunVersionUpdates();

protected:
    // The value at a dotted key. A part that is missing is skipped and the
    // walk goes on from where it stands, so a missing last part yields the
    // block above it; "*" steps into a member named "*" unconditionally.
    nlohmann::json Nested(const std::string& key);
    // "Window.Width" -> "/Window/Width"; a "~" is kept as part of the name.
    static std::string FormatNestedKey(const std::string& key);

private:
    // Nested without the copy: a getter of a missing key would otherwise copy
    // the block above it, often the whole settings.
    const nlohmann::json& NestedValue(const std::string& key) const;
    void SetValue(const std::string& key, nlohmann::json value);
    // The value at exactly this key through objects, or nullptr; `blocks`
    // receives the object holding each level.
    nlohmann::json* FindValue(const std::string& key, std::vector<nlohmann::json*>* blocks);
    // The block that holds the key's last part, or nullptr when a level
    // before it is missing.
    nlohmann::json* FindBlockParent(const std::string& key);
    void Write();
    bool KeepUnreadableFile();
    // Logs, once per key, that a number of the other form stands where
    // `typeRead` is read.
    void NoteOtherNumber(const std::string& key, const nlohmann::json& value, const char* typeRead);

    // The settings: a tree of objects, null when there are none. Empty
    // objects and lists are held as null.
    nlohmann::json mTree;
    nlohmann::json mNestedJson;
    std::string mPath;
    bool mStartedEmpty;
    std::map<uint32_t, std::shared_ptr<ConfigVersionUpdater>> mVersionUpdaters;
    // The file at mPath could not be read; it is set aside (a numbered
    // "<file>.bad" name) before the next save replaces it.
    bool mUnreadableFile = false;
    // Setting it aside failed, and that was logged: once a run.
    bool mSetAsideFailureSaid = false;
    // Why it could not be read, as last logged.
    std::string mUnreadableReason;
    // The path's status could not be read (a loop of links), and that was logged.
    bool mPathErrorLogged = false;
    // Open DeferredSave scopes, and whether a Save came in during them.
    uint32_t mSaveDeferrals = 0;
    bool mSavePending = false;
    std::function<void()> mPendingFill;
    // Run after the next write that reaches the disk.
    std::vector<std::function<void()>> mOnWritten;
    // What stood at mPath when the program last read or wrote it: a file
    // found otherwise at a save was put there by someone else (a hand edit)
    // and is kept before it is replaced.
    FileStamp mSeen;
    // The text of the file as last read, and whether both trees still hold
    // what it parsed to (nothing written into them or saved since).
    std::string mText;
    bool mTreeIsFromText = false;
    // Keys whose number of the other form has been logged.
    std::set<std::string> mOtherNumberKeys;
};

} // namespace Vorn
