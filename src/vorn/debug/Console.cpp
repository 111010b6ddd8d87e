/*
 * Keeps a table of named commands and runs text lines against it. Run splits a line at spaces,
 * looks up the first word and calls that entry's handler with a console, all the words and the
 * caller's output string. The usage text is built from an entry's argument list alone and plays no
 * part in running it.
 */
#include "vorn/debug/Console.h"

#include <stdexcept>

#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

Console::~Console() {
    SPDLOG_TRACE("destruct console");
}

void Console::Init() {}

void Console::AddCommand(const std::string& name, CommandEntry entry) {
    // The first command under a name stays; a later one is dropped with a warning.
    if (mCommands.contains(name)) {
        SPDLOG_WARN("Attempting to add command {} that already exists", name);
        return;
    }
    mCommands.emplace(name, std::move(entry));
}

bool Console::HasCommand(const std::string& name) {
    return mCommands.contains(name);
}

CommandEntry& Console::GetCommand(const std::string& name) {
    const auto it = mCommands.find(name);
    if (it == mCommands.end()) {
        throw std::out_of_range("Command not found: " + name);
    }
    // The reference points into the map and stays good while other commands are added.
    return it->second;
}

std::map<std::string, CommandEntry>& Console::GetCommands() {
    return mCommands;
}

std::string Console::BuildUsage(const CommandEntry& entry) {
    std::string usage;
    for (const CommandArgument& argument : entry.arguments) {
        // A required "name" and an optional "count" give "<name> [count] ", trailing space
        // included.
        usage += argument.optional ? "[" + argument.info + "] " : "<" + argument.info + "> ";
    }
    return usage;
}

std::string Console::BuildUsage(const std::string& name) {
    return BuildUsage(GetCommand(name));
}

std::shared_ptr<Console> Console::ConsoleForHandlers() {
    // The active context's console is this one in every use the runtime makes of
    // it. Without one (no context, or a context that has no console) the handler
    // gets this console, not owned.
    if (std::shared_ptr<Console> console = ActiveConsole()) {
        return console;
    }
    // Sharing ownership with an empty pointer makes one that deletes nothing, so it must not
    // outlive this console.
    return std::shared_ptr<Console>(std::shared_ptr<Console>(), this);
}

int32_t Console::Run(const std::string& line, std::string* output) {
    const std::vector<std::string> words = StringHelper::Split(line, " ");
    const auto it = mCommands.find(words[0]);
    if (it == mCommands.end()) {
        SPDLOG_INFO("Command handler not found: {}", words[0]);
        // The same 0 a handler may return, with the output left untouched.
        return 0;
    }

    const int32_t result = it->second.handler(ConsoleForHandlers(), words, output);
    if (output != nullptr) {
        SPDLOG_INFO("Command \"{}\" returned {} with output: {}", line, result, *output);
    } else {
        SPDLOG_INFO("Command \"{}\" returned {}", line, result);
    }
    return result;
}

} // namespace Vorn
