#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn/Export.h"

namespace Vorn {
class Console;
}

// Only for help texts: the console never looks at the kind.
enum class CommandArgumentType : int32_t {
    Text = 0,
    Number = 1,
};

// A command's handler: the console it runs in, every word of the line (the command
// name first) and an output text that may be null. 0 means success by convention;
// the console passes the result through without reading it.
typedef std::function<int(std::shared_ptr<Vorn::Console> console, std::vector<std::string> args, std::string* output)>
    CommandFunction;

namespace Vorn {

struct CommandArgument {
    std::string info; // shown in usage texts
    CommandArgumentType type = CommandArgumentType::Text;
    bool optional = false;
};

struct CommandEntry {
    CommandFunction handler;
    std::string description;
    std::vector<CommandArgument> arguments; // in usage order
};

// The command registry of one context. The runtime registers no command itself:
// the GUI's console window and the engines add theirs. Used on the engine's thread.
class QNZ_API Console {
public:
    Console() = default;
    ~Console();

    void Init();

    // Registers the entry; a name that is already registered keeps its first entry.
    void AddCommand(const std::string& name, CommandEntry entry);
    // Names are case-sensitive.
    bool HasCommand(const std::string& name);
    // Throws std::out_of_range ("Command not found: " + name) for an unknown name.
    CommandEntry& GetCommand(const std::string& name);
    // Ordered by name, byte-wise.
    std::map<std::string, CommandEntry>& GetCommands();

    // "<info> " for each required argument, "[info] " for each optional one, in
    // order; empty without arguments. The name form throws like GetCommand.
    std::string BuildUsage(const CommandEntry& entry);
    std::string BuildUsage(const std::string& name);

    // Splits the line at every single space (no trimming, no quoting) and calls the
    // handler of the first word with the active context's console. An unknown
    // command returns 0 and leaves the output untouched. A handler's exceptions
    // reach the caller.
    int32_t Run(const std::string& line, std::string* output);

private:
    std::shared_ptr<Console> ConsoleForHandlers();

    std::map<std::string, CommandEntry> mCommands;
};

} // namespace Vorn
