#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "vorn/Export.h"
#include "vorn/config/ConsoleVariableIndex.h"

// Colour values of console variables, laid out as the engines' C code expects.
typedef struct Color_RGBA8 {
    uint8_t r, g, b, a;
} Color_RGBA8;

typedef struct Color_RGB8 {
    uint8_t r, g, b;
} Color_RGB8;

enum class CVarValueType : int32_t {
    Integer = 0,
    Float = 1,
    String = 2,
    Color = 3,
    Color24 = 4,
};

namespace Vorn {

class Config;

// One console variable. Holders of the shared pointer see later changes and
// may change the fields themselves; a String variable owns its text (a heap
// copy made with strdup, released with free).
struct QNZ_API CVar {
    CVarValueType mType = CVarValueType::Integer;
    union {
        int32_t mInteger;
        float mFloat;
        char* mString;
        Color_RGBA8 mColor;
        Color_RGB8 mColor24;
    };

    CVar() : mInteger(0) {}
    ~CVar();
    CVar(const CVar&) = delete;
    CVar& operator=(const CVar&) = delete;

    // Releases the text of a String variable; the value is then undefined
    // until the caller sets the type and value again.
    void ReleaseString();
};

// The console variables of one context, by name. Loaded from the block
// "CVars" of the active context's settings (each dot of a name opens one more
// level there), and written back by Save. Not locked: one thread at a time.
class QNZ_API ConsoleVariable {
public:
    // Deliberately not noexcept: the standard library then keeps each name's
    // hash code in its node, so a lookup compares codes before texts instead
    // of hashing every name in the bucket again.
    struct TransparentStringHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    struct TransparentStringEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
    };

    ConsoleVariable();
    ~ConsoleVariable();
    // The read index points into the map's own nodes.
    ConsoleVariable(const ConsoleVariable&) = delete;
    ConsoleVariable& operator=(const ConsoleVariable&) = delete;

    // The stored variable itself, null when there is none.
    std::shared_ptr<CVar> Get(const char* name);

    // The value when a variable of exactly that name and type exists, else
    // the default; nothing is created. A variable of another type (an integer
    // read as a float, say: a whole number in the settings file loads as an
    // integer) is named in one warning per variable, stored type and type
    // read. GetString's text stays valid until the variable changes or goes.
    int32_t GetInteger(const char* name, int32_t defaultValue);
    float GetFloat(const char* name, float defaultValue);
    const char* GetString(const char* name, const char* defaultValue);
    // Color24 variables read with alpha 255.
    Color_RGBA8 GetColor(const char* name, Color_RGBA8 defaultValue);
    // Color variables read without their alpha.
    Color_RGB8 GetColor24(const char* name, Color_RGB8 defaultValue);

    // Create the variable or overwrite it, type included; nothing is saved.
    void SetInteger(const char* name, int32_t value);
    void SetFloat(const char* name, float value);
    void SetString(const char* name, const char* value);
    void SetColor(const char* name, Color_RGBA8 value);
    void SetColor24(const char* name, Color_RGB8 value);

    // Set only when no variable of that name exists.
    void RegisterInteger(const char* name, int32_t defaultValue);
    void RegisterFloat(const char* name, float defaultValue);
    void RegisterString(const char* name, const char* defaultValue);
    void RegisterColor(const char* name, Color_RGBA8 defaultValue);
    void RegisterColor24(const char* name, Color_RGB8 defaultValue);

    // Removes the variable and its settings key "CVars.<name>" (with a
    // colour's components); nothing is saved.
    void ClearVariable(const char* name);
    // Erases the settings block "CVars.<name>", saves, and reloads every
    // variable from the file.
    void ClearBlock(const char* name);
    // Copies type and value; nothing happens when `from` does not exist.
    void CopyVariable(const char* from, const char* to);

    // Rebuilds the store from the settings file, then imports "cvars.cfg" once,
    // when it is within the size of a settings file: the file is renamed to
    // "cvars.cfg.imported", never imported again, and deleted once a save
    // holding its values has reached the disk. Lines it holds that are not
    // imported are named in one line, and the renamed file then stays. A
    // renamed file standing at the first load is named once as an earlier
    // run's, unless this process made it (another engine of the same run).
    void Load();
    // Forgets the renamed files this process made: for a process that stands
    // for several runs, one after another (the tests).
    static void ForgetImportsOfThisRun();
    // Writes every variable into the settings and saves the file. Within a
    // Config::DeferredSave scope the variables are written into the settings
    // once, as they stand when the scope ends, however often Save is called:
    // each write touches every variable, and a start saves dozens of times.
    void Save();

protected:
    void LoadFromPath(std::string path, const nlohmann::json& items);
    void LoadLegacy();

private:
    void WriteInto(Config& config);
    // Renames the old settings file to `imported`; false, with one line, when
    // it cannot be.
    bool TakeImportedName(const std::string& path, const std::string& imported);
    // Imports one line of the old file: name, " = ", and a value that is
    // text in double quotes (up to the last one), "#" and up to 8 hexadecimal
    // digits, an integer within 32 bits or a float. False, and nothing is
    // set, for any other line, and for one whose value or name the settings
    // would not hold exactly as written (bytes that are not UTF-8).
    bool ImportLegacyLine(const std::string& line);
    CVar* Find(std::string_view name);
    CVar& Obtain(const char* name);
    // Logs, once per variable and pair of types, a read of another type.
    [[gnu::cold, gnu::noinline]] void NoteOtherType(const char* name, const CVar& variable, CVarValueType read);

    std::unordered_map<std::string, std::shared_ptr<CVar>, TransparentStringHash, TransparentStringEqual> mVariables;
    // What reads search; kept in step with mVariables by Obtain, ClearVariable and Load.
    ConsoleVariableIndex mIndex;
    // The imported old settings file, waiting for a write holding its values
    // to reach the disk: each Save hands its deletion to the settings' next
    // write, and the first that succeeds empties the path. Null when there is
    // none, or a reload dropped the values.
    struct ImportedCopy {
        std::string path;
        uint64_t device = 0;
        uint64_t inode = 0;
    };
    std::shared_ptr<ImportedCopy> mImportedCopy;
    // Whether the first load has looked for a copy an earlier run left.
    bool mEarlierCopyChecked = false;
    // Reads of another type already logged: name, NUL, stored type, type read.
    std::unordered_set<std::string> mOtherTypeReads;
};

} // namespace Vorn
