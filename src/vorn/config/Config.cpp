#include "vorn/config/Config.h"

#include <filesystem>
#include <fstream>

#include <spdlog/spdlog.h>

#include "platform/win32/FileReplace.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

using json = nlohmann::json;

ConfigVersionUpdater::ConfigVersionUpdater(uint32_t version) : mVersion(version) {}

uint32_t ConfigVersionUpdater::GetVersion() {
    return mVersion;
}

namespace {

const json kNull;

// The library's unflatten gives up on the whole store at the first entry it
// cannot place. Settings written by hand or by older builds may hold such an
// entry; placing the others one by one keeps everything that fits.
json UnflattenTolerant(const json& flat) {
    try {
        return flat.unflatten();
    } catch (const json::exception&) {
    }
    json tree;
    for (const auto& [pointer, value] : flat.items()) {
        try {
            tree[json::json_pointer(pointer)] = value;
        } catch (const json::exception& e) {
            SPDLOG_WARN("Dropping config entry \"{}\": {}", pointer, e.what());
        }
    }
    return tree;
}

} // namespace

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
    const auto parts = StringHelper::Split(std::string_view(key), ".");
    if (!mFlattenedJson.is_object()) {
        return mFlattenedJson;
    }
    const json& tree = Unflattened();
    if (parts.size() == 1) {
        if (!tree.is_object()) {
            return kNull;
        }
        const auto it = tree.find(key);
        return it != tree.end() ? *it : kNull;
    }

    const json* current = &tree;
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

const json& Config::Unflattened() {
    if (!mTreeValid) {
        mTree = (mFlattenedJson.is_object() && mFlattenedJson.empty()) ? json() : UnflattenTolerant(mFlattenedJson);
        mTreeValid = true;
    }
    return mTree;
}

void Config::Reflatten(const json& tree) {
    mTreeValid = false;
    if (tree.is_null()) {
        mFlattenedJson = json::object();
        return;
    }
    mFlattenedJson = tree.flatten();
    // An empty tree flattens to a null under the root pointer; that is no key.
    const auto root = mFlattenedJson.find("");
    if (root != mFlattenedJson.end() && root->is_null()) {
        mFlattenedJson.erase(root);
    }
}

void Config::SetFlattened(const std::string& key, json value) {
    mTreeValid = false;
    if (!mFlattenedJson.is_object()) {
        mFlattenedJson = json::object();
    }
    auto& entries = mFlattenedJson.get_ref<json::object_t&>();
    const std::string pointer = FormatNestedKey(key);

    // A value replaces whatever would keep the store from nesting again: the
    // values below it (a block that becomes a value) and any value standing
    // where one of its levels needs a block.
    const std::string below = pointer + "/";
    for (auto it = entries.lower_bound(below); it != entries.end() && it->first.compare(0, below.size(), below) == 0;) {
        it = entries.erase(it);
    }
    for (size_t pos = pointer.find('/'); pos != std::string::npos; pos = pointer.find('/', pos + 1)) {
        entries.erase(pointer.substr(0, pos));
    }
    entries[pointer] = std::move(value);
}

bool Config::Contains(const std::string& key) {
    return !Nested(key).is_null();
}

bool Config::GetBool(const std::string& key, bool defaultValue) {
    const json value = Nested(key);
    return value.is_boolean() ? value.get<bool>() : defaultValue;
}

float Config::GetFloat(const std::string& key, float defaultValue) {
    const json value = Nested(key);
    return value.is_number_float() ? static_cast<float>(value.get<double>()) : defaultValue;
}

int32_t Config::GetInt(const std::string& key, int32_t defaultValue) {
    const json value = Nested(key);
    if (value.is_number_unsigned()) {
        return static_cast<int32_t>(static_cast<uint32_t>(value.get<uint64_t>()));
    }
    if (value.is_number_integer()) {
        return static_cast<int32_t>(value.get<int64_t>());
    }
    return defaultValue;
}

uint32_t Config::GetUInt(const std::string& key, uint32_t defaultValue) {
    const json value = Nested(key);
    return value.is_number_unsigned() ? static_cast<uint32_t>(value.get<uint64_t>()) : defaultValue;
}

std::string Config::GetString(const std::string& key, const std::string& defaultValue) {
    const json value = Nested(key);
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (!text.empty()) {
            return text;
        }
    }
    return defaultValue;
}

void Config::SetBool(const std::string& key, bool value) {
    SetFlattened(key, json(value));
}

void Config::SetFloat(const std::string& key, float value) {
    SetFlattened(key, json(static_cast<double>(value)));
}

void Config::SetInt(const std::string& key, int32_t value) {
    SetFlattened(key, json(static_cast<int64_t>(value)));
}

void Config::SetUInt(const std::string& key, uint32_t value) {
    SetFlattened(key, json(static_cast<uint64_t>(value)));
}

void Config::SetString(const std::string& key, const std::string& value) {
    SetFlattened(key, json(value));
}

void Config::Erase(const std::string& key) {
    if (mFlattenedJson.is_object()) {
        mTreeValid = false;
        mFlattenedJson.erase(FormatNestedKey(key));
    }
}

void Config::Copy(const std::string& fromKey, const std::string& toKey) {
    if (!mFlattenedJson.is_object()) {
        return;
    }
    const auto it = mFlattenedJson.find(FormatNestedKey(fromKey));
    if (it != mFlattenedJson.end()) {
        SetFlattened(toKey, json(*it));
    }
}

void Config::SetBlock(const std::string& key, json value) {
    json tree = Unflattened();
    const auto parts = StringHelper::Split(key, ".");
    if (parts.size() == 1) {
        if (!tree.is_object()) {
            tree = json::object();
        }
        tree[key] = std::move(value);
    } else {
        json* current = &tree;
        for (size_t i = 0; i < parts.size(); i++) {
            if (i + 1 == parts.size()) {
                if (current != &tree) {
                    // A value standing where the block goes makes way for it.
                    if (!current->is_object()) {
                        *current = json::object();
                    }
                    (*current)[parts[i]] = std::move(value);
                }
                break;
            }
            if (current->is_object() && current->contains(parts[i])) {
                current = &(*current)[parts[i]];
            } else {
                current = &tree; // a missed level means the value is not put
                break;
            }
        }
    }
    Reflatten(tree);
    Save();
}

void Config::EraseBlock(const std::string& key) {
    json tree = Unflattened();
    const auto parts = StringHelper::Split(key, ".");
    if (parts.size() == 1) {
        if (tree.is_object()) {
            tree.erase(key);
        }
    } else {
        json* current = &tree;
        for (size_t i = 0; i < parts.size(); i++) {
            if (i + 1 == parts.size()) {
                if (current->is_object()) {
                    current->erase(parts[i]);
                }
                break;
            }
            if (current->is_object() && current->contains(parts[i])) {
                current = &(*current)[parts[i]];
            } else {
                break;
            }
        }
    }
    Reflatten(tree);
    Save();
}

json Config::GetNestedJson() {
    return mNestedJson;
}

bool Config::StartedEmpty() const {
    return mStartedEmpty;
}

void Config::Reload() {
    mTreeValid = false;
    if (mPath == "None" || !std::filesystem::exists(mPath) || !std::filesystem::is_regular_file(mPath)) {
        mStartedEmpty = true;
        mFlattenedJson = json::object();
        return;
    }

    std::ifstream file(mPath);
    mNestedJson = json::object();
    mFlattenedJson = json::object();
    mUnreadableFile = false;
    try {
        json parsed = json::parse(file, nullptr, true, false);
        if (!parsed.is_object() && !parsed.is_null()) {
            SPDLOG_ERROR("Failed to parse config file {}: {}", mPath, "the top level is not an object");
            mUnreadableFile = true;
            return;
        }
        Reflatten(parsed);
        mNestedJson = std::move(parsed);
    } catch (const json::exception& e) {
        SPDLOG_ERROR("Failed to parse config file {}: {}", mPath, e.what());
        mUnreadableFile = true;
    } catch (const std::exception& e) {
        SPDLOG_ERROR("Unexpected error loading config file {}: {}", mPath, e.what());
        mUnreadableFile = true;
    }
}

bool Config::KeepUnreadableFile() {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(mPath, ec)) {
        mUnreadableFile = false;
        return true;
    }
    const std::string kept = mPath + ".bad";
    std::filesystem::copy_file(mPath, kept, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        SPDLOG_ERROR("Could not keep the unreadable config \"{}\" as \"{}\" ({}); leaving it in place", mPath, kept,
                     ec.message());
        return false;
    }
    SPDLOG_WARN("Kept the unreadable config \"{}\" as \"{}\"", mPath, kept);
    mUnreadableFile = false;
    return true;
}

void Config::Save() {
    std::string tempPath;
    std::error_code ec;
    try {
        mNestedJson = Unflattened();
        const std::filesystem::path path(mPath);
        tempPath = (path.parent_path() / (path.filename().string() + ".tmp")).string();

        std::ofstream file(tempPath, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!file.is_open()) {
            SPDLOG_ERROR("Could not open \"{}\" to save config", tempPath);
            return;
        }
        // Text that is not valid UTF-8 is written with replacement characters,
        // so the file stays readable.
        file << mNestedJson.dump(4, ' ', false, json::error_handler_t::replace);
        file.flush();
        const bool written = file.good();
        file.close();
        std::string error;
        if (!written || file.fail() || !Platform::FlushFileToDisk(tempPath, error)) {
            SPDLOG_ERROR("Could not write \"{}\"; keeping the existing config", tempPath);
            std::filesystem::remove(tempPath, ec);
            return;
        }
        if (mUnreadableFile && !KeepUnreadableFile()) {
            std::filesystem::remove(tempPath, ec);
            return;
        }
        if (!Platform::MoveFileReplace(tempPath, mPath, error)) {
            SPDLOG_ERROR("Could not replace config \"{}\": {}", mPath, error);
            std::filesystem::remove(tempPath, ec);
        }
    } catch (const std::exception& e) {
        SPDLOG_ERROR("Could not save config \"{}\": {}", mPath, e.what());
        if (!tempPath.empty()) {
            std::filesystem::remove(tempPath, ec);
        }
    }
}

bool Config::RegisterVersionUpdater(std::shared_ptr<ConfigVersionUpdater> versionUpdater) {
    const uint32_t version = versionUpdater->GetVersion();
    return mVersionUpdaters.try_emplace(version, std::move(versionUpdater)).second;
}

void Config::RunVersionUpdates() {
    for (const auto& [version, updater] : mVersionUpdaters) {
        const json stored = Nested("ConfigVersion");
        const uint32_t current = stored.is_number_unsigned() ? static_cast<uint32_t>(stored.get<uint64_t>()) : 0;
        if (current < version) {
            updater->Update(this);
            SetUInt("ConfigVersion", version);
        }
    }
    Save();
}

} // namespace Vorn
