#include "vorn/config/ConsoleVariable.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include <spdlog/spdlog.h>

#include "platform/win32/FileReplace.h"
#include "platform/win32/SetAside.h"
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

// The old plain-text settings, and the name they take once imported.
constexpr const char* kLegacyName = "cvars.cfg";
constexpr const char* kImportedName = "cvars.cfg.imported";
// Lines of it that are not imported are named in one line: the first few,
// each cut to a readable length.
constexpr size_t kSkippedNamed = 5;
constexpr size_t kShownLineLength = 60;

// The copies this process made of the old settings (device and inode): a
// copy standing at another engine's first load in the same run is one this
// run imported, and already named, not one an earlier run left.
std::mutex gCopiesOfThisRunLock;
std::set<std::pair<uint64_t, uint64_t>> gCopiesOfThisRun;

std::optional<std::pair<uint64_t, uint64_t>> IdentityOf(const std::string& path) {
    Platform::FileIdentity identity;
    std::string error;
    const int fd = Platform::OpenRegularFile(path, O_RDONLY, 0, error);
    const bool known = fd >= 0 && Platform::IdentifyFile(fd, identity);
    if (fd >= 0) {
        ::close(fd);
    }
    if (!known) {
        return std::nullopt;
    }
    return std::make_pair(uint64_t(identity.device), uint64_t(identity.inode));
}

bool MadeThisRun(const std::string& path) {
    const auto identity = IdentityOf(path);
    const std::lock_guard<std::mutex> lock(gCopiesOfThisRunLock);
    return identity && gCopiesOfThisRun.count(*identity) > 0;
}

// What a variable of the type holds, for a line.
const char* TypeText(CVarValueType type) {
    switch (type) {
    case CVarValueType::Integer:
        return "an integer";
    case CVarValueType::Float:
        return "a floating-point number";
    case CVarValueType::String:
        return "text";
    case CVarValueType::Color:
        return "an RGBA colour";
    case CVarValueType::Color24:
        return "an RGB colour";
    }
    return "a value of no known type";
}

// A legacy colour's digits after its "#": one to eight hexadecimal digits
// ("RRGGBBAA"), read as one number; anything else is no colour.
bool ParseLegacyColor(const std::string& digits, uint32_t& value) {
    if (digits.empty() || digits.size() > 8 || !std::all_of(digits.begin(), digits.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        })) {
        return false;
    }
    value = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
    return true;
}

// Name and value of a legacy line stand on either side of its first " = ".
constexpr const char* kLegacySeparator = " = ";

// The text without the spaces and tabs around it.
std::string TrimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// An optional sign and decimal digits, nothing else.
bool IsIntegerText(const std::string& text) {
    const size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    return text.size() > digits &&
           std::all_of(text.begin() + digits, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether the settings file holds the text as it is: text that is not UTF-8
// is written there with replacement characters.
bool WritesUnchanged(const std::string& text) {
    try {
        (void)json(text).dump();
        return true;
    } catch (const json::exception&) {
        return false;
    }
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
    if (variable == nullptr) {
        return defaultValue;
    }
    if (variable->mType == CVarValueType::Integer) {
        return variable->mInteger;
    }
    NoteOtherType(name, *variable, CVarValueType::Integer);
    return defaultValue;
}

float ConsoleVariable::GetFloat(const char* name, float defaultValue) {
    const CVar* variable = Find(name);
    if (variable == nullptr) {
        return defaultValue;
    }
    if (variable->mType == CVarValueType::Float) {
        return variable->mFloat;
    }
    NoteOtherType(name, *variable, CVarValueType::Float);
    return defaultValue;
}

const char* ConsoleVariable::GetString(const char* name, const char* defaultValue) {
    const CVar* variable = Find(name);
    if (variable == nullptr) {
        return defaultValue;
    }
    if (variable->mType == CVarValueType::String) {
        return variable->mString;
    }
    NoteOtherType(name, *variable, CVarValueType::String);
    return defaultValue;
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
    NoteOtherType(name, *variable, CVarValueType::Color);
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
    NoteOtherType(name, *variable, CVarValueType::Color24);
    return defaultValue;
}

void ConsoleVariable::NoteOtherType(const char* name, const CVar& variable, CVarValueType read) {
    // Once per variable, stored form and form read: an engine reads its
    // settings every frame.
    std::string key(name);
    key += '\0';
    key += static_cast<char>('0' + static_cast<int>(variable.mType));
    key += static_cast<char>('0' + static_cast<int>(read));
    if (!mOtherTypeReads.insert(std::move(key)).second) {
        return;
    }
    SPDLOG_WARN("Console variable \"{}\" holds {} where {} is read; the caller's default is used", name,
                TypeText(variable.mType), TypeText(read));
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
    // Values imported and not yet saved are dropped by the reload: their old
    // file now holds the only copy of them, and stays (the reload drops the
    // deletions already handed to the settings' next write).
    mImportedCopy.reset();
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
    const std::string path = AppPath(kLegacyName);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        // A copy standing at the first load is one an earlier run imported
        // and never saved: named once, not imported again (the settings may
        // hold newer values of it).
        const std::string earlier = AppPath(kImportedName);
        if (!mEarlierCopyChecked && std::filesystem::is_regular_file(earlier, ec) && !MadeThisRun(earlier)) {
            SPDLOG_WARN("The old settings \"{}\" were imported by an earlier run whose save never reached the disk; "
                        "the values it holds may be missing from the settings",
                        earlier);
        }
        mEarlierCopyChecked = true;
        return;
    }
    mEarlierCopyChecked = true;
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
    // The file leaves its name before any of it is used, for a name that is
    // never imported: a later Load (ClearBlock's too) must not bring its
    // values back over newer ones. It is deleted once a save holding them
    // has reached the disk (Save).
    const std::string imported = AppPath(kImportedName);
    if (!TakeImportedName(path, imported)) {
        return;
    }

    const auto identity = IdentityOf(imported);
    if (identity) {
        const std::lock_guard<std::mutex> lock(gCopiesOfThisRunLock);
        gCopiesOfThisRun.insert(*identity);
    }

    std::string text = reader.TakeText();
    std::vector<std::string> skipped;
    // Like DiskFile::ReadAllLines: the text up to its first NUL byte.
    const size_t nul = text.find('\0');
    const size_t linesBeforeNul = nul == std::string::npos ? 0 : std::count(text.begin(), text.begin() + nul, '\n');
    if (nul != std::string::npos) {
        text.resize(nul);
    }
    size_t number = 0;
    for (const auto& line : StringHelper::Split(std::move(text), "\n")) {
        number++;
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        if (!ImportLegacyLine(line)) {
            std::string shown = line.substr(0, line.find('\r'));
            if (shown.size() > kShownLineLength) {
                shown = shown.substr(0, kShownLineLength) + "...";
            }
            skipped.push_back("line " + std::to_string(number) + " (" + shown + ")");
        }
    }
    if (nul != std::string::npos) {
        skipped.push_back("everything after the NUL byte on line " + std::to_string(linesBeforeNul + 1));
    }
    if (!skipped.empty()) {
        // The copy is what holds those lines: it stays.
        std::string named;
        for (size_t i = 0; i < skipped.size() && i < kSkippedNamed; i++) {
            named += (i > 0 ? ", " : "") + skipped[i];
        }
        if (skipped.size() > kSkippedNamed) {
            named += " and " + std::to_string(skipped.size() - kSkippedNamed) + " more";
        }
        SPDLOG_WARN("Imported the old settings \"{}\" without {}: {}; the file stays as \"{}\"", path,
                    skipped.size() == 1 ? std::string("1 part") : std::to_string(skipped.size()) + " parts", named,
                    imported);
        return;
    }
    if (identity) {
        mImportedCopy = std::make_shared<ImportedCopy>(ImportedCopy{imported, identity->first, identity->second});
    }
}

void ConsoleVariable::ForgetImportsOfThisRun() {
    const std::lock_guard<std::mutex> lock(gCopiesOfThisRunLock);
    gCopiesOfThisRun.clear();
}

bool ConsoleVariable::TakeImportedName(const std::string& path, const std::string& imported) {
    bool taken = false;
    std::string error;
    if (Platform::MoveNoReplace(path, imported, taken, error)) {
        return true;
    }
    if (taken) {
        // An earlier import whose save never reached the disk: its copy may
        // hold what no settings file has, and is set aside, not replaced.
        Platform::SetAsideCopy kept;
        if (Platform::MoveAside(imported, kept, error)) {
            SPDLOG_WARN("The old settings imported earlier, \"{}\", were kept as {}", imported, kept.Text());
            if (Platform::MoveNoReplace(path, imported, taken, error)) {
                return true;
            }
        }
    }
    SPDLOG_ERROR("Not importing the old settings \"{}\": it cannot be renamed to \"{}\" ({}); the file is left in "
                 "place",
                 path, imported, error);
    return false;
}

bool ConsoleVariable::ImportLegacyLine(const std::string& line) {
    // A line is taken only when the settings will hold its value exactly as
    // it was written: the file is deleted once they do, so anything read
    // otherwise (cut, re-typed, re-encoded) would be lost with it.
    const std::string body = line.size() > 0 && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
    const size_t separator = body.find(kLegacySeparator);
    if (separator == std::string::npos) {
        return false;
    }
    const std::string name = body.substr(0, separator);
    const std::string value = TrimBlanks(body.substr(separator + std::strlen(kLegacySeparator)));
    if (!WritesUnchanged(name)) {
        return false;
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        const std::string text = value.substr(1, value.size() - 2);
        if (!WritesUnchanged(text)) {
            return false;
        }
        SetString(name.c_str(), text.c_str());
        return true;
    }
    if (value.find('"') != std::string::npos) {
        return false;
    }
    if (!value.empty() && value.front() == '#') {
        uint32_t color = 0;
        if (!ParseLegacyColor(value.substr(1), color)) {
            return false;
        }
        SetColor(name.c_str(), Color_RGBA8{static_cast<uint8_t>(color >> 24), static_cast<uint8_t>(color >> 16),
                                           static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color)});
        return true;
    }
    if (IsIntegerText(value)) {
        // Only within the range of an integer variable: a wider one is not
        // made a float, nor cut.
        errno = 0;
        const long long parsed = std::strtoll(value.c_str(), nullptr, 10);
        if (errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) {
            return false;
        }
        SetInteger(name.c_str(), static_cast<int32_t>(parsed));
        return true;
    }
    if (Math::IsNumber<float>(value)) {
        // A float variable holds the float nearest the text: rounding to it
        // is the variable's own precision, and such a line is taken. One
        // past the float range (infinite), or below it (0 for a value that
        // is not zero, or a subnormal, which keeps only a few digits), would
        // not be the value written, and is not taken.
        const float parsed = std::strtof(value.c_str(), nullptr);
        const bool zeroWritten = value.find_first_of("123456789") == std::string::npos ||
                                 value.find_first_of("123456789") > value.find_first_of("eE");
        if (!std::isfinite(parsed) || std::fpclassify(parsed) == FP_SUBNORMAL || (parsed == 0.0f && !zeroWritten)) {
            return false;
        }
        SetFloat(name.c_str(), parsed);
        return true;
    }
    return false;
}

void ConsoleVariable::Save() {
    const auto config = ActiveConfig();
    if (!config) {
        return;
    }
    if (mImportedCopy && !mImportedCopy->path.empty()) {
        // The imported values are in the settings from this save on; their
        // old file goes once a write of them is on the disk, and only while
        // it is still the file imported. A write that fails or is refused
        // drops this, and the next save hands it on again.
        config->OnNextWrite([copy = mImportedCopy] {
            if (copy->path.empty()) {
                return;
            }
            const Platform::FileIdentity identity{static_cast<dev_t>(copy->device), static_cast<ino_t>(copy->inode)};
            std::string error;
            Platform::FileIdentity standing;
            const int fd = Platform::OpenRegularFile(copy->path, O_RDONLY, 0, error);
            const bool same = fd >= 0 && Platform::IdentifyFile(fd, standing) && standing == identity;
            if (fd >= 0) {
                ::close(fd);
            }
            if (same && ::unlink(copy->path.c_str()) != 0) {
                SPDLOG_WARN("Could not delete the imported \"{}\": {}", copy->path, std::strerror(errno));
            }
            copy->path.clear();
        });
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
