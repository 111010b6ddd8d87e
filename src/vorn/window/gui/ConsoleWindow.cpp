/*
 * Draws the in-game console and runs the commands typed into it or bound to keys. A line from the
 * command line, the Submit button or a binding goes through Dispatch, which records it in the
 * history, looks it up in the active registry, runs it and logs the outcome. Log lines are kept
 * per channel, and the log view draws those that pass the text and level filters. Command handlers
 * have no window of their own: those that need one ask for the active context's. InitElement
 * allocates the text buffers, so it must run before drawing.
 */
#include "vorn/window/gui/ConsoleWindow.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>
#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/debug/Console.h"
#include "vorn/utils/StringHelper.h"
#include "vorn/utils/StringUtils.h"
#include "vorn/window/Window.h"
#include "vorn/window/gui/Gui.h"
#include "vorn/window/gui/GuiKeys.h"

namespace Vorn {

namespace {

// The size includes the terminating NUL, so the command line and the filter hold at most 254 bytes
// each.
constexpr size_t kConsoleBufferSize = 255;
// The list is opened under this name and its earlier size is looked up by it, so both uses must
// share it.
constexpr const char* kCompletionListName = "##WndAutocomplete";

// The console window of the active context's window, for the handlers that
// act on it; null without one.
std::shared_ptr<ConsoleWindow> ActiveConsoleWindow() {
    const auto gui = ActiveGui();
    return gui ? std::dynamic_pointer_cast<ConsoleWindow>(gui->GetGuiWindow("Console")) : nullptr;
}

// The first named key whose name matches, in any mix of cases; 0 for none.
int32_t FindKeyByName(const std::string& name) {
    const std::string wanted = toLowerCase(name);
    for (const GuiKeyInfo& key : GuiKeyTable()) {
        if (toLowerCase(key.Name) == wanted) {
            return key.Key;
        }
    }
    return 0;
}

// Guards typed lines before Dispatch, which takes the first word as the command's name: an empty
// line has none, and one that begins with a space does not start with it. Bound lines go to
// Dispatch without this check.
bool IsDispatchable(const char* buffer) {
    return buffer[0] != '\0' && buffer[0] != ' ';
}

// A command may be run without an output string; its messages are then dropped.
void AppendText(std::string* output, const std::string& text) {
    if (output != nullptr) {
        *output += text;
    }
}

// A number "set" could not read: not a number at all, or one that does not
// fit the variable's type.
struct BadNumber {
    const char* Reason;
};

// Reads the number at the start and ignores what follows, so "12abc" gives 12. The value is read
// as a long long and then checked against 32 bits: 2147483648 fits the first but is refused as out
// of range.
int32_t ReadInteger(const std::string& value) {
    const char* start = value.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not reset it on success, so an old error would be
    // taken for a new one without this.
    errno = 0;
    const long long read = std::strtoll(start, &end, 10);
    if (end == start) {
        throw BadNumber{"not a number"};
    }
    if (errno == ERANGE || read < INT32_MIN || read > INT32_MAX) {
        throw BadNumber{"out of range"};
    }
    return static_cast<int32_t>(read);
}

float ReadFloat(const std::string& value) {
    const char* start = value.c_str();
    char* end = nullptr;
    errno = 0;
    const float read = std::strtof(start, &end);
    // A lone "." comes this way, because CheckVarType classes it as a float although there is
    // nothing to convert.
    if (end == start) {
        throw BadNumber{"not a number"};
    }
    // "1.0e39" is an example: it is a proper number but too large for a float.
    if (errno == ERANGE) {
        throw BadNumber{"out of range"};
    }
    return read;
}

// Takes the hex digits after the "#" and stops at the first other character. A value that needs
// more than 32 bits, such as "1FFFFFFFF", is out of range.
uint32_t ReadColour(const std::string& digits) {
    const char* start = digits.c_str();
    char* end = nullptr;
    errno = 0;
    // A leading minus would wrap round in strtoull; it is no colour.
    if (digits.find('-') != std::string::npos) {
        throw BadNumber{"not a number"};
    }
    const unsigned long long read = std::strtoull(start, &end, 16);
    if (end == start) {
        throw BadNumber{"not a number"};
    }
    if (errno == ERANGE || read > UINT32_MAX) {
        throw BadNumber{"out of range"};
    }
    return static_cast<uint32_t>(read);
}

// Whether Dear ImGui lays a log line's label out on more than one text line:
// the label shows the text up to its first "##" (or a NUL), and a line break
// starts a new text line only when something other than carriage returns
// follows it.
bool TakesSeveralTextLines(const std::string& text) {
    const size_t end = std::min(text.find('\0'), text.size());
    const std::string_view label(text.data(), end);
    size_t visible = label.find("##");
    if (visible == std::string_view::npos) {
        // The "##" put after the text may start at its own last character.
        visible = end == text.size() && !label.empty() && label.back() == '#' ? end - 1 : end;
    }
    size_t last = visible;
    while (last > 0 && label[last - 1] == '\r') {
        last--;
    }
    // The last remaining character is left out of the search, so a final line break does not
    // count. "a\n" is searched as "a" and takes one text line; "a\nb" is searched as "a\n" and
    // takes several.
    return last > 0 && label.substr(0, last - 1).find('\n') != std::string_view::npos;
}

} // namespace

ConsoleWindow::ConsoleWindow(const std::string& visibilityConsoleVariable, const std::string& name, ImVec2 initialSize,
                             uint32_t windowFlags)
    : GuiWindow(visibilityConsoleVariable, name, initialSize, windowFlags) {}

ConsoleWindow::~ConsoleWindow() {
    SPDLOG_TRACE("destruct console window");
    delete[] mInputBuffer;
    delete[] mFilterBuffer;
}

void ConsoleWindow::Draw() {
    GuiWindow::Draw();
}

void ConsoleWindow::InitElement() {
    // The parentheses zero the buffers, so both start as empty strings. InitElement is meant to
    // run once per window, since it stores new buffers over the pointers that are there.
    mInputBuffer = new char[kConsoleBufferSize]();
    mFilterBuffer = new char[kConsoleBufferSize]();
    CommandRegistry();
}

// Returns the active registry, or null without one, and makes sure that the built-in commands have
// been put into it once. Methods that need the registry come through here rather than calling
// ActiveConsole, so a new registry is filled before its first use.
std::shared_ptr<Console> ConsoleWindow::CommandRegistry() {
    // The GUI builds its windows with the game window, before the context has
    // its command registry; the commands then go in at the first frame. A
    // second engine's context has a registry of its own, met once that engine
    // is active.
    auto console = ActiveConsole();
    if (!console) {
        return console;
    }
    // Compared by owner: a registry made where an ended one lay is still new.
    for (const std::weak_ptr<Console>& filled : mFilledRegistries) {
        // When neither owner is ordered before the other, both share one control block. The weak
        // pointer kept in the list holds that block in memory even after its registry has ended,
        // so a later registry cannot get the same one.
        if (!filled.owner_before(console) && !console.owner_before(filled)) {
            return console;
        }
    }
    // Entries of ended registries are dropped when a new one is met, which keeps the list from
    // growing with each engine that comes and goes.
    std::erase_if(mFilledRegistries, [](const std::weak_ptr<Console>& filled) { return filled.expired(); });
    mFilledRegistries.push_back(console);
    AddBuiltInCommands(*console);
    return console;
}

void ConsoleWindow::AddBuiltInCommands(Console& registry) {
    const auto text = [](const char* info) { return CommandArgument{info, CommandArgumentType::Text, false}; };
    // The argument lists serve the help and usage texts; the handlers check for themselves how
    // many words they were given.
    const std::pair<const char*, CommandEntry> commands[] = {
        {"set", {SetCommand, "Sets a console variable.", {text("varName"), text("varValue")}}},
        {"get", {GetCommand, "Gets a console variable", {text("varName")}}},
        {"help", {HelpCommand, "Shows all the commands", {}}},
        {"clear", {ClearCommand, "Clear the console history", {}}},
        {"unbind", {UnbindCommand, "Unbinds a key", {text("key")}}},
        {"bind", {BindCommand, "Binds key to commands", {text("key"), text("cmd")}}},
        {"bind-toggle", {BindToggleCommand, "Bind key as a bool toggle", {text("key"), text("cmd")}}},
    };
    // A name the registry holds already keeps its entry, and the registry
    // warns about it, as for any other command registered twice.
    for (const auto& [name, entry] : commands) {
        registry.AddCommand(name, entry);
    }
}

void ConsoleWindow::UpdateElement() {
    CommandRegistry();
    // A bound command may bind or unbind keys, or clear the bindings: the
    // maps are read before any of it runs.
    std::vector<std::string> lines;
    for (const auto& [key, command] : mBindings) {
        if (IsGuiKeyPressed(key, true)) {
            lines.push_back(command);
        }
    }
    for (const std::string& line : lines) {
        // Bound lines take the same path as typed ones, so they also appear in the history and in
        // the log.
        Dispatch(line);
    }
    std::vector<std::string> toggles;
    for (const auto& [key, variable] : mBindingToggle) {
        if (IsGuiKeyPressed(key, true)) {
            toggles.push_back(variable);
        }
    }
    for (const std::string& variable : toggles) {
        ConsoleVariable* variables = ActiveConsoleVariablesRaw();
        // The value is read just before its own toggle runs, not when the keys were read. Two keys
        // bound to one variable and pressed in the same frame thus flip it twice: 0 becomes 1,
        // then 0 again. Any value other than 0 counts as on, so 5 becomes 0.
        const int32_t value = variables != nullptr ? variables->GetInteger(variable.c_str(), 0) : 0;
        Dispatch("set " + variable + " " + (value == 0 ? "1" : "0"));
    }
}

void ConsoleWindow::Dispatch(const std::string& line) {
    mCmdHint = "None";
    // -1 means that no history entry is chosen, so the next press of Up starts at the newest line,
    // the one added below.
    mHistoryIndex = -1;
    mHistory.push_back(line);
    // The argument is a std::string, which picks the overload that does not format; a percent sign
    // in the line is logged as it is.
    SendInfoMessage("> " + line);

    const std::vector<std::string> words = StringHelper::Split(line, " ");
    const auto console = CommandRegistry();
    if (!console || !console->HasCommand(words[0])) {
        SendErrorMessage("[QNZ] Command not found");
        return;
    }
    // A copy: the command may change the registry while it runs.
    const CommandEntry entry = console->GetCommand(words[0]);
    std::string output;
    const int32_t result = console->Run(line, &output);
    // A result other than 0 logs the code, then the command's output if there is any, then its
    // usage. A success logs the output alone, or a short success line if the command said nothing.
    if (result != 0) {
        SendErrorMessage("[QNZ] Command Failed with code %d", result);
        if (!output.empty()) {
            SendErrorMessage(output);
        }
        SendErrorMessage("[QNZ] Usage: " + words[0] + " " + console->BuildUsage(entry));
        return;
    }
    if (!output.empty()) {
        SendInfoMessage(output);
    } else if (line != "clear") {
        // "clear" is left out, as this line would at once be the first entry in the log it has
        // just emptied.
        SendInfoMessage(std::string("[QNZ] Command Success!"));
    }
}

void ConsoleWindow::AddLine(const std::string& channel, std::string text, spdlog::level::level_enum priority) {
    // A channel that has no entry in mLog yet is created by this access.
    mLog[channel].push_back(ConsoleLine{std::move(text), priority, "Console"});
}

void ConsoleWindow::Append(const std::string& channel, spdlog::level::level_enum priority, const char* format,
                           va_list args) {
    // Measuring consumes the list; the second pass formats from a fresh copy.
    va_list measure;
    va_copy(measure, args);
    // With no buffer, vsnprintf writes nothing and returns the length the text would have, without
    // its terminator; a negative value means the format could not be processed.
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        SPDLOG_ERROR("Error during formatting.");
        AddLine("Console", "There has been an error during formatting!", spdlog::level::err);
        return;
    }
    // One extra byte takes the NUL that vsnprintf writes, and the resize below removes it again.
    // "code %d" with 7 measures 6, is written into 7 bytes and is stored as 6 characters.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    va_list write;
    va_copy(write, args);
    std::vsnprintf(text.data(), text.size(), format, write);
    va_end(write);
    text.resize(static_cast<size_t>(length));
    AddLine(channel, std::move(text), priority);
}

void ConsoleWindow::Append(const std::string& channel, spdlog::level::level_enum priority, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Append(channel, priority, format, args);
    va_end(args);
}

// A string literal picks this overload and is treated as a format. Text that may contain a percent
// sign must be passed as a std::string instead.
void ConsoleWindow::SendInfoMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Append("Console", spdlog::level::info, format, args);
    va_end(args);
}

void ConsoleWindow::SendErrorMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Append("Console", spdlog::level::err, format, args);
    va_end(args);
}

void ConsoleWindow::SendInfoMessage(const std::string& message) {
    AddLine("Console", message, spdlog::level::info);
}

void ConsoleWindow::SendErrorMessage(const std::string& message) {
    AddLine("Console", message, spdlog::level::err);
}

void ConsoleWindow::ClearLogs(std::string channel) {
    mLog[channel].clear();
    // Tells UpdateShownLines that its indices are stale. The line count alone would not: after a
    // clear, as many new lines could have arrived as there were before. The selection is reset
    // because it consists of line indices too.
    mClears++;
    mSelectedEntries.clear();
    mSelectedId = -1;
}

void ConsoleWindow::ClearLogs() {
    for (auto& [channel, lines] : mLog) {
        lines.clear();
    }
    mClears++;
    mSelectedEntries.clear();
    mSelectedId = -1;
}

void ConsoleWindow::ClearBindings() {
    mBindings.clear();
    mBindingToggle.clear();
}

std::string ConsoleWindow::GetCurrentChannel() {
    return mCurrentChannel;
}

// Only the start of the value decides its type. "12abc" is an integer, "1.5" and "1.2.3" are
// floats, anything that begins with "#" is a colour, and "abc", "-" and an empty value are
// strings.
int ConsoleWindow::CheckVarType(const std::string& value) {
    if (!value.empty() && value[0] == '#') {
        return static_cast<int>(CVarValueType::Color);
    }
    // A number may be negative: one minus sign before its digits.
    const size_t start = value.size() > 1 && value[0] == '-' ? 1 : 0;
    // For "-12ab" the search starts at 1 and stops at 3, which leaves "12". For "-abc" it stops at
    // 1 at once, the leading part is empty and the value is a string.
    const size_t run = value.find_first_not_of("0123456789.", start);
    const std::string leading = value.substr(start, run == std::string::npos ? run : run - start);
    if (leading.empty()) {
        return static_cast<int>(CVarValueType::String);
    }
    return static_cast<int>(leading.find('.') != std::string::npos ? CVarValueType::Float : CVarValueType::Integer);
}

int ConsoleWindow::SetCommand(std::shared_ptr<Console> /*console*/, const std::vector<std::string>& args,
                              std::string* output) {
    // args[0] is the command's own name, so a variable and a value make three words. Words after
    // the third are not looked at.
    if (args.size() < 3) {
        AppendText(output, "Not enough arguments.");
        return 1;
    }
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return 1;
    }
    const std::string& name = args[1];
    const std::string& value = args[2];
    try {
        switch (static_cast<CVarValueType>(CheckVarType(value))) {
        case CVarValueType::Color: {
            const uint32_t colour = ReadColour(value.substr(1));
            // The digits are red, green, blue and alpha from the highest byte down: "#FF8000FF"
            // gives 255, 128, 0, 255. Fewer than eight digits fill the low end, so "#FF" is alpha
            // 255 with the other three at 0.
            variables->SetColor(name.c_str(), Color_RGBA8{static_cast<uint8_t>(colour >> 24),
                                                          static_cast<uint8_t>((colour >> 16) & 255),
                                                          static_cast<uint8_t>((colour >> 8) & 255),
                                                          static_cast<uint8_t>(colour & 255)});
            break;
        }
        case CVarValueType::Float:
            variables->SetFloat(name.c_str(), ReadFloat(value));
            break;
        case CVarValueType::Integer:
            variables->SetInteger(name.c_str(), ReadInteger(value));
            break;
        default:
            variables->SetString(name.c_str(), value.c_str());
            break;
        }
    } catch (const BadNumber& bad) {
        // The variable keeps its value; dispatch shows the failure and the usage.
        AppendText(output, "[QNZ] Could not read value " + value + ": " + bad.Reason);
        return 1;
    }
    // Reached only after a value was stored; a value that could not be read returns above without
    // a save.
    variables->Save();
    return 0;
}

int ConsoleWindow::GetCommand(std::shared_ptr<Console> /*console*/, const std::vector<std::string>& args,
                              std::string* output) {
    if (args.size() < 2) {
        AppendText(output, "Not enough arguments.");
        return 1;
    }
    const auto variables = ActiveConsoleVariables();
    const auto variable = variables ? variables->Get(args[1].c_str()) : nullptr;
    const char* name = args[1].c_str();
    // An unknown variable is an answer, not a failure: the result is 0, so Dispatch logs the text
    // as information and adds no usage.
    if (!variable) {
        AppendText(output, StringHelper::Sprintf("[QNZ] Could not find variable %s", name));
        return 0;
    }
    switch (variable->mType) {
    case CVarValueType::Integer:
        AppendText(output, StringHelper::Sprintf("[QNZ] Variable %s is %i", name, variable->mInteger));
        return 0;
    case CVarValueType::Float:
        AppendText(output,
                   StringHelper::Sprintf("[QNZ] Variable %s is %f", name, static_cast<double>(variable->mFloat)));
        return 0;
    case CVarValueType::String:
        AppendText(output, StringHelper::Sprintf("[QNZ] Variable %s is %s", name,
                                                 variable->mString != nullptr ? variable->mString : ""));
        return 0;
    case CVarValueType::Color: {
        // The four bytes as one little-endian number: alpha first, red last.
        const Color_RGBA8 c = variable->mColor;
        // A colour set as "#11223344" is therefore shown as 44332211.
        const uint32_t packed = (static_cast<uint32_t>(c.a) << 24) | (static_cast<uint32_t>(c.b) << 16) |
                                (static_cast<uint32_t>(c.g) << 8) | c.r;
        AppendText(output, StringHelper::Sprintf("[QNZ] Variable %s is %08X", name, packed));
        return 0;
    }
    default:
        AppendText(output,
                   "[QNZ] Loaded CVar with unsupported type: " + std::to_string(static_cast<int32_t>(variable->mType)));
        return 1;
    }
}

int ConsoleWindow::HelpCommand(std::shared_ptr<Console> console, const std::vector<std::string>& /*args*/,
                               std::string* output) {
    // The listing is all this command does, so without a string to write to it fails.
    if (output == nullptr || !console) {
        return 1;
    }
    *output += "Commands:";
    // "set" comes out as " - set: Sets a console variable." followed by an "Arguments:" line and
    // one "Info=varName Type=Text" line per argument, each level indented by two more spaces. A
    // command without arguments has its first line only.
    for (const auto& [name, entry] : console->GetCommands()) {
        *output += "\n - " + name + ": " + entry.description;
        if (entry.arguments.empty()) {
            continue;
        }
        *output += "\n   - Arguments:";
        for (const CommandArgument& argument : entry.arguments) {
            *output += "\n     - Info=" + argument.info;
            switch (argument.type) {
            case CommandArgumentType::Text:
                *output += " Type=Text";
                break;
            case CommandArgumentType::Number:
                *output += " Type=Number";
                break;
            default:
                *output += " Type=Unknown";
                break;
            }
            if (argument.optional) {
                *output += " [Optional]";
            }
        }
    }
    return 0;
}

int ConsoleWindow::ClearCommand(std::shared_ptr<Console> /*console*/, const std::vector<std::string>& /*args*/,
                                std::string* output) {
    const auto window = ActiveConsoleWindow();
    if (!window) {
        AppendText(output, "A console window is necessary for Clear");
        return 1;
    }
    // Only the channel on show is emptied; the other channels keep their lines.
    window->ClearLogs(window->GetCurrentChannel());
    return 0;
}

int ConsoleWindow::UnbindCommand(std::shared_ptr<Console> /*console*/, const std::vector<std::string>& args,
                                 std::string* output) {
    if (args.size() < 2) {
        AppendText(output, "Not enough arguments");
        return 1;
    }
    const auto window = ActiveConsoleWindow();
    if (!window) {
        AppendText(output, "A console window is necessary for Unbind");
        return 1;
    }
    const int32_t key = FindKeyByName(args[1]);
    if (key == 0) {
        return 0;
    }
    // One key can hold a command and a toggle at once, since each kind has its own map. Both are
    // removed, and a line break separates their two messages.
    bool unbound = false;
    if (const auto it = window->mBindings.find(key); it != window->mBindings.end()) {
        // The message uses the map entry, so it has to be built before the erase that destroys the
        // entry.
        AppendText(output, "Unbound '" + args[1] + " from " + it->second);
        window->mBindings.erase(it);
        unbound = true;
    }
    if (const auto it = window->mBindingToggle.find(key); it != window->mBindingToggle.end()) {
        if (unbound) {
            AppendText(output, "\n");
        }
        AppendText(output, "Unbound toggle '" + args[1] + " from " + it->second);
        window->mBindingToggle.erase(it);
        unbound = true;
    }
    if (!unbound) {
        AppendText(output, "Nothing bound to '" + args[1]);
    }
    return 0;
}

int ConsoleWindow::BindCommand(std::shared_ptr<Console> /*console*/, const std::vector<std::string>& args,
                               std::string* output) {
    if (args.size() < 3) {
        AppendText(output, "Not enough arguments");
        return 1;
    }
    const auto window = ActiveConsoleWindow();
    if (!window) {
        AppendText(output, "A console window is necessary for Bind");
        return 1;
    }
    const int32_t key = FindKeyByName(args[1]);
    if (key == 0) {
        return 0;
    }
    std::string command;
    // The words after the key are joined into one line again, each followed by a space, so that a
    // bound command can have arguments of its own.
    for (size_t i = 2; i < args.size(); i++) {
        command += args[i] + " ";
    }
    // Replaces an earlier command on this key. A toggle on the same key stays, and UpdateElement
    // then runs both, the command first.
    window->mBindings[key] = command;
    AppendText(output, "Binding '" + args[1] + " to " + command);
    return 0;
}

int ConsoleWindow::BindToggleCommand(std::shared_ptr<Console> /*console*/, const std::vector<std::string>& args,
                                     std::string* output) {
    if (args.size() < 3) {
        AppendText(output, "Missing arguments");
        return 1;
    }
    const auto window = ActiveConsoleWindow();
    if (!window) {
        AppendText(output, "A console window is necessary for BindToggle");
        return 1;
    }
    const int32_t key = FindKeyByName(args[1]);
    if (key == 0) {
        return 0;
    }
    window->mBindingToggle[key] = args[2];
    // This goes straight to the window's log and leaves the output empty, so Dispatch adds its
    // success line after it.
    window->SendInfoMessage("Binding toggle '%s' to %s", args[1].c_str(), args[2].c_str());
    return 0;
}

int ConsoleWindow::CallbackStub(ImGuiInputTextCallbackData* data) {
    // Dear ImGui calls a plain function, so DrawCommandLine passes the window along as user data,
    // and it is recovered here.
    auto* window = static_cast<ConsoleWindow*>(data->UserData);
    // This Dear ImGui reports its own key numbers; the window reacts in the
    // GUI's key space.
    int32_t key = 0;
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCompletion) {
        key = GuiKey::Tab;
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackHistory) {
        key = data->EventKey == ImGuiKey_UpArrow ? GuiKey::UpArrow : GuiKey::DownArrow;
    }
    // An edit leaves the key at 0, which leads to the default branch there and refreshes the usage
    // hint.
    window->OnCommandLineEvent(key, data);
    return 0;
}

void ConsoleWindow::OnCommandLineEvent(int32_t guiKey, ImGuiInputTextCallbackData* data) {
    const auto console = CommandRegistry();
    const std::string text(data->Buf, static_cast<size_t>(data->BufTextLen));
    switch (guiKey) {
    case GuiKey::Tab:
        mAutoComplete.clear();
        if (console) {
            for (const auto& [name, entry] : console->GetCommands()) {
                // The text may stand anywhere in the name: "bind" offers "unbind" and
                // "bind-toggle" as well as "bind". An empty command line matches all commands.
                if (name.find(text) != std::string::npos) {
                    mAutoComplete.push_back(name);
                }
            }
        }
        mOpenAutocomplete = !mAutoComplete.empty();
        mCmdHint = "None";
        return;
    case GuiKey::UpArrow:
    case GuiKey::DownArrow: {
        if (mHistory.empty()) {
            return;
        }
        const auto last = static_cast<int32_t>(mHistory.size()) - 1;
        // With three lines in the history, Up goes to 2, 1, 0 and then stays at 0. Down from there
        // goes to 1, 2 and then -1, which is past the newest line and leaves the command line
        // empty.
        if (guiKey == GuiKey::UpArrow) {
            mHistoryIndex = mHistoryIndex == -1 ? last : std::max(mHistoryIndex - 1, 0);
        } else if (mHistoryIndex != -1) {
            mHistoryIndex = mHistoryIndex >= last ? -1 : mHistoryIndex + 1;
        }
        // While the field is being edited, Dear ImGui works on its own state; these calls change
        // the text and keep its length and cursor in step.
        data->DeleteChars(0, data->BufTextLen);
        if (mHistoryIndex != -1) {
            data->InsertChars(0, mHistory[static_cast<size_t>(mHistoryIndex)].c_str());
        }
        mCmdHint = "None";
        return;
    }
    default: {
        // Any edit closes the completion list, whose candidates were matched against the older
        // text.
        mOpenAutocomplete = false;
        const std::vector<std::string> words = StringHelper::Split(text, " ");
        mCmdHint = "None";
        // The hint starts at the third character, and the first command whose name contains the
        // first word supplies it.
        if (text.size() > 2 && !words.empty() && console) {
            for (const auto& [name, entry] : console->GetCommands()) {
                if (name.find(words[0]) != std::string::npos) {
                    mCmdHint = name + " " + console->BuildUsage(entry);
                    break;
                }
            }
        }
        return;
    }
    }
}

void ConsoleWindow::DrawElement() {
    // Taken before anything else is drawn, because the completion list and the hint are placed
    // relative to the console window.
    const ImVec2 windowPos = ImGui::GetWindowPos();
    const ImVec2 windowSize = ImGui::GetWindowSize();
    if (mOpenAutocomplete) {
        DrawCompletionList(windowPos, windowSize);
    }
    if (ImGui::BeginPopupContextWindow("Context Menu", ImGuiPopupFlags_MouseButtonRight)) {
        if (ImGui::MenuItem("Copy Text")) {
            CopySelectedLine();
        }
        ImGui::EndPopup();
    }
    // Comes before the log view, since it settles the channel, the level and the text that the
    // view filters by in this frame.
    DrawToolRow();
    DrawLogView();
    // Other channels are for reading only and get no command line.
    if (mCurrentChannel == "Console") {
        DrawCommandLine(windowPos, windowSize);
    }
}

void ConsoleWindow::CopySelectedLine() {
    // No selection, or one left from a longer channel, copies nothing.
    const auto& lines = mLog[mCurrentChannel];
    // The selection is an index into all lines of the channel, not a row of the filtered view, so
    // it still names the same line after the filter changes.
    if (mSelectedId >= 0 && static_cast<size_t>(mSelectedId) < lines.size()) {
        ImGui::SetClipboardText(lines[static_cast<size_t>(mSelectedId)].Text.c_str());
    }
    mSelectedId = -1;
}

void ConsoleWindow::DrawCompletionList(const ImVec2& windowPos, const ImVec2& windowSize) {
    const auto console = CommandRegistry();
    // Three rows are shown at most: two candidates give a height of 40, ten give 60.
    const float rows = static_cast<float>(std::min<size_t>(mAutoComplete.size(), 3));
    ImVec2 size(350, 20 * rows);
    // The first size sticks; after that the list keeps the one it has.
    if (const ImGuiWindow* list = ImGui::FindWindowByName(kCompletionListName)) {
        size = list->SizeFull;
    }
    // The list lies just below the console window where the display has room
    // for it. Where it has not (a console reaching the bottom of a small game
    // window), it opens upward, ending where the command line begins, so
    // that what is typed stays in sight; either way it stays on the display,
    // where its rows can be chosen.
    const ImGuiViewport* display = ImGui::GetMainViewport();
    const ImVec2 displayEnd(display->Pos.x + display->Size.x, display->Pos.y + display->Size.y);
    size = ImVec2(std::min(size.x, display->Size.x), std::min(size.y, display->Size.y));
    ImVec2 position(windowPos.x + 8, windowPos.y + windowSize.y - 1);
    // With a display 480 high and a console at 100 that is 380 high, the list would start at 479;
    // at 60 high it would end at 539. With the command line at 350 it is put at 100 + 350 - 60 =
    // 390 instead.
    if (position.y + size.y > displayEnd.y) {
        // The command line is drawn after this list, so its place is known from an earlier frame.
        // A negative value means there is none yet, and the place is estimated from the style.
        const float commandLineY = mCommandLineY >= 0
                                       ? mCommandLineY
                                       : windowSize.y - ImGui::GetStyle().WindowPadding.y - ImGui::GetFrameHeight();
        position.y = windowPos.y + commandLineY - size.y;
    }
    // The size was limited to the display above, so both edges can be kept inside at the same
    // time.
    position.x = std::max(display->Pos.x, std::min(position.x, displayEnd.x - size.x));
    position.y = std::max(display->Pos.y, std::min(position.y, displayEnd.y - size.y));
    ImGui::SetNextWindowSize(size, ImGuiCond_Once);
    // The size is set only once, so this limit is what keeps the list within a display that has
    // become smaller since. The position, by contrast, is set on each draw and follows the console
    // window.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), display->Size);
    ImGui::SetNextWindowPos(position, ImGuiCond_None);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(3, 3));
    ImGui::Begin(kCompletionListName, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
    ImGui::BeginChild("AC_Child", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0.3f, 0.3f, 0.3f, 1.0f));
    if (ImGui::BeginTable("AC_History", 1)) {
        // A chosen row changes the candidates' owner state; draw from a copy.
        const std::vector<std::string> candidates = mAutoComplete;
        for (const std::string& name : candidates) {
            // A command may have left the registry since the candidates were collected.
            if (!console || !console->HasCommand(name)) {
                continue;
            }
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            const std::string label = name + " - " + console->GetCommand(name).description;
            if (ImGui::Selectable(label.c_str(), false)) {
                // The name stays on the line: the usage alone is not a command.
                const std::string usage = name + " " + console->BuildUsage(name);
                std::memset(mInputBuffer, 0, kConsoleBufferSize);
                // A usage that does not fit is cut at 254 bytes and still ends with a NUL.
                std::snprintf(mInputBuffer, kConsoleBufferSize, "%s", usage.c_str());
                mOpenAutocomplete = false;
                // DrawCommandLine runs later in the same frame and takes the keyboard back from
                // the list.
                mRefocusCommandLine = true;
            }
        }
        ImGui::EndTable();
    }
    if (IsGuiKeyPressed(GuiKey::Escape, false)) {
        mOpenAutocomplete = false;
    }
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::End();
}

void ConsoleWindow::DrawToolRow() {
    if (ImGui::Button("Clear")) {
        ClearLogs(mCurrentChannel);
    }
    ConsoleVariable* variables = ActiveConsoleVariablesRaw();
    const bool sinkEnabled = variables != nullptr && variables->GetInteger("gSinkEnabled", 0) != 0;
    if (sinkEnabled) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(150);
        if (ImGui::BeginCombo("##channel", mCurrentChannel.c_str())) {
            for (const std::string& channel : mLogChannels) {
                const bool isCurrent = channel == mCurrentChannel;
                if (ImGui::Selectable(channel.c_str(), isCurrent)) {
                    mCurrentChannel = channel;
                }
                if (isCurrent) {
                    ImGui::SetItemDefaultFocus();
                }
            }
            ImGui::EndCombo();
        }
    } else {
        // Without the channel list there would be no way back from another channel, so the view
        // returns to this one.
        mCurrentChannel = "Console";
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(150);
    if (mCurrentChannel == "Console") {
        // This channel offers no choice of level. Trace is the lowest, so no line is held back; a
        // level chosen for another channel is given up here.
        mLevelFilter = spdlog::level::trace;
    } else {
        const std::string preview(spdlog::level::to_string_view(mLevelFilter).data());
        if (ImGui::BeginCombo("##level", preview.c_str())) {
            for (const spdlog::level::level_enum level : mPriorityFilters) {
                const bool isCurrent = level == mLevelFilter;
                const std::string name(spdlog::level::to_string_view(level).data());
                if (ImGui::Selectable(name.c_str(), isCurrent)) {
                    mLevelFilter = level;
                }
                if (isCurrent) {
                    ImGui::SetItemDefaultFocus();
                }
            }
            ImGui::EndCombo();
        }
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    if (ImGui::InputTextWithHint("##input", "Filter", mFilterBuffer, kConsoleBufferSize, 0)) {
        mFilter = mFilterBuffer;
    }
}

// Keeps the indices of the lines that pass the filters, so that a long log is not searched on each
// frame. While nothing that affects the choice has changed, only new lines are looked at: with
// 1000 lines examined and 3 added, it checks 1000 to 1002.
void ConsoleWindow::UpdateShownLines(const std::vector<ConsoleLine>& lines) {
    // A change in any of these makes the kept indices wrong, so the work starts again from the
    // first line.
    if (mShown.Channel != mCurrentChannel || mShown.Filter != mFilter || mShown.Level != mLevelFilter ||
        mShown.Clears != mClears || mShown.Examined > lines.size()) {
        mShown.Channel = mCurrentChannel;
        mShown.Filter = mFilter;
        mShown.Level = mLevelFilter;
        mShown.Clears = mClears;
        mShown.Examined = 0;
        mShown.Indices.clear();
        mShown.Tall = 0;
    }
    for (size_t i = mShown.Examined; i < lines.size(); i++) {
        const ConsoleLine& line = lines[i];
        // The filter matches anywhere in the text and distinguishes upper from lower case. Lines
        // below the chosen level are dropped even if the text matches.
        if ((!mFilter.empty() && line.Text.find(mFilter) == std::string::npos) || line.Priority < mLevelFilter) {
            continue;
        }
        // Indices are added in rising order, which the binary search in DrawLogView relies on.
        mShown.Indices.push_back(static_cast<int32_t>(i));
        if (TakesSeveralTextLines(line.Text)) {
            mShown.Tall++;
        }
    }
    mShown.Examined = lines.size();
}

void ConsoleWindow::DrawLogView() {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float footer = style.ItemSpacing.y + ImGui::GetFrameHeightWithSpacing();
    // The negative height leaves that much free at the bottom, for the command line drawn below
    // the log.
    ImGui::BeginChild("ScrollingRegion", ImVec2(0, -footer), false, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0.3f, 0.3f, 0.3f, 1.0f));
    if (ImGui::BeginTable("History", 1)) {
        const std::vector<ConsoleLine>& lines = mLog[mCurrentChannel];
        const auto count = static_cast<int32_t>(lines.size());
        if (ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows)) {
            if (IsGuiKeyPressed(GuiKey::DownArrow, true) && mSelectedId < count - 1) {
                mSelectedId++;
            }
            if (IsGuiKeyPressed(GuiKey::UpArrow, true) && mSelectedId > 0) {
                mSelectedId--;
            }
        }
        UpdateShownLines(lines);
        const std::vector<int32_t>& shown = mShown.Indices;
        if (mShown.Tall > 0) {
            // Rows of unequal height cannot be placed without laying out
            // every row above them.
            for (const int32_t i : shown) {
                DrawLogLine(lines[static_cast<size_t>(i)], i);
            }
        } else {
            // The rows are all equally high here, so the clipper can work out which are in view
            // and only those are drawn.
            ImGuiListClipper clipper;
            clipper.Begin(static_cast<int>(shown.size()));
            if (ImGui::IsWindowAppearing()) {
                // A selected line takes the default focus as the view
                // appears, wherever it lies.
                std::vector<int32_t> selected = mSelectedEntries;
                selected.push_back(mSelectedId);
                for (const int32_t i : selected) {
                    const auto at = std::lower_bound(shown.begin(), shown.end(), i);
                    if (at != shown.end() && *at == i) {
                        const auto row = static_cast<int>(at - shown.begin());
                        // The clipper accepts such ranges only before its first Step.
                        clipper.ForceDisplayRangeByIndices(row, row + 1);
                    }
                }
            }
            while (clipper.Step()) {
                for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; row++) {
                    const int32_t i = shown[static_cast<size_t>(row)];
                    DrawLogLine(lines[static_cast<size_t>(i)], i);
                }
            }
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleColor();
    // The view follows new lines only if it is already at the bottom; a reader who has scrolled up
    // stays where they are.
    if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) {
        ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndChild();
}

void ConsoleWindow::DrawLogLine(const ConsoleLine& line, int32_t index) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    const bool selected = mSelectedId == index ||
                          std::find(mSelectedEntries.begin(), mSelectedEntries.end(), index) != mSelectedEntries.end();
    // A level beyond the last colour uses the last one.
    const size_t colour = std::min<size_t>(static_cast<size_t>(line.Priority), mPriorityColours.size() - 1);
    ImGui::PushStyleColor(ImGuiCol_Text, mPriorityColours[colour]);
    // The part from "##" on is not shown but belongs to the item's identity, so two lines with the
    // same text can be selected separately.
    const std::string label = line.Text + "##" + std::to_string(index);
    if (ImGui::Selectable(label.c_str(), selected)) {
        // Ctrl and a click on an unselected line add it to the entries gathered so far; any other
        // click empties them. A click on a selected line leaves nothing as the current selection.
        if (IsGuiKeyDown(GuiKey::LeftCtrl) && !selected) {
            mSelectedEntries.push_back(index);
        } else {
            mSelectedEntries.clear();
        }
        mSelectedId = selected ? -1 : index;
    }
    ImGui::PopStyleColor();
    if (selected) {
        ImGui::SetItemDefaultFocus();
    }
}

void ConsoleWindow::DrawCommandLine(const ImVec2& windowPos, const ImVec2& windowSize) {
    // Leaves 53 pixels on the right, where the Submit button starts 50 pixels from the edge.
    ImGui::PushItemWidth(-53);
    const float inputY = ImGui::GetCursorPosY();
    mCommandLineY = inputY;
    constexpr ImGuiInputTextFlags kFlags = ImGuiInputTextFlags_EnterReturnsTrue |
                                           ImGuiInputTextFlags_CallbackCompletion |
                                           ImGuiInputTextFlags_CallbackHistory | ImGuiInputTextFlags_CallbackEdit;
    bool refocus = false;
    if (ImGui::InputTextWithHint("##CMDInput", ">", mInputBuffer, kConsoleBufferSize, kFlags, CallbackStub, this)) {
        if (IsDispatchable(mInputBuffer)) {
            Dispatch(mInputBuffer);
        }
        std::memset(mInputBuffer, 0, kConsoleBufferSize);
        // Enter ends the editing of the field, so the focus is asked for again to let the next
        // command be typed at once.
        refocus = true;
    } else {
        refocus = mRefocusCommandLine;
    }
    // The request from the completion list counts for one frame; kept longer, it would pull the
    // focus back whenever it moved elsewhere.
    mRefocusCommandLine = false;
    ImGui::PopItemWidth();
    if (refocus) {
        // Asked for here, right after the command line: this Dear ImGui counts
        // the Submit button as a focus stop, so asking after it would give
        // the button the keyboard instead.
        ImGui::SetKeyboardFocusHere(-1);
    }

    // The focus test refers to the item drawn last, so it has to come before the Submit button.
    if (mCmdHint != "None" && ImGui::IsItemFocused()) {
        // The hint starts as far above the command line's top as that top is above the window's
        // lower edge: with a height of 400 and the line at 370, it starts at 340.
        ImGui::SetNextWindowPos(ImVec2(windowPos.x, windowPos.y + windowSize.y - 2 * (windowSize.y - inputY)));
        ImGui::SameLine();
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
        ImGui::TextUnformatted(mCmdHint.c_str());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }

    ImGui::SameLine();
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 50);
    // The button stands first in the condition so that it is drawn in any case. A click is ignored
    // in a frame that hands the focus to the command line: Enter has then been dealt with already,
    // or a completion has just been filled in.
    if (ImGui::Button("Submit") && !refocus && IsDispatchable(mInputBuffer)) {
        Dispatch(mInputBuffer);
        std::memset(mInputBuffer, 0, kConsoleBufferSize);
    }
    ImGui::SetItemDefaultFocus();
}

} // namespace Vorn
