#include "vorn/config/ConsoleVariable.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/config/Config.h"
#include "vorn/utils/BoundedFileReader.h"
#include "vorn/utils/Math.h"
#include "vorn/utils/StringConversion.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

using json = nlohmann::json;

CVar::~CVar() {
    ReleaseString();
}

void CVar::ReleaseString() {
    if (mType == CVarValueType::String && mString != nullptr) {
        free(mString);
        mString = nullptr;
    }
}

namespace {

// A colour component from the settings: an integer keeps its low 8 bits, a
// fraction is cut towards zero first; anything else reads as 0.
uint8_t ColorComponent(const json& block, const char* name) {
    const auto it = block.find(name);
    if (it == block.end()) {
        return 0;
    }
    if (it->is_number_unsigned()) {
        return static_cast<uint8_t>(it->get<uint64_t>() & 0xFF);
    }
    if (it->is_number_integer()) {
        return static_cast<uint8_t>(static_cast<uint64_t>(it->get<int64_t>()) & 0xFF);
    }
    if (it->is_number_float()) {
        const double value = std::trunc(it->get<double>());
        if (std::isfinite(value) && std::fabs(value) < 9.2e18) {
            return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(value)) & 0xFF);
        }
    }
    return 0;
}

// A legacy colour "#RRGGBBAA", read as a hexadecimal number: what follows
// its digits is ignored; no digits, or a value beyond 32 bits, is no colour.
bool ParseLegacyColor(const std::string& digits, uint32_t& value) {
    const char* begin = digits.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(begin, &end, 16);
    if (end == begin || errno == ERANGE || parsed > 0xFFFFFFFFull) {
        return false;
    }
    value = static_cast<uint32_t>(parsed);
    return true;
}

} // namespace

ConsoleVariable::ConsoleVariable() {
    Load();
}

ConsoleVariable::~ConsoleVariable() {
    SPDLOG_TRACE("destruct console variables");
}

// Inlined into every read: a read is little more than this lookup, and the
// engines make thousands of them per frame.
[[gnu::always_inline]] inline CVar* ConsoleVariable::Find(std::string_view name) {
    // A view, not the pointer: the name's length is then measured once.
    return mIndex.Find(name, TransparentStringHash{}(name));
}

CVar& ConsoleVariable::Obtain(const char* name) {
    const auto it = mVariables.find(name);
    if (it != mVariables.end()) {
        return *it->second;
    }
    const auto added = mVariables.emplace(name, std::make_shared<CVar>()).first;
    mIndex.Insert(TransparentStringHash{}(added->first), &added->first, added->second.get());
    return *added->second;
}

std::shared_ptr<CVar> ConsoleVariable::Get(const char* name) {
    const auto it = mVariables.find(name);
    return it != mVariables.end() ? it->second : nullptr;
}

int32_t ConsoleVariable::GetInteger(const char* name, int32_t defaultValue) {
    const CVar* variable = Find(name);
    return (variable != nullptr && variable->mType == CVarValueType::Integer) ? variable->mInteger : defaultValue;
}

float ConsoleVariable::GetFloat(const char* name, float defaultValue) {
    const CVar* variable = Find(name);
    return (variable != nullptr && variable->mType == CVarValueType::Float) ? variable->mFloat : defaultValue;
}

const char* ConsoleVariable::GetString(const char* name, const char* defaultValue) {
    const CVar* variable = Find(name);
    return (variable != nullptr && variable->mType == CVarValueType::String) ? variable->mString : defaultValue;
}

Color_RGBA8 ConsoleVariable::GetColor(const char* name, Color_RGBA8 defaultValue) {
    const CVar* variable = Find(name);
    if (variable == nullptr) {
        return defaultValue;
    }
    if (variable->mType == CVarValueType::Color) {
        return variable->mColor;
    }
    if (variable->mType == CVarValueType::Color24) {
        return Color_RGBA8{variable->mColor24.r, variable->mColor24.g, variable->mColor24.b, 255};
    }
    return defaultValue;
}

Color_RGB8 ConsoleVariable::GetColor24(const char* name, Color_RGB8 defaultValue) {
    const CVar* variable = Find(name);
    if (variable == nullptr) {
        return defaultValue;
    }
    if (variable->mType == CVarValueType::Color24) {
        return variable->mColor24;
    }
    if (variable->mType == CVarValueType::Color) {
        return Color_RGB8{variable->mColor.r, variable->mColor.g, variable->mColor.b};
    }
    return defaultValue;
}

void ConsoleVariable::SetInteger(const char* name, int32_t value) {
    CVar& variable = Obtain(name);
    variable.ReleaseString();
    variable.mType = CVarValueType::Integer;
    variable.mInteger = value;
}

void ConsoleVariable::SetFloat(const char* name, float value) {
    CVar& variable = Obtain(name);
    variable.ReleaseString();
    variable.mType = CVarValueType::Float;
    variable.mFloat = value;
}

void ConsoleVariable::SetString(const char* name, const char* value) {
    CVar& variable = Obtain(name);
    // The new text may be the variable's own (a value read with GetString and
    // set again), so it is copied before the old one goes.
    char* copy = strdup(value != nullptr ? value : "");
    variable.ReleaseString();
    variable.mType = CVarValueType::String;
    variable.mString = copy;
}

void ConsoleVariable::SetColor(const char* name, Color_RGBA8 value) {
    CVar& variable = Obtain(name);
    variable.ReleaseString();
    variable.mType = CVarValueType::Color;
    variable.mColor = value;
}

void ConsoleVariable::SetColor24(const char* name, Color_RGB8 value) {
    CVar& variable = Obtain(name);
    variable.ReleaseString();
    variable.mType = CVarValueType::Color24;
    variable.mColor24 = value;
}

void ConsoleVariable::RegisterInteger(const char* name, int32_t defaultValue) {
    if (Find(name) == nullptr) {
        SetInteger(name, defaultValue);
    }
}

void ConsoleVariable::RegisterFloat(const char* name, float defaultValue) {
    if (Find(name) == nullptr) {
        SetFloat(name, defaultValue);
    }
}

void ConsoleVariable::RegisterString(const char* name, const char* defaultValue) {
    if (Find(name) == nullptr) {
        SetString(name, defaultValue);
    }
}

void ConsoleVariable::RegisterColor(const char* name, Color_RGBA8 defaultValue) {
    if (Find(name) == nullptr) {
        SetColor(name, defaultValue);
    }
}

void ConsoleVariable::RegisterColor24(const char* name, Color_RGB8 defaultValue) {
    if (Find(name) == nullptr) {
        SetColor24(name, defaultValue);
    }
}

void ConsoleVariable::ClearVariable(const char* name) {
    const auto config = ActiveConfig();
    const std::string key = std::string("CVars.") + name;
    const auto it = mVariables.find(name);
    if (it != mVariables.end()) {
        // A holder of the removed variable keeps a whole object: its text is
        // released when the last holder lets go of it.
        const CVarValueType type = it->second->mType;
        mVariables.erase(it);
        if (type == CVarValueType::Color || type == CVarValueType::Color24) {
            for (const char* component : {".A", ".B", ".G", ".R", ".Type"}) {
                mVariables.erase(std::string(name) + component);
                if (config) {
                    config->Erase(key + component);
                }
            }
        }
        mIndex.Rebuild(mVariables, TransparentStringHash{});
    }
    if (config) {
        config->Erase(key);
    }
}

void ConsoleVariable::ClearBlock(const char* name) {
    if (const auto config = ActiveConfig()) {
        config->EraseBlock(std::string("CVars.") + name);
    }
    Load();
}

void ConsoleVariable::CopyVariable(const char* from, const char* to) {
    const auto source = Get(from);
    if (!source || std::strcmp(from, to) == 0) {
        return;
    }
    switch (source->mType) {
    case CVarValueType::Integer:
        SetInteger(to, source->mInteger);
        break;
    case CVarValueType::Float:
        SetFloat(to, source->mFloat);
        break;
    case CVarValueType::String:
        SetString(to, source->mString);
        break;
    case CVarValueType::Color:
        SetColor(to, source->mColor);
        break;
    case CVarValueType::Color24:
        SetColor24(to, source->mColor24);
        break;
    }
}

void ConsoleVariable::Load() {
    const auto config = ActiveConfig();
    if (config) {
        config->Reload();
    }
    mVariables.clear();
    mIndex.Clear();
    if (config) {
        const json nested = config->GetNestedJson();
        if (nested.is_object()) {
            const auto block = nested.find("CVars");
            if (block != nested.end()) {
                LoadFromPath("", *block);
            }
        }
    }
    LoadLegacy();
}

void ConsoleVariable::LoadFromPath(std::string path, const json& items) {
    if (!items.is_object()) {
        return;
    }
    if (!path.empty()) {
        path += ".";
    }
    for (const auto& [key, item] : items.items()) {
        const std::string name = path + key;
        if (item.is_object()) {
            const auto type = item.find("Type");
            if (type != item.end() && type->is_string()) {
                const auto& typeName = type->get_ref<const std::string&>();
                if (typeName == "RGBA") {
                    SetColor(name.c_str(), Color_RGBA8{ColorComponent(item, "R"), ColorComponent(item, "G"),
                                                       ColorComponent(item, "B"), ColorComponent(item, "A")});
                    continue;
                }
                if (typeName == "RGB") {
                    SetColor24(name.c_str(), Color_RGB8{ColorComponent(item, "R"), ColorComponent(item, "G"),
                                                        ColorComponent(item, "B")});
                    continue;
                }
            }
            LoadFromPath(name, item);
        } else if (item.is_string()) {
            SetString(name.c_str(), item.get_ref<const std::string&>().c_str());
        } else if (item.is_boolean()) {
            SetInteger(name.c_str(), item.get<bool>() ? 1 : 0);
        } else if (item.is_number_unsigned()) {
            SetInteger(name.c_str(), static_cast<int32_t>(static_cast<uint32_t>(item.get<uint64_t>())));
        } else if (item.is_number_integer()) {
            SetInteger(name.c_str(), static_cast<int32_t>(item.get<int64_t>()));
        } else if (item.is_number_float()) {
            SetFloat(name.c_str(), static_cast<float>(item.get<double>()));
        }
    }
}

void ConsoleVariable::LoadLegacy() {
    const std::string path = AppPath("cvars.cfg");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return;
    }
    // Read with the settings file's own bound: what it holds goes into that
    // file. One that is not imported stays where it is.
    BoundedFileReader reader(Config::kMaxFileBytes, "a settings file");
    const BoundedFileReader::Result read = reader.Read(path);
    if (read == BoundedFileReader::Result::TooLarge) {
        SPDLOG_ERROR("Not importing the old settings \"{}\": {}; the file is left in place", path, reader.Error());
        return;
    }
    if (read != BoundedFileReader::Result::Read) {
        return;
    }
    std::string text = reader.TakeText();
    // Like DiskFile::ReadAllLines: the text up to its first NUL byte.
    text.resize(std::strlen(text.c_str()));
    for (const auto& line : StringHelper::Split(std::move(text), "\n")) {
        if (line.empty()) {
            continue;
        }
        const auto pieces = StringHelper::Split(line, " = ");
        if (pieces.size() < 2) {
            continue;
        }
        const std::string& name = pieces[0];
        const std::string& value = pieces[1];
        const bool quoted = value.find('"') != std::string::npos;

        if (!quoted && value.find('#') != std::string::npos) {
            std::string digits = StringHelper::Strip(value, "#");
            digits = digits.substr(0, digits.find('\r'));
            uint32_t color = 0;
            if (ParseLegacyColor(digits, color)) {
                SetColor(name.c_str(), Color_RGBA8{static_cast<uint8_t>(color >> 24), static_cast<uint8_t>(color >> 16),
                                                   static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color)});
            }
        }
        if (quoted) {
            SetString(name.c_str(), StringHelper::Strip(value, "\"").c_str());
        }
        if (Math::IsNumber<float>(value)) {
            SetFloat(name.c_str(), Vorn::stof(value, 0.0f));
        }
        if (Math::IsNumber<int>(value)) {
            SetInteger(name.c_str(), Vorn::stoi(value, 0));
        }
    }
    if (!std::filesystem::remove(path, ec) && ec) {
        SPDLOG_WARN("Could not delete the imported \"{}\": {}", path, ec.message());
    }
}

void ConsoleVariable::Save() {
    const auto config = ActiveConfig();
    if (!config) {
        return;
    }
    Config* settings = config.get();
    if (!config->DeferFill([this, settings] { WriteInto(*settings); })) {
        WriteInto(*config);
    }
    config->Save();
}

void ConsoleVariable::WriteInto(Config& config) {
    for (const auto& [name, variable] : mVariables) {
        const std::string key = "CVars." + name;
        switch (variable->mType) {
        case CVarValueType::Integer:
            config.SetInt(key, variable->mInteger);
            break;
        case CVarValueType::Float:
            config.SetFloat(key, variable->mFloat);
            break;
        case CVarValueType::String:
            config.SetString(key, variable->mString != nullptr ? variable->mString : "");
            break;
        case CVarValueType::Color:
            config.SetUInt(key + ".R", variable->mColor.r);
            config.SetUInt(key + ".G", variable->mColor.g);
            config.SetUInt(key + ".B", variable->mColor.b);
            config.SetUInt(key + ".A", variable->mColor.a);
            config.SetString(key + ".Type", "RGBA");
            break;
        case CVarValueType::Color24:
            config.SetUInt(key + ".R", variable->mColor24.r);
            config.SetUInt(key + ".G", variable->mColor24.g);
            config.SetUInt(key + ".B", variable->mColor24.b);
            config.SetString(key + ".Type", "RGB");
            break;
        }
    }
}

} // namespace Vorn
