#pragma once

#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>
#include <spdlog/common.h>

#include "vorn/Export.h"
#include "vorn/window/gui/GuiWindow.h"

namespace Vorn {

class Console;

// The GUI window "Console": lines of text sorted into channels, a command
// line that runs the active context's commands with history, completion and
// a usage hint, and key bindings that run a command line or flip an integer
// console variable when a key of the GUI's key table is pressed. It also
// gives every command registry it runs lines with the built-in commands
// "set", "get", "help", "clear", "unbind", "bind" and "bind-toggle", the first
// time it meets that registry: the first engine's and a second engine's of
// its own alike. Lines, history and bindings live in memory only. Frame
// thread only.
class QNZ_API ConsoleWindow : public GuiWindow {
public:
    // One line of a channel.
    struct ConsoleLine {
        std::string Text;
        spdlog::level::level_enum Priority = spdlog::level::info;
        // Always "Console", whichever channel holds the line; nothing reads it.
        std::string Channel = "Console";
    };

    ConsoleWindow(const std::string& visibilityConsoleVariable, const std::string& name, ImVec2 initialSize,
                  uint32_t windowFlags);
    ~ConsoleWindow() override;

    // As every GUI window: the first-use rectangle fits the display, and a
    // saved layout keeps its own rectangle.
    void Draw() override;
    void DrawElement() override;

    // Echoes the line, runs it with the active context's command registry and
    // prints the result lines; every line enters the history.
    void Dispatch(const std::string& line);
    // Formats the text and adds it to the channel, which is made on first use.
    void Append(const std::string& channel, spdlog::level::level_enum priority, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // Formatted forms: to "Console" at info and error level.
    void SendInfoMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void SendErrorMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The text as it is, never read as a format.
    void SendInfoMessage(const std::string& message);
    void SendErrorMessage(const std::string& message);
    // Empties one channel (making it when missing) or every channel, and
    // drops the selection.
    void ClearLogs(std::string channel);
    void ClearLogs();
    void ClearBindings();
    std::string GetCurrentChannel();

protected:
    // Allocates the two text buffers and gives the active registry the
    // built-in commands.
    void InitElement() override;
    // Runs the key and toggle bindings whose keys are pressed this frame.
    void UpdateElement() override;
    // The worker behind Append and the Send operations; `args` is left unread
    // by the caller afterwards.
    void Append(const std::string& channel, spdlog::level::level_enum priority, const char* format, va_list args);

private:
    friend class ConsoleWindowTestAccess;

    // The active context's command registry (null without one), given the
    // built-in commands the first time the window meets it.
    std::shared_ptr<Console> CommandRegistry();
    static void AddBuiltInCommands(Console& registry);
    void AddLine(const std::string& channel, std::string text, spdlog::level::level_enum priority);
    void DrawCompletionList(const ImVec2& windowPos, const ImVec2& windowSize);
    void DrawToolRow();
    void DrawLogView();
    void DrawLogLine(const ConsoleLine& line, int32_t index);
    // Brings the list of lines the log view shows up to date with the
    // channel, the filter and the level filter.
    void UpdateShownLines(const std::vector<ConsoleLine>& lines);
    void DrawCommandLine(const ImVec2& windowPos, const ImVec2& windowSize);
    void CopySelectedLine();
    // The command line's reactions, keyed by the GUI's key table: Tab
    // completes, the arrows walk the history, anything else is an edit.
    void OnCommandLineEvent(int32_t guiKey, ImGuiInputTextCallbackData* data);

    static int SetCommand(std::shared_ptr<Console> console, const std::vector<std::string>& args, std::string* output);
    static int GetCommand(std::shared_ptr<Console> console, const std::vector<std::string>& args, std::string* output);
    static int HelpCommand(std::shared_ptr<Console> console, const std::vector<std::string>& args, std::string* output);
    static int ClearCommand(std::shared_ptr<Console> console, const std::vector<std::string>& args,
                            std::string* output);
    static int UnbindCommand(std::shared_ptr<Console> console, const std::vector<std::string>& args,
                             std::string* output);
    static int BindCommand(std::shared_ptr<Console> console, const std::vector<std::string>& args, std::string* output);
    static int BindToggleCommand(std::shared_ptr<Console> console, const std::vector<std::string>& args,
                                 std::string* output);
    static int CallbackStub(ImGuiInputTextCallbackData* data);
    // 3 for a colour ("#..."), 1 Float, 0 Integer, 2 String: the console
    // variable type "set" gives the value.
    static int CheckVarType(const std::string& value);

    int32_t mSelectedId = -1;
    int32_t mHistoryIndex = -1;
    std::vector<int32_t> mSelectedEntries;
    std::string mFilter;
    std::string mCurrentChannel = "Console";
    bool mOpenAutocomplete = false;
    char* mInputBuffer = nullptr;
    char* mFilterBuffer = nullptr;
    std::string mCmdHint = "None";
    spdlog::level::level_enum mLevelFilter = spdlog::level::trace;
    // Keyed by the GUI's key numbers (GuiKeys.h).
    std::map<int32_t, std::string> mBindings;
    std::map<int32_t, std::string> mBindingToggle;
    std::vector<std::string> mHistory;
    std::vector<std::string> mAutoComplete;
    std::map<std::string, std::vector<ConsoleLine>> mLog;
    std::vector<std::string> mLogChannels = {"Console", "Logs"};
    std::vector<spdlog::level::level_enum> mPriorityFilters = {
        spdlog::level::off,  spdlog::level::critical, spdlog::level::err,  spdlog::level::warn,
        spdlog::level::info, spdlog::level::debug,    spdlog::level::trace};
    std::vector<ImVec4> mPriorityColours = {ImVec4(0.8f, 0.8f, 0.8f, 1.0f),    ImVec4(0.9f, 0.9f, 0.9f, 1.0f),
                                            ImVec4(1.0f, 1.0f, 1.0f, 1.0f),    ImVec4(1.0f, 0.875f, 0.125f, 1.0f),
                                            ImVec4(0.65f, 0.18f, 0.25f, 1.0f), ImVec4(0.95f, 0.11f, 0.25f, 1.0f),
                                            ImVec4(0.0f, 0.0f, 0.0f, 0.0f)};
    // Where the command line began in the window at its last drawing; -1
    // before the first.
    float mCommandLineY = -1;
    // A completion row was chosen: the command line takes the focus back.
    bool mRefocusCommandLine = false;
    // The registries given the built-in commands; an ended one's entry is
    // dropped when the next registry is met.
    std::vector<std::weak_ptr<Console>> mFilledRegistries;

    // The lines of the current channel that pass the filters, by index into
    // the channel, kept between frames: lines are only ever appended or
    // cleared, so a frame examines only the lines that arrived since the last
    // one, and the view draws only the rows in sight.
    struct ShownLines {
        std::string Channel;
        std::string Filter;
        spdlog::level::level_enum Level = spdlog::level::trace;
        uint64_t Clears = 0;
        // Lines of the channel examined so far.
        size_t Examined = 0;
        std::vector<int32_t> Indices;
        // Shown lines whose text takes more than one text line.
        size_t Tall = 0;
    };
    ShownLines mShown;
    // Counts the clears, which invalidate mShown.
    uint64_t mClears = 0;
};

} // namespace Vorn
