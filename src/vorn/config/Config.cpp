#include "vorn/config/Config.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>
#include <utility>

#include <spdlog/spdlog.h>

#include "platform/win32/FileReplace.h"
#include "platform/win32/SetAside.h"
#include "vorn/utils/BoundedFileReader.h"
#include "vorn/utils/StringHelper.h"
#include "vorn/utils/UnsavedFiles.h"

namespace Vorn {

using json = nlohmann::json;

ConfigVersionUpdater::ConfigVersionUpdater(uint32_t version) : mVersion(version) {}

uint32_t ConfigVersionUpdater::GetVersion() {
    return mVersion;
}

namespace {

const json kNull;

// Settings are a few levels deep; a file nested far deeper is no settings file,
// and its tree would exhaust the stack and its saved text grow with the square
// of its depth (each level repeats the indent of those above it).
constexpr int kMaxDepth = 32;

// Checks JSON text without building it: whether it is JSON at all (the parse
// error otherwise), and whether it nests deeper than `limit`. Whichever comes
// first in the text ends the check, so random bytes read as not JSON.
class TextCheck : public nlohmann::json_sax<json> {
public:
    explicit TextCheck(int limit) : mLimit(limit) {}

    bool null() override { return Value(true); }
    bool boolean(bool) override { return Value(false); }
    bool number_integer(number_integer_t) override { return Value(false); }
    bool number_unsigned(number_unsigned_t) override { return Value(false); }
    bool number_float(number_float_t, const string_t&) override { return Value(false); }
    bool string(string_t&) override { return Value(false); }
    bool binary(binary_t&) override { return Value(false); }
    bool start_object(std::size_t) override {
        Value(true);
        return Open();
    }
    bool key(string_t&) override { return true; }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override {
        Value(false);
        return Open();
    }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        mError = ex.what();
        return false;
    }

    bool TooDeep() const { return mDepth > mLimit; }
    const std::string& Error() const { return mError; }
    // The whole text is an object, or null (settings with no keys).
    bool TopIsObject() const { return mTopIsObject; }

private:
    bool Value(bool objectOrNull) {
        if (mDepth == 0) {
            mTopIsObject = objectOrNull;
        }
        return true;
    }
    bool Open() { return ++mDepth <= mLimit; }
    bool Close() {
        --mDepth;
        return true;
    }

    int mLimit;
    int mDepth = 0;
    bool mTopIsObject = false;
    std::string mError;
};

// Whether settings text reads back: JSON, nested at most kMaxDepth deep, an
// object (or null, the file of no settings) at the top. The reason when not.
bool CheckText(const std::string& text, std::string& reason) {
    TextCheck check(kMaxDepth);
    if (!json::sax_parse(text, &check, json::input_format_t::json, true, false)) {
        reason = check.TooDeep() ? "it nests deeper than " + std::to_string(kMaxDepth) + " levels"
                                 : "it is not JSON (" + check.Error() + ")";
        return false;
    }
    if (!check.TopIsObject()) {
        reason = "the top level is not an object";
        return false;
    }
    return true;
}

// The nesting of a value, counted up to one level past `limit`.
int ValueDepth(const json& value, int limit) {
    if (!value.is_structured() || limit < 0) {
        return 0;
    }
    int deepest = 0;
    for (const auto& child : value) {
        deepest = std::max(deepest, ValueDepth(child, limit - 1));
        if (deepest >= limit) {
            break;
        }
    }
    return deepest + 1;
}

// Empty objects and lists are stored as null, at any level; settings with no
// keys are a null tree.
void NormaliseEmpty(json& value) {
    if (!value.is_structured()) {
        return;
    }
    if (value.empty()) {
        value = nullptr;
        return;
    }
    for (auto& child : value) {
        NormaliseEmpty(child);
    }
}

// Whether a block holds a value a console variable is read from: text, a
// boolean or a number at any level (a colour is a block of numbers). Null,
// lists and empty blocks hold none.
bool HoldsValue(const json& value) {
    if (value.is_object()) {
        return std::any_of(value.begin(), value.end(), [](const json& item) { return HoldsValue(item); });
    }
    return value.is_string() || value.is_boolean() || value.is_number();
}

// Files read in place of settings files that are missing, by the settings
// file's path as written relative to the working folder.
struct StandIns {
    std::mutex mutex;
    std::map<std::string, std::string> byPath;
};

StandIns& TheStandIns() {
    static StandIns standIns;
    return standIns;
}

std::string StandInKey(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
}

std::string StandInFor(const std::string& path) {
    StandIns& standIns = TheStandIns();
    std::lock_guard lock(standIns.mutex);
    const auto found = standIns.byPath.find(StandInKey(path));
    return found != standIns.byPath.end() ? found->second : std::string();
}

} // namespace

void Config::ReadInPlaceWhileMissing(const std::string& path, const std::string& standIn) {
    StandIns& standIns = TheStandIns();
    std::lock_guard lock(standIns.mutex);
    standIns.byPath[StandInKey(path)] = standIn;
}

Config::Config(std::string path) : mPath(std::move(path)), mStartedEmpty(false) {
    Reload();
}

Config::~Config() {
    SPDLOG_TRACE("destruct config");
}

std::string Config::FormatNestedKey(const std::string& key) {
    std::string pointer;
    pointer.reserve(key.size() + 8);
    for (const auto& part : StringHelper::Split(std::string_view(key), ".")) {
        pointer += '/';
        for (const char c : part) {
            // A "~" would start an escape in a JSON pointer; write it as one.
            if (c == '~') {
                pointer += "~0";
            } else {
                pointer += c;
            }
        }
    }
    return pointer;
}

json Config::Nested(const std::string& key) {
    return NestedValue(key);
}

const json& Config::NestedValue(const std::string& key) const {
    const auto parts = StringHelper::Split(std::string_view(key), ".");
    if (parts.size() == 1) {
        if (!mTree.is_object()) {
            return kNull;
        }
        const auto it = mTree.find(key);
        return it != mTree.end() ? *it : kNull;
    }

    const json* current = &mTree;
    for (const auto& part : parts) {
        const std::string name(part);
        if (name == "*") {
            if (current->is_object()) {
                const auto it = current->find(name);
                current = it != current->end() ? &*it : &kNull;
            } else {
                current = &kNull;
            }
        } else if (current->is_object()) {
            const auto it = current->find(name);
            if (it != current->end()) {
                current = &*it;
            }
        }
    }
    return *current;
}

json* Config::FindValue(const std::string& key, std::vector<json*>* blocks) {
    json* current = &mTree;
    for (const auto& part : StringHelper::Split(std::string_view(key), ".")) {
        if (!current->is_object()) {
            return nullptr;
        }
        const auto it = current->find(std::string(part));
        if (it == current->end()) {
            return nullptr;
        }
        if (blocks != nullptr) {
            blocks->push_back(current);
        }
        current = &*it;
    }
    return current;
}

void Config::SetValue(const std::string& key, json value) {
    mTreeIsFromText = false;
    // Every part of the key is one level of objects. A value standing where a
    // level is needed makes way for it; a list read from the file or stored as
    // a block keeps its items, so the write is dropped instead.
    const auto parts = StringHelper::Split(std::string_view(key), ".");
    if (static_cast<int>(parts.size()) > kMaxDepth) {
        SPDLOG_ERROR("Not storing config entry \"{}\": it nests deeper than {} levels", key, kMaxDepth);
        return;
    }
    json* current = &mTree;
    for (const auto& part : parts) {
        if (current->is_array()) {
            SPDLOG_WARN("Dropping config entry \"{}\": a list stands where it needs a block", FormatNestedKey(key));
            return;
        }
        if (!current->is_object()) {
            *current = json::object();
        }
        current = &(*current)[std::string(part)];
    }
    *current = std::move(value);
}

bool Config::Contains(const std::string& key) {
    return !NestedValue(key).is_null();
}

bool Config::GetBool(const std::string& key, bool defaultValue) {
    const json& value = NestedValue(key);
    return value.is_boolean() ? value.get<bool>() : defaultValue;
}

float Config::GetFloat(const std::string& key, float defaultValue) {
    const json& value = NestedValue(key);
    if (value.is_number_float()) {
        return static_cast<float>(value.get<double>());
    }
    NoteOtherNumber(key, value, "a floating-point number");
    return defaultValue;
}

int32_t Config::GetInt(const std::string& key, int32_t defaultValue) {
    const json& value = NestedValue(key);
    if (value.is_number_unsigned()) {
        return static_cast<int32_t>(static_cast<uint32_t>(value.get<uint64_t>()));
    }
    if (value.is_number_integer()) {
        return static_cast<int32_t>(value.get<int64_t>());
    }
    NoteOtherNumber(key, value, "an integer");
    return defaultValue;
}

uint32_t Config::GetUInt(const std::string& key, uint32_t defaultValue) {
    const json& value = NestedValue(key);
    if (value.is_number_unsigned()) {
        return static_cast<uint32_t>(value.get<uint64_t>());
    }
    NoteOtherNumber(key, value, "an unsigned integer");
    return defaultValue;
}

void Config::NoteOtherNumber(const std::string& key, const json& value, const char* typeRead) {
    // Only a number of the other form: a key that is missing, or holds text
    // where a number is read, is the default without a word.
    if (!value.is_number() || !mOtherNumberKeys.insert(key).second) {
        return;
    }
    const char* stored = value.is_number_float()      ? "a floating-point number"
                         : value.is_number_unsigned() ? "an unsigned integer"
                                                      : "a signed integer";
    SPDLOG_WARN("Config key \"{}\" holds {} where {} is read; its default is used", key, stored, typeRead);
}

std::string Config::GetString(const std::string& key, const std::string& defaultValue) {
    const json& value = NestedValue(key);
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (!text.empty()) {
            return text;
        }
    }
    return defaultValue;
}

void Config::SetBool(const std::string& key, bool value) {
    SetValue(key, json(value));
}

void Config::SetFloat(const std::string& key, float value) {
    SetValue(key, json(static_cast<double>(value)));
}

void Config::SetInt(const std::string& key, int32_t value) {
    SetValue(key, json(static_cast<int64_t>(value)));
}

void Config::SetUInt(const std::string& key, uint32_t value) {
    SetValue(key, json(static_cast<uint64_t>(value)));
}

void Config::SetString(const std::string& key, const std::string& value) {
    SetValue(key, json(value));
}

void Config::Erase(const std::string& key) {
    mTreeIsFromText = false;
    std::vector<json*> blocks;
    json* value = FindValue(key, &blocks);
    if (value == nullptr || value->is_structured()) {
        return;
    }
    // Blocks left empty go with the value, up to the top.
    const auto parts = StringHelper::Split(std::string_view(key), ".");
    for (size_t level = blocks.size(); level-- > 0;) {
        blocks[level]->erase(std::string(parts[level]));
        if (!blocks[level]->empty()) {
            break;
        }
    }
    if (mTree.is_object() && mTree.empty()) {
        mTree = nullptr;
    }
}

void Config::Copy(const std::string& fromKey, const std::string& toKey) {
    const json* value = FindValue(fromKey, nullptr);
    if (value != nullptr && !value->is_structured()) {
        SetValue(toKey, json(*value));
    }
}

json* Config::FindBlockParent(const std::string& key) {
    // The levels before the last part must all exist; a missing one is
    // skipped, and then nothing is put or removed.
    const auto parts = StringHelper::Split(std::string_view(key), ".");
    json* current = &mTree;
    for (size_t i = 0; i + 1 < parts.size(); i++) {
        if (!current->is_object()) {
            return nullptr;
        }
        const auto it = current->find(std::string(parts[i]));
        if (it == current->end()) {
            return nullptr;
        }
        current = &*it;
    }
    return current;
}

void Config::SetBlock(const std::string& key, json value) {
    mTreeIsFromText = false;
    const auto parts = StringHelper::Split(std::string_view(key), ".");
    if (static_cast<int>(parts.size()) + ValueDepth(value, kMaxDepth) > kMaxDepth) {
        SPDLOG_ERROR("Not storing config block \"{}\": it nests deeper than {} levels", key, kMaxDepth);
        Save();
        return;
    }
    NormaliseEmpty(value);
    json* parent = FindBlockParent(key);
    if (parent != nullptr && parent->is_array()) {
        SPDLOG_WARN("Dropping config entry \"{}\": a list stands where it needs a block", FormatNestedKey(key));
    } else if (parent != nullptr) {
        // A value standing where the block goes makes way for it.
        if (!parent->is_object()) {
            *parent = json::object();
        }
        (*parent)[std::string(parts.back())] = std::move(value);
    }
    Save();
}

void Config::EraseBlock(const std::string& key) {
    mTreeIsFromText = false;
    json* parent = FindBlockParent(key);
    if (parent != nullptr && parent->is_object()) {
        parent->erase(std::string(StringHelper::Split(std::string_view(key), ".").back()));
        // A block left empty reads as null, as one stored empty.
        NormaliseEmpty(mTree);
    }
    Save();
}

json Config::GetNestedJson() {
    return mNestedJson;
}

bool Config::StartedEmpty() const {
    return mStartedEmpty;
}

void Config::Reload() {
    // What was waiting for a write of the unsaved settings waits no more:
    // the reload drops them, and no later write holds them.
    mOnWritten.clear();
    mSeen = mPath == "None" ? FileStamp{} : FileStamp::Of(mPath);
    std::error_code ec;
    const auto status = mPath == "None" ? std::filesystem::file_status() : std::filesystem::status(mPath, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory && !mPathErrorLogged) {
        // A loop of links, say: what it stands for cannot be known. Said once,
        // not at every reload.
        SPDLOG_ERROR("Could not read config file {}: {}", mPath, ec.message());
        mPathErrorLogged = true;
    }
    // A settings file that could not be restored from its backup: the backup
    // is read where it stands, and the first save writes the file.
    std::string source = mPath;
    if (!std::filesystem::is_regular_file(status) && mPath != "None") {
        const std::string standIn = StandInFor(mPath);
        std::string reason;
        if (!standIn.empty() && ReadsBack(standIn, reason)) {
            SPDLOG_WARN("Config file {} is missing; reading the settings from {} in its place", mPath, standIn);
            source = standIn;
        } else if (!standIn.empty()) {
            SPDLOG_ERROR("Config file {} is missing, and {} would not be read in its place ({})", mPath, standIn,
                         reason);
        }
    }
    if (source == mPath && !std::filesystem::is_regular_file(status)) {
        mStartedEmpty = true;
        // No file: no settings, whatever a write refused or failed had filled.
        mNestedJson = json::object();
        mTree = nullptr;
        mTreeIsFromText = false;
        return;
    }

    try {
        BoundedFileReader reader(kMaxFileBytes, "a settings file");
        const bool read = reader.Read(source) == BoundedFileReader::Result::Read;
        // Start-up reloads the file the constructor has just read: the same
        // bytes give the same trees, so they are not parsed again.
        if (read && mTreeIsFromText && reader.Text() == mText) {
            return;
        }
        // The same unreadable file read again (start-up reads it twice) is
        // not named again.
        const bool sameAsBefore = mUnreadableFile;
        mNestedJson = json::object();
        mTree = nullptr;
        mUnreadableFile = false;
        mTreeIsFromText = false;
        mText.clear();
        if (!read) {
            if (!sameAsBefore || reader.Error() != mUnreadableReason) {
                SPDLOG_ERROR("Unexpected error loading config file {}: {}", mPath, reader.Error());
            }
            mUnreadableFile = true;
            mUnreadableReason = reader.Error();
            return;
        }
        std::string text = reader.TakeText();
        std::string reason;
        if (!CheckText(text, reason)) {
            if (!sameAsBefore || reason != mUnreadableReason) {
                SPDLOG_ERROR("Failed to parse config file {}: {}", mPath, reason);
            }
            mUnreadableFile = true;
            mUnreadableReason = reason;
            return;
        }
        json parsed = json::parse(text, nullptr, true, false);
        mTree = parsed;
        NormaliseEmpty(mTree);
        mNestedJson = std::move(parsed);
        mText = std::move(text);
        mTreeIsFromText = true;
    } catch (const json::exception& e) {
        SPDLOG_ERROR("Failed to parse config file {}: {}", mPath, e.what());
        mUnreadableFile = true;
    } catch (const std::exception& e) {
        SPDLOG_ERROR("Unexpected error loading config file {}: {}", mPath, e.what());
        mUnreadableFile = true;
    }
}

bool Config::ReadsBack(const std::string& path, std::string& reason) {
    BoundedFileReader reader(kMaxFileBytes, "a settings file");
    if (reader.Read(path) != BoundedFileReader::Result::Read) {
        reason = reader.Error();
        return false;
    }
    return CheckText(reader.Text(), reason);
}

bool Config::HoldsConsoleVariables(const std::string& path) {
    BoundedFileReader reader(kMaxFileBytes, "a settings file");
    std::string reason;
    if (reader.Read(path) != BoundedFileReader::Result::Read || !CheckText(reader.Text(), reason)) {
        return false;
    }
    const json settings = json::parse(reader.Text(), nullptr, false, false);
    if (!settings.is_object()) {
        return false;
    }
    const auto block = settings.find("CVars");
    return block != settings.end() && block->is_object() && HoldsValue(*block);
}

bool Config::KeepUnreadableFile() {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(mPath, ec)) {
        mUnreadableFile = false;
        return true;
    }
    // A second name for the same bytes: nothing is copied, so a file of any
    // size is kept at no cost, and the settings path holds it until the new
    // file replaces it. A link's target is what is kept. Where the file
    // system has no hard links, a file within the limit is copied.
    Platform::SetAsideCopy kept;
    std::string error;
    if (!Platform::LinkAside(mPath, kMaxFileBytes, kept, error)) {
        if (!mSetAsideFailureSaid) {
            SPDLOG_ERROR("Could not set the unreadable config \"{}\" aside ({}); leaving it in place", mPath, error);
            mSetAsideFailureSaid = true;
        }
        return false;
    }
    SPDLOG_WARN("Kept the unreadable config \"{}\" as {}", mPath, kept.Text());
    // The second name moved the file's change time: what stands there now is
    // kept, and is not taken for another program's change at the commit.
    mSeen = FileStamp::Of(mPath);
    mUnreadableFile = false;
    return true;
}

Config::DeferredSave::DeferredSave(std::shared_ptr<Config> config) : mConfig(std::move(config)) {
    if (mConfig) {
        mConfig->mSaveDeferrals++;
    }
}

Config::DeferredSave::~DeferredSave() {
    if (!mConfig || --mConfig->mSaveDeferrals > 0) {
        return;
    }
    if (mConfig->mPendingFill) {
        const auto fill = std::move(mConfig->mPendingFill);
        mConfig->mPendingFill = nullptr;
        fill();
    }
    if (!mConfig->mSavePending) {
        return;
    }
    mConfig->mSavePending = false;
    mConfig->Write();
}

void Config::OnNextWrite(std::function<void()> done) {
    mOnWritten.push_back(std::move(done));
}

bool Config::DeferFill(std::function<void()> fill) {
    if (mSaveDeferrals == 0) {
        return false;
    }
    mPendingFill = std::move(fill);
    return true;
}

void Config::Save() {
    if (mSaveDeferrals > 0) {
        mSavePending = true;
        return;
    }
    Write();
}

void Config::Write() {
    // Every road out of here but the last fails; a run ends non-zero while it stands.
    UnsavedFiles::Outcome outcome(mPath);
    mTreeIsFromText = false;
    // Callbacks wait for this write only: a refused or failed one drops them
    // (their owners ask again at their next save, when it still holds).
    auto written = std::move(mOnWritten);
    mOnWritten.clear();
    try {
        mNestedJson = mTree;
        // Text that is not valid UTF-8 is written with replacement characters,
        // so the file stays readable. The file is never written past the size
        // it is read back at: past it, the settings go without the indent,
        // and when even that is too large, the file stays as it is.
        std::string text = mNestedJson.dump(4, ' ', false, json::error_handler_t::replace);
        if (text.size() > kMaxFileBytes) {
            const size_t indented = text.size();
            text = mNestedJson.dump(-1, ' ', false, json::error_handler_t::replace);
            if (text.size() > kMaxFileBytes) {
                SPDLOG_ERROR("Not saving config \"{}\": the settings take {} bytes, more than the {} a settings "
                             "file may hold; the file on disk stays as it is",
                             mPath, text.size(), kMaxFileBytes);
                return;
            }
            SPDLOG_WARN("Saving config \"{}\" without indent: indented it would take {} bytes, more than the {} a "
                        "settings file may hold",
                        mPath, indented, kMaxFileBytes);
        }

        // A settings file behind a symbolic link stays there: the link's
        // target is the file replaced.
        Platform::ReplacingFile file;
        std::string error;
        const bool opened = file.Open(mPath, error);
        for (const std::string& leftover : file.Cleared()) {
            SPDLOG_WARN("Removed {}, left by a save of config \"{}\" that was cut short", leftover, mPath);
        }
        if (!opened) {
            SPDLOG_ERROR("Could not open \"{}\" to save config: {}", file.TemporaryPath(), error);
            return;
        }
        if (!file.Write(text.data(), text.size(), error) || !file.Finish(error)) {
            SPDLOG_ERROR("Could not write \"{}\" ({}); keeping the existing config", file.TemporaryPath(), error);
            return;
        }
        if (mUnreadableFile && !KeepUnreadableFile()) {
            return;
        }
        // A file someone else put there since it was read (an editor's save
        // during the run) is kept beside it, whole, before this save takes
        // its place.
        if (!FileStamp::KeepIfChanged(mPath, mSeen, kMaxFileBytes, "Config")) {
            return;
        }
        if (!file.Commit(error)) {
            SPDLOG_ERROR("Could not replace config \"{}\": {}", mPath, error);
            return;
        }
        mSeen = FileStamp::Of(mPath);
        outcome.Saved();
        // Only now is what was written safe; a callback may delete what it
        // was copied from.
        for (const auto& done : written) {
            done();
        }
    } catch (const std::exception& e) {
        SPDLOG_ERROR("Could not save config \"{}\": {}", mPath, e.what());
    }
}

bool Config::RegisterVersionUpdater(std::shared_ptr<ConfigVersionUpdater> versionUpdater) {
    const uint32_t version = versionUpdater->GetVersion();
    return mVersionUpdaters.try_emplace(version, std::move(versionUpdater)).second;
}

void Config::RunVersionUpdates() {
    for (const auto& [version, updater] : mVersionUpdaters) {
        // Compared in 64 bits: a stored version past 2^32 stands above every
        // updater, not at its low bits.
        const json& stored = NestedValue("ConfigVersion");
        const uint64_t current = stored.is_number_unsigned() ? stored.get<uint64_t>() : 0;
        if (current < version) {
            updater->Update(this);
            SetUInt("ConfigVersion", version);
        }
    }
    Save();
}

} // namespace Vorn
