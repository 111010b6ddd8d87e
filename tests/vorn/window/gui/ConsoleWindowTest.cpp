// The console window on headless GUI frames: the built-in commands' texts,
// the settings file "set" writes, bindings fired by key presses, and the
// command line's history, completion and hint driven by typed keys.

#include "ConsoleFixture.h"

#include <algorithm>

#include "support/Command.h"
#include "support/LogCapture.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/utils/StringHelper.h"
#include "vorn/window/gui/GuiKeys.h"

namespace {

using Lines = std::vector<std::string>;

class ConsoleWindowTest : public ConsoleFixture {
protected:
    // Runs the lines, empties the channel, runs `line` and gives what it printed.
    Lines Run(const Lines& before, const std::string& line) {
        for (const std::string& setup : before) {
            mConsole->Dispatch(setup);
        }
        // Clearing after the setup lines drops their echoes and results, so what remains comes
        // from `line`, normally beginning with its "> " echo.
        mConsole->ClearLogs();
        mConsole->Dispatch(line);
        return Texts();
    }

    // The settings file read by Python's own JSON parser: each variable's
    // value as Python prints it, "absent" when there is none.
    std::string StoredValues(const Lines& names) {
        // The empty default lets a file with no CVars section report its names as absent instead
        // of failing the script.
        std::string script = "import json\n"
                             "v = json.load(open('console.json')).get('CVars', {})\n";
        for (const std::string& name : names) {
            // repr keeps the stored type visible: the number 42 prints as 42, the text "42" as
            // '42'. The name is pasted between single quotes in the script, so it must not contain
            // a quote or a backslash.
            script += "print(repr(v.get('" + name + "', 'absent')))\n";
        }
        return RunPython(script);
    }
};

// Printed is the whole channel after Line has run, in order. The output of the Before lines is not
// compared.
struct CommandRow {
    Lines Before;
    std::string Line;
    Lines Printed;
};

TEST_F(ConsoleWindowTest, CommandTexts) {
    const std::string setUsage = "[QNZ] Usage: set <varName> <varValue> ";
    // Numbers are read from the front of the text: "12abc" gives 12, "1.2.3" gives 1.2. Colours
    // print as A, B, G, R, so #11223344 shows 44332211; the short #FFF counts as 00000FFF, which
    // is B 0F and A FF, and shows FF0F0000. Two spaces before a value make the value an empty
    // string. A successful command with output text prints that text in place of the success line,
    // but bind-toggle prints both.
    const CommandRow rows[] = {
        {{"set gFoo 42"}, "get gFoo", {"> get gFoo", "[QNZ] Variable gFoo is 42"}},
        {{"set gFoo -1"}, "get gFoo", {"> get gFoo", "[QNZ] Variable gFoo is -1"}},
        {{"set gFoo -0.5"}, "get gFoo", {"> get gFoo", "[QNZ] Variable gFoo is -0.500000"}},
        {{"set gFoo 12abc"}, "get gFoo", {"> get gFoo", "[QNZ] Variable gFoo is 12"}},
        {{"set gFoo .5"}, "get gFoo", {"> get gFoo", "[QNZ] Variable gFoo is 0.500000"}},
        {{"set gFoo 1.2.3"}, "get gFoo", {"> get gFoo", "[QNZ] Variable gFoo is 1.200000"}},
        {{"set gCol #11223344"}, "get gCol", {"> get gCol", "[QNZ] Variable gCol is 44332211"}},
        {{"set gCol #FFF"}, "get gCol", {"> get gCol", "[QNZ] Variable gCol is FF0F0000"}},
        {{"set gFoo  5"}, "get gFoo", {"> get gFoo", "[QNZ] Variable gFoo is "}},
        {{}, "set gFoo 42", {"> set gFoo 42", "[QNZ] Command Success!"}},
        {{}, "set gFoo", {"> set gFoo", "[QNZ] Command Failed with code 1", "Not enough arguments.", setUsage}},
        {{},
         "get",
         {"> get", "[QNZ] Command Failed with code 1", "Not enough arguments.", "[QNZ] Usage: get <varName> "}},
        {{}, "get gMissing", {"> get gMissing", "[QNZ] Could not find variable gMissing"}},
        // Numbers that cannot be read fail the command instead of escaping it.
        {{},
         "set gBig 99999999999",
         {"> set gBig 99999999999", "[QNZ] Command Failed with code 1",
          "[QNZ] Could not read value 99999999999: out of range", setUsage}},
        {{},
         "set gDot .",
         {"> set gDot .", "[QNZ] Command Failed with code 1", "[QNZ] Could not read value .: not a number", setUsage}},
        {{},
         "set gHash #",
         {"> set gHash #", "[QNZ] Command Failed with code 1", "[QNZ] Could not read value #: not a number", setUsage}},
        {{},
         "set gHex #112233445",
         {"> set gHex #112233445", "[QNZ] Command Failed with code 1",
          "[QNZ] Could not read value #112233445: out of range", setUsage}},
        {{}, "nope%s%d", {"> nope%s%d", "[QNZ] Command not found"}},
        {{}, "", {"> ", "[QNZ] Command not found"}},
        {{}, "Set gFoo 1", {"> Set gFoo 1", "[QNZ] Command not found"}},
        {{}, "bind f5 set gFoo 1", {"> bind f5 set gFoo 1", "Binding 'f5 to set gFoo 1 "}},
        {{}, "bind-toggle F6 gFoo", {"> bind-toggle F6 gFoo", "Binding toggle 'F6' to gFoo", "[QNZ] Command Success!"}},
        {{}, "bind nokey set gFoo 1", {"> bind nokey set gFoo 1", "[QNZ] Command Success!"}},
        {{}, "unbind nokey", {"> unbind nokey", "[QNZ] Command Success!"}},
        {{}, "unbind F7", {"> unbind F7", "Nothing bound to 'F7"}},
        {{"bind F5 get gFoo", "bind-toggle f5 gFoo"},
         "unbind F5",
         {"> unbind F5", "Unbound 'F5 from get gFoo \nUnbound toggle 'F5 from gFoo"}},
        {{},
         "bind F5",
         {"> bind F5", "[QNZ] Command Failed with code 1", "Not enough arguments", "[QNZ] Usage: bind <key> <cmd> "}},
        {{},
         "bind-toggle F5",
         {"> bind-toggle F5", "[QNZ] Command Failed with code 1", "Missing arguments",
          "[QNZ] Usage: bind-toggle <key> <cmd> "}},
        {{},
         "unbind",
         {"> unbind", "[QNZ] Command Failed with code 1", "Not enough arguments", "[QNZ] Usage: unbind <key> "}},
        {{}, "clear", {}},
        {{}, "clear ", {"[QNZ] Command Success!"}},
    };
    for (const CommandRow& row : rows) {
        SCOPED_TRACE("line: \"" + row.Line + "\"");
        // Bindings left by one row would change what a later unbind row prints. Variables do carry
        // over between rows, so a row that reads gFoo or gCol sets it first, and gMissing must
        // stay unset in the whole table.
        mConsole->ClearBindings();
        EXPECT_EQ(Run(row.Before, row.Line), row.Printed);
    }
}

TEST_F(ConsoleWindowTest, SetWritesTheSettingsFileWithTheValueType) {
    for (const char* line :
         {"set gInt 42", "set gNegative -5", "set gNegativeFloat -0.5", "set gMinus -", "set gStr -x1",
          "set gTrail 12abc", "set gFloat .5", "set gEmpty  x", "set gBig 99999999999", "set gCol #11223344"}) {
        mConsole->Dispatch(line);
    }
    // The type follows the text: "12abc" is stored as the integer 12, ".5" as a float, while "-"
    // and "-x1" have no digit after the minus and stay strings. gBig is out of range, so its
    // command fails and nothing is stored. #11223344 becomes R 17 (0x11), G 34, B 51 and A 68.
    // Python prints the keys in file order, so the check depends on that order as well.
    EXPECT_EQ(StoredValues({"gInt", "gNegative", "gNegativeFloat", "gMinus", "gStr", "gTrail", "gFloat", "gEmpty",
                            "gBig", "gCol"}),
              "42\n-5\n-0.5\n'-'\n'-x1'\n12\n0.5\n''\n'absent'\n{'A': 68, 'B': 51, 'G': 34, 'R': 17, 'Type': "
              "'RGBA'}\n");
}

TEST_F(ConsoleWindowTest, HelpListsTheBuiltInCommands) {
    const std::string expected = "Commands:\n"
                                 " - bind: Binds key to commands\n"
                                 "   - Arguments:\n"
                                 "     - Info=key Type=Text\n"
                                 "     - Info=cmd Type=Text\n"
                                 " - bind-toggle: Bind key as a bool toggle\n"
                                 "   - Arguments:\n"
                                 "     - Info=key Type=Text\n"
                                 "     - Info=cmd Type=Text\n"
                                 " - clear: Clear the console history\n"
                                 " - get: Gets a console variable\n"
                                 "   - Arguments:\n"
                                 "     - Info=varName Type=Text\n"
                                 " - help: Shows all the commands\n"
                                 " - set: Sets a console variable.\n"
                                 "   - Arguments:\n"
                                 "     - Info=varName Type=Text\n"
                                 "     - Info=varValue Type=Text\n"
                                 " - unbind: Unbinds a key\n"
                                 "   - Arguments:\n"
                                 "     - Info=key Type=Text";
    // The whole list is a single log line with line breaks inside it, after the echo. Commands
    // come sorted by name, so adding a built-in or changing its description or arguments changes
    // this text.
    EXPECT_EQ(Run({}, "help"), (Lines{"> help", expected}));
    // The handler is called directly with a null output pointer. It has to report failure with 1
    // instead of writing through the pointer.
    EXPECT_EQ(mContext->GetConsole()->GetCommand("help").handler(mContext->GetConsole(), {"help"}, nullptr), 1)
        << "help without an output string";
}

TEST_F(ConsoleWindowTest, PercentSignsReachTheChannelUnchanged) {
    mConsole->SendInfoMessage(std::string("100%s done"));
    mConsole->SendErrorMessage(std::string("%d%%"));
    // This overload does expand its format, but an argument is not scanned again: the percent sign
    // in "50%" arrives as it is.
    mConsole->SendInfoMessage("%s and %d", "50%", 7);
    // This line goes to the Logs channel, so it must be missing from the Console texts compared
    // next.
    mConsole->Append("Logs", spdlog::level::warn, "%s", "engine");
    EXPECT_EQ(Texts(), (Lines{"100%s done", "%d%%", "50% and 7"}));
    const auto& logs = Access::Lines(*mConsole, "Logs");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].Text, "engine");
    EXPECT_EQ(logs[0].Priority, spdlog::level::warn);
    EXPECT_EQ(logs[0].Channel, "Console") << "every line names the Console channel";
}

TEST_F(ConsoleWindowTest, BindingsFireOnKeyPresses) {
    mConsole->Dispatch("bind f5 set gFoo 1");
    mConsole->Dispatch("bind-toggle F6 gToggle");
    mConsole->ClearLogs();
    auto* variables = mContext->GetRawConsoleVariables();

    // Key holds the key for one frame and releases it in the next, so one call is one press and
    // the bound command runs once.
    Key(SDL_SCANCODE_F5);
    EXPECT_EQ(variables->GetInteger("gFoo", 0), 1);
    // bind joins its words with a blank after each one, which is why the dispatched line ends in a
    // space.
    EXPECT_EQ(Texts(), (Lines{"> set gFoo 1 ", "[QNZ] Command Success!"}));
    EXPECT_EQ(Access::History(*mConsole).back(), "set gFoo 1 ");

    // The toggle writes the opposite of the current value: missing goes to 1, 1 goes to 0, and the
    // string set below reads as 0 and so becomes 1 again.
    Key(SDL_SCANCODE_F6);
    EXPECT_EQ(variables->GetInteger("gToggle", -1), 1) << "a missing variable counts as 0";
    Key(SDL_SCANCODE_F6);
    EXPECT_EQ(variables->GetInteger("gToggle", -1), 0);
    variables->SetString("gToggle", "text");
    Key(SDL_SCANCODE_F6);
    EXPECT_EQ(variables->GetInteger("gToggle", -1), 1) << "a String counts as 0";

    // A held key repeats at Dear ImGui's rate: 0.25 s, then every 0.05 s.
    mConsole->ClearLogs();
    Frame([](ImGuiIO& io) { io.KeysDown[SDL_SCANCODE_F5] = true; });
    // With the press itself the key is down for 60 frames of 1/60 s. That gives one run at the
    // press and about 15 repeats between 0.25 s and 0.98 s, some 16 in total; the bounds leave
    // room for rounding in the frame times.
    Frames(59);
    Frame([](ImGuiIO& io) { io.KeysDown[SDL_SCANCODE_F5] = false; });
    const Lines texts = Texts();
    const auto runs = std::count(texts.begin(), texts.end(), "> set gFoo 1 ");
    EXPECT_GE(runs, 10) << "one second held";
    EXPECT_LE(runs, 20);

    // Keys not bound, and F5 after unbind, run nothing.
    mConsole->Dispatch("unbind F5");
    mConsole->ClearLogs();
    Key(SDL_SCANCODE_F5);
    Key(SDL_SCANCODE_F7);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ConsoleWindowTest, BindingsMayUnbindThemselvesWhileTheyRun) {
    // The handler empties the bindings while the window is still going through the keys of the
    // frame. The window therefore cannot hold on to a map entry across the call that runs its
    // command.
    mContext->GetConsole()->AddCommand("wipe",
                                       {[this](std::shared_ptr<Vorn::Console>, std::vector<std::string>, std::string*) {
                                            mConsole->ClearBindings();
                                            return 0;
                                        },
                                        "Forgets every binding",
                                        {}});
    mConsole->Dispatch("bind F8 unbind F8");
    mConsole->Dispatch("bind F9 wipe");
    mConsole->Dispatch("bind F10 set gAfter 1");
    mConsole->Dispatch("bind-toggle F10 gToggle");
    mConsole->ClearLogs();

    Key(SDL_SCANCODE_F8);
    // The message still quotes the full command, although the entry it was stored in is the one
    // being removed.
    EXPECT_EQ(Texts(), (Lines{"> unbind F8 ", "Unbound 'F8 from unbind F8 "}));
    // Bindings are keyed by GuiKey codes, not SDL scancodes. The function keys are consecutive, so
    // F1 + 7 is F8.
    EXPECT_FALSE(Access::Bindings(*mConsole).contains(Vorn::GuiKey::F1 + 7));

    // Both keys in one frame: the wipe runs first and the other binding of
    // that frame still runs once.
    mConsole->ClearLogs();
    Frame([](ImGuiIO& io) { io.KeysDown[SDL_SCANCODE_F9] = io.KeysDown[SDL_SCANCODE_F10] = true; });
    Frame([](ImGuiIO& io) { io.KeysDown[SDL_SCANCODE_F9] = io.KeysDown[SDL_SCANCODE_F10] = false; });
    // F9 comes before F10, so the wipe has already emptied the bindings when the F10 command runs.
    // Both commands must have been settled before the first of them was dispatched.
    EXPECT_EQ(Texts(), (Lines{"> wipe ", "[QNZ] Command Success!", "> set gAfter 1 ", "[QNZ] Command Success!"}));
    EXPECT_TRUE(Access::Bindings(*mConsole).empty());
    EXPECT_TRUE(Access::Toggles(*mConsole).empty()) << "the toggle read after the wipe is gone";
}

TEST_F(ConsoleWindowTest, EnterRunsTheTypedLineAndSkipsBlankOnes) {
    FocusCommandLine();
    Type("set gTyped 7");
    Key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(mContext->GetRawConsoleVariables()->GetInteger("gTyped", 0), 7);
    EXPECT_EQ(Access::Input(*mConsole), "") << "the line is cleared";
    // The command line keeps the keyboard: the next line needs no click.
    Frames(2);
    // The widget's id is derived from the console window and its label, so renaming "##CMDInput"
    // breaks this check and the fixture's FocusCommandLine.
    EXPECT_EQ(GImGui->ActiveId, ConsoleImGuiWindow()->GetID("##CMDInput"));
    Type("get gTyped");
    Key(SDL_SCANCODE_RETURN);
    ASSERT_FALSE(Texts().empty());
    EXPECT_EQ(Texts().back(), "[QNZ] Variable gTyped is 7");

    // The size is taken after two lines that did run. The next line would be a valid command but
    // for its leading blank; it must leave the history as it is and still be cleared from the
    // input.
    const size_t historySize = Access::History(*mConsole).size();
    Frames(2);
    Type(" get gTyped");
    Key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(Access::History(*mConsole).size(), historySize) << "a leading blank dispatches nothing";
    EXPECT_EQ(Access::Input(*mConsole), "");
}

TEST_F(ConsoleWindowTest, ArrowKeysWalkTheHistory) {
    FocusCommandLine();
    // Neither "a" nor "b" is a command. Lines that fail to run are recorded in the history too.
    for (const char* line : {"a", "b"}) {
        Type(line);
        Key(SDL_SCANCODE_RETURN);
        Frames(2);
    }
    // The walk begins on the empty line after the newest entry. Up stops at the oldest entry, so
    // the third press still shows "a"; Down past the newest gives the empty line again and stays
    // there.
    const std::pair<SDL_Scancode, const char*> steps[] = {
        {SDL_SCANCODE_UP, "b"},   {SDL_SCANCODE_UP, "a"},  {SDL_SCANCODE_UP, "a"},
        {SDL_SCANCODE_DOWN, "b"}, {SDL_SCANCODE_DOWN, ""}, {SDL_SCANCODE_DOWN, ""},
    };
    int step = 0;
    for (const auto& [key, shown] : steps) {
        SCOPED_TRACE("step " + std::to_string(step++));
        Key(key);
        EXPECT_EQ(Access::Input(*mConsole), shown);
    }
}

TEST_F(ConsoleWindowTest, TypingShowsTheHintAndTabCompletes) {
    FocusCommandLine();
    // "et" gets no hint although get and set contain it. "ind" matches inside a name, and of bind,
    // bind-toggle and unbind the first in sorted order supplies the hint.
    const std::pair<const char*, const char*> hints[] = {
        {"et", "None"},
        {"set", "set <varName> <varValue> "},
        {"ind", "bind <key> <cmd> "},
        {"help", "help "},
    };
    for (const auto& [typed, hint] : hints) {
        SCOPED_TRACE(typed);
        // Type adds to what is on the line, so without erasing, "set" would follow the earlier
        // "et" as "etset".
        EraseLine();
        Type(typed);
        EXPECT_EQ(Access::Hint(*mConsole), hint);
    }

    EraseLine();
    Type("ind");
    Key(SDL_SCANCODE_TAB);
    // Tab collects the names that contain the text at any position, in sorted order, so unbind is
    // listed as well as the two names starting with b.
    EXPECT_EQ(Access::Candidates(*mConsole), (Lines{"bind", "bind-toggle", "unbind"}));
    EXPECT_TRUE(Access::CompletionOpen(*mConsole));
    EXPECT_EQ(Access::Hint(*mConsole), "None");
    ImGuiWindow* list = ImGui::FindWindowByName("##WndAutocomplete");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->Active);
    EXPECT_EQ(list->Size.x, 350.0f);
    EXPECT_EQ(list->Size.y, 60.0f);
    ImGuiWindow* console = ConsoleImGuiWindow();
    EXPECT_EQ(list->Pos.x, console->Pos.x + 8);
    // The list hangs under the console and overlaps its lower edge by one pixel. This holds for
    // the default 1024 x 768 display; at the smaller sizes tested further down it opens upward.
    EXPECT_EQ(list->Pos.y, console->Pos.y + console->Size.y - 1);
    // The list takes the focus as it appears; back in the command line an
    // edit closes it.
    FocusCommandLine();
    Type("x");
    EXPECT_FALSE(Access::CompletionOpen(*mConsole)) << "an edit closes the list";

    // Choosing a row fills the line with the command's usage.
    EraseLine();
    // Of the built-in names only set contains "se", so the first row clicked below is sure to be
    // that command. Two letters are enough for Tab, even though "et" gave no hint above.
    Type("se");
    Key(SDL_SCANCODE_TAB);
    Frame();
    ASSERT_EQ(Access::Candidates(*mConsole), (Lines{"set"}));
    ASSERT_TRUE(ClickFirstCompletionRow());
    EXPECT_FALSE(Access::CompletionOpen(*mConsole));
    EXPECT_EQ(Access::Input(*mConsole), "set <varName> <varValue> ") << "the name stays on the line";
    EXPECT_EQ(GImGui->ActiveId, console->GetID("##CMDInput")) << "the command line has the keyboard again";

    EraseLine();
    Key(SDL_SCANCODE_TAB);
    // The seven are bind, bind-toggle, clear, get, help, set and unbind. A new built-in has to be
    // counted here and added to the help text above.
    EXPECT_EQ(Access::Candidates(*mConsole).size(), 7u) << "an empty line matches every command";
    EXPECT_TRUE(Access::CompletionOpen(*mConsole));
    Key(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(Access::CompletionOpen(*mConsole));
}

// A second engine's context has a registry of its own. The window gives it
// the built-ins the first time it runs a line with it, and they act on that
// engine's variables; the first engine's registry keeps its own. An engine's
// own command of a built-in's name stays, and the registry warns about the
// name, whichever came first.
TEST_F(ConsoleWindowTest, EveryRegistryTheWindowRunsLinesWithGetsTheBuiltIns) {
    // The text is captured by value, so the handler stays usable after this helper has returned.
    // It returns 0 and supplies output, so the window prints the text without a success line.
    const auto ownHelp = [](const std::string& text) {
        return Vorn::CommandEntry{
            [text](std::shared_ptr<Vorn::Console>, std::vector<std::string>, std::string* output) {
                *output = text;
                return 0;
            },
            "The engine's own help",
            {}};
    };
    const std::string warning = "[warning] Attempting to add command help that already exists";
    Vorn::Context* kelv = mContext;
    // No SetActiveInstance call for dorr follows, yet the lines run below reach its registry:
    // setting it up makes it the active context. That is why kelv has to be made active again
    // later.
    Vorn::Context* dorr = Vorn::Context::CreateSharedInstance("dorr", "d", "dorr.json", kelv);
    ASSERT_TRUE(dorr->InitConfiguration() && dorr->InitConsoleVariables() && dorr->InitConsole());
    // Added before the window has run a line with this registry, so here the built-in help is the
    // one that arrives second.
    dorr->GetConsole()->AddCommand("help", ownHelp("dorr's help"));
    {
        LogCapture log(spdlog::level::warn);
        EXPECT_EQ(Run({"set gDorr 7"}, "get gDorr"), (Lines{"> get gDorr", "[QNZ] Variable gDorr is 7"}));
        EXPECT_EQ(Run({}, "help"), (Lines{"> help", "dorr's help"}));
        Frames(2);
        // Three lines and two frames have gone by with a single warning, for help. Adding the
        // built-ins again on a later line would have logged more.
        ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
        EXPECT_NE(log.Lines()[0].find(warning), std::string::npos) << log.Lines()[0];
    }

    Vorn::Context::SetActiveInstance(kelv);
    LogCapture log(spdlog::level::warn);
    // gDorr was set while dorr was active, so kelv's own variables do not have it.
    EXPECT_EQ(Run({}, "get gDorr"), (Lines{"> get gDorr", "[QNZ] Could not find variable gDorr"}));
    const Lines help = Run({}, "help");
    ASSERT_EQ(help.size(), 2u);
    EXPECT_EQ(help[1].rfind("Commands:\n - bind: ", 0), 0u) << help[1];
    EXPECT_EQ(log.Text(), "") << "a registry is filled once";
    // This is the opposite order, with the built-in already registered. Only the warning is
    // checked here, not which of the two handlers then runs.
    kelv->GetConsole()->AddCommand("help", ownHelp("kelv's help"));
    ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_NE(log.Lines()[0].find(warning), std::string::npos) << log.Lines()[0];
}

// Keys typed into the command line are text: the control deck hands none of
// them to the game while the line has the keyboard.
TEST_F(ConsoleWindowTest, TypingInTheCommandLineKeepsKeysFromTheGame) {
    const auto deck = std::make_shared<QNZ::ControlDeck>();
    ASSERT_TRUE(mContext->InitControlDeck(deck));
    // A frame runs with the deck in place before the first check, so the answer reflects a GUI in
    // which no widget is active.
    Frame();
    EXPECT_FALSE(deck->KeyboardGameInputBlocked()) << "nothing has the keyboard yet";
    FocusCommandLine();
    Type("t");
    // Type sends a character and sets no KeysDown entry, so the block seen here does not depend on
    // a key being held.
    EXPECT_TRUE(deck->KeyboardGameInputBlocked());
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
}

TEST_F(ConsoleWindowTest, CopyTextCopiesOnlyALineThatExists) {
    mConsole->SendInfoMessage(std::string("first"));
    mConsole->SendInfoMessage(std::string("second"));
    // A known clipboard text makes a copy from an invalid selection visible. The two invalid rows
    // run first, before the valid one replaces this text.
    ImGui::SetClipboardText("untouched");
    ImGuiWindow* console = ConsoleImGuiWindow();
    // Left of the log view: the console window's own area, not its child's.
    const ImVec2 inside(console->Pos.x + 4, console->Pos.y + 200);
    // A right click opens the menu, whose window is then read from the top of Dear ImGui's popup
    // stack, and the second click lands on its first item. A failed ASSERT leaves just this
    // lambda; the checks after copy() still run.
    auto copy = [&] {
        Click(inside, 1);
        const ImGuiWindow* menu = GImGui->OpenPopupStack.empty() ? nullptr : GImGui->OpenPopupStack.back().Window;
        ASSERT_NE(menu, nullptr) << "a right click opens the context menu";
        Click(ImVec2(menu->DC.CursorStartPos.x + 10, menu->DC.CursorStartPos.y + ImGui::GetFontSize() * 0.5f));
    };
    // With two lines logged the valid indexes are 0 and 1: -1 means no selection and 5 lies past
    // the end. The selection is dropped in each case, whether or not something was copied.
    const std::pair<int32_t, const char*> rows[] = {{-1, "untouched"}, {5, "untouched"}, {1, "second"}};
    for (const auto& [selected, clipboard] : rows) {
        SCOPED_TRACE("selected line " + std::to_string(selected));
        Access::Selected(*mConsole) = selected;
        copy();
        EXPECT_STREQ(ImGui::GetClipboardText(), clipboard);
        EXPECT_EQ(Access::Selected(*mConsole), -1);
    }
}

// The log view of a channel far longer than the view. Which line a row holds
// is read by clicking the row, which selects the line under it.
class ConsoleLogViewTest : public ConsoleWindowTest {
protected:
    // A table row is one line of text plus the cell padding above and below it. This holds for
    // lines without a break; a taller line needs its extra text lines added.
    static float RowHeight() { return ImGui::GetTextLineHeight() + 2 * ImGui::GetStyle().CellPadding.y; }

    // The line under a point `y` pixels below the view's top (above its
    // bottom when negative); -1 for none.
    int32_t LineAt(float y) {
        const ImGuiWindow* log = LogImGuiWindow();
        if (log == nullptr) {
            ADD_FAILURE() << "no log view";
            return -2;
        }
        // The selection is cleared before the click so that a click on empty space reads as -1
        // rather than as an older choice, and cleared again afterwards so the probe leaves nothing
        // selected.
        Access::Selected(*mConsole) = -1;
        Click(ImVec2(log->InnerRect.Min.x + 20, y >= 0 ? log->InnerRect.Min.y + y : log->InnerRect.Max.y + y));
        const int32_t line = Access::Selected(*mConsole);
        Access::Selected(*mConsole) = -1;
        return line;
    }
    // The half row aims at the middle of a row: row 3 is probed 3.5 row heights below the top.
    // That matches whole rows when the scroll position is a multiple of the row height.
    int32_t LineInRow(int row) { return LineAt((static_cast<float>(row) + 0.5f) * RowHeight()); }
    int32_t LineInRowFromBottom(int row) { return LineAt(-(static_cast<float>(row) + 0.5f) * RowHeight()); }

    // Dear ImGui applies a requested scroll position when the window next begins, hence the frame,
    // and limits it to the scrollable range, so a huge value means the bottom.
    void ScrollLogTo(float y) {
        ImGui::SetScrollY(LogImGuiWindow(), y);
        Frame();
    }
    float ScrollY() { return LogImGuiWindow()->Scroll.y; }
};

struct LogViewRow {
    const char* Name;
    const char* Channel;
    std::string Filter;
    spdlog::level::level_enum Level;
};

TEST_F(ConsoleLogViewTest, RowsHoldTheLinesThatPassTheFilters) {
    constexpr int kLines = 3000;
    mConsole->ClearLogs();
    // Without this setting the window returns to the Console channel on the next frame, and the
    // two Logs rows below would be reading the wrong lines.
    mContext->GetRawConsoleVariables()->SetInteger("gSinkEnabled", 1);
    for (const char* channel : {"Console", "Logs"}) {
        for (int i = 0; i < kLines; i++) {
            mConsole->Append(channel, i % 3 == 0 ? spdlog::level::warn : spdlog::level::info, "line %d", i);
        }
    }
    const LogViewRow rows[] = {
        {"every line", "Console", "", spdlog::level::trace},
        {"a text filter", "Console", "7", spdlog::level::trace},
        {"a level filter", "Logs", "", spdlog::level::warn},
        {"both filters", "Logs", "1", spdlog::level::warn},
    };
    for (const LogViewRow& row : rows) {
        SCOPED_TRACE(row.Name);
        Access::Channel(*mConsole) = row.Channel;
        Access::Filter(*mConsole) = row.Filter;
        Access::LevelFilter(*mConsole) = row.Level;
        // The expected lines are worked out apart from the window, as indexes into the whole
        // channel, since that is what a click selects. Multiples of 3 were logged as warnings: for
        // the filter "1" at warn level the list begins 12, 15, 18, 21. An empty filter is found in
        // every number, and levels up to info let the other lines through.
        std::vector<int32_t> shown;
        for (int i = 0; i < kLines; i++) {
            if (std::to_string(i).find(row.Filter) != std::string::npos &&
                (i % 3 == 0 || row.Level <= spdlog::level::info)) {
                shown.push_back(i);
            }
        }
        // Enough lines must pass for the middle to be a real scroll position, with further rows
        // below it to probe.
        ASSERT_GT(shown.size(), 100u);
        Frames(2);
        EXPECT_EQ(LineInRowFromBottom(0), shown.back()) << "the view starts at the bottom";
        EXPECT_EQ(LineInRowFromBottom(1), shown[shown.size() - 2]);
        const size_t middle = shown.size() / 2;
        ScrollLogTo(static_cast<float>(middle) * RowHeight());
        EXPECT_EQ(LineInRow(0), shown[middle]);
        EXPECT_EQ(LineInRow(3), shown[middle + 3]);
        ScrollLogTo(0);
        EXPECT_EQ(LineInRow(0), shown[0]);
        EXPECT_EQ(LineInRow(1), shown[1]);
        // Back to the bottom for the next row.
        ScrollLogTo(1e9f);
    }
}

TEST_F(ConsoleLogViewTest, ATallLineTakesItsOwnHeight) {
    constexpr int kLines = 3000;
    constexpr int kTall = 1500;
    mConsole->ClearLogs();
    for (int i = 0; i < kLines; i++) {
        // One line in the middle holds a line break, so its row is one text line taller than the
        // others and a plain row count no longer gives the position of what follows.
        mConsole->SendInfoMessage(i == kTall ? std::string("first\nsecond") : "line " + std::to_string(i));
    }
    Frames(2);
    EXPECT_EQ(LineInRowFromBottom(0), kLines - 1);
    ScrollLogTo(kTall * RowHeight());
    EXPECT_EQ(LineInRow(0), kTall);
    // Its second text line sits where a row of its own would start.
    EXPECT_EQ(LineAt(RowHeight() + 2), kTall);
    // The tall row ends one row height plus one text line below the top. Half a row further down
    // is the middle of the next line's row.
    EXPECT_EQ(LineAt(RowHeight() + ImGui::GetTextLineHeight() + RowHeight() * 0.5f), kTall + 1);
    // Every row below it sits one text line lower than a count of rows says.
    ScrollLogTo(static_cast<float>(kTall + 100) * RowHeight() + ImGui::GetTextLineHeight());
    EXPECT_EQ(LineInRow(0), kTall + 100);
    EXPECT_EQ(LineInRow(1), kTall + 101);
}

TEST_F(ConsoleLogViewTest, TheViewFollowsNewLinesOnlyFromTheBottom) {
    mConsole->ClearLogs();
    for (int i = 0; i < 1000; i++) {
        mConsole->SendInfoMessage("line " + std::to_string(i));
    }
    Frames(2);
    for (int i = 1000; i < 1050; i++) {
        mConsole->SendInfoMessage("line " + std::to_string(i));
    }
    Frame();
    EXPECT_EQ(LineInRowFromBottom(0), 1049) << "at the bottom, the view follows";

    ScrollLogTo(0);
    // These lines arrive while the view is at the top. The offset must stay 0 although the content
    // below has grown.
    for (int i = 1050; i < 1100; i++) {
        mConsole->SendInfoMessage("line " + std::to_string(i));
    }
    Frames(2);
    EXPECT_EQ(ScrollY(), 0.0f) << "scrolled up, the view stays where it is";
    EXPECT_EQ(LineInRow(0), 0);
    // "clear" then new lines: the view shows those alone.
    mConsole->ClearLogs("Console");
    mConsole->SendInfoMessage(std::string("after"));
    Frames(2);
    EXPECT_EQ(LineInRow(0), 0);
    EXPECT_EQ(LineInRow(1), -1) << "one line left";
}

TEST_F(ConsoleWindowTest, ChannelsFollowTheSinkSetting) {
    auto* variables = mContext->GetRawConsoleVariables();
    Access::Channel(*mConsole) = "Logs";
    Frame();
    EXPECT_EQ(mConsole->GetCurrentChannel(), "Console") << "without gSinkEnabled only Console is shown";

    variables->SetInteger("gSinkEnabled", 1);
    // The frame above switched the channel back to Console, so Logs has to be chosen again now
    // that the setting is on.
    Access::Channel(*mConsole) = "Logs";
    Frame();
    EXPECT_EQ(mConsole->GetCurrentChannel(), "Logs");
    // "clear" empties the channel shown, and selections go with it.
    mConsole->Append("Logs", spdlog::level::info, "line");
    // Index 0 refers to the line just added. Clearing has to drop it as well, or it would point
    // into an empty list.
    Access::Selected(*mConsole) = 0;
    mContext->GetConsole()->Run("clear", nullptr);
    EXPECT_TRUE(Access::Lines(*mConsole, "Logs").empty());
    EXPECT_EQ(Access::Selected(*mConsole), -1);
}

TEST_F(ConsoleWindowTest, CtrlRDispatchesReset) {
    mConsole->ClearLogs();
    Frame([](ImGuiIO& io) {
        // The modifier has a flag of its own in Dear ImGui's IO record, filled in by whoever feeds
        // the input. Holding LCTRL in KeysDown alone would not set it here.
        io.KeysDown[SDL_SCANCODE_LCTRL] = io.KeysDown[SDL_SCANCODE_R] = true;
        io.KeyCtrl = true;
    });
    Frame([](ImGuiIO& io) {
        io.KeysDown[SDL_SCANCODE_LCTRL] = io.KeysDown[SDL_SCANCODE_R] = false;
        io.KeyCtrl = false;
    });
    // No built-in is called reset, so the echo with "not found" is the proof that the shortcut
    // dispatched the line.
    EXPECT_EQ(Texts(), (Lines{"> reset", "[QNZ] Command not found"}));
}

// The console's first rectangle at several game-window sizes: it lies inside
// the display, below the menu bar where there is room, with the size asked
// for wherever that fits.
class ConsoleFirstUse : public ConsoleFixture, public ::testing::WithParamInterface<ImVec2> {
protected:
    // The size is set in the constructor because SetUp already reads mDisplay for the window and
    // for Dear ImGui, and shows the console.
    ConsoleFirstUse() { mDisplay = GetParam(); }
};

TEST_P(ConsoleFirstUse, FitsInsideTheDisplay) {
    const ImGuiWindow* console = ConsoleImGuiWindow();
    ASSERT_NE(console, nullptr);
    const ImVec2 display = mDisplay;
    const float menuBar = ImGui::GetFrameHeight();
    EXPECT_GE(console->Pos.x, 0.0f);
    EXPECT_GE(console->Pos.y, display.y > 2 * menuBar ? menuBar : 0.0f) << "clear of the menu bar";
    EXPECT_LE(console->Pos.x + console->Size.x, display.x);
    EXPECT_LE(console->Pos.y + console->Size.y, display.y);
    // Width gives way just where it has to: the 400-wide display gets 400, the other three get
    // 520. At 560 x 620 that also means x can be at most 40, left of the usual 60.
    EXPECT_EQ(console->Size.x, std::min(520.0f, display.x));
    // 660 is the usual top edge of 60 plus the full height of 600. Of the four sizes only 1024 x
    // 768 has that much, so the exact rectangle is checked there alone.
    if (display.y >= 60 + 600) {
        EXPECT_EQ(std::make_pair(console->Pos.x, console->Pos.y), std::make_pair(60.0f, 60.0f))
            << "where Dear ImGui puts a new window";
        EXPECT_EQ(console->Size.y, 600.0f);
    }
}

// Tab's completion list at the same sizes: on the display, not over the
// command line, and its rows can be chosen. Where the console reaches the
// bottom of the display (640 x 480 among them) the list opens upward.
TEST_P(ConsoleFirstUse, CompletionListStaysOnTheDisplay) {
    FocusCommandLine();
    Type("ind");
    Key(SDL_SCANCODE_TAB);
    Frame();
    ASSERT_TRUE(Access::CompletionOpen(*mConsole));
    const ImGuiWindow* list = ImGui::FindWindowByName("##WndAutocomplete");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->Active);
    EXPECT_GE(list->Pos.x, 0.0f);
    EXPECT_GE(list->Pos.y, 0.0f);
    EXPECT_LE(list->Pos.x + list->Size.x, mDisplay.x);
    EXPECT_LE(list->Pos.y + list->Size.y, mDisplay.y);
    const ImGuiWindow* console = ConsoleImGuiWindow();
    const ImGuiWindow* log = LogImGuiWindow();
    ASSERT_NE(log, nullptr);
    // The command line starts one item spacing below the log view, the same layout the fixture
    // uses to click into it.
    const float commandLineTop = log->Pos.y + log->Size.y + ImGui::GetStyle().ItemSpacing.y;
    // The one pixel allows for the list overlapping the console's lower edge. At 1024 x 768 the
    // console ends at 660, which leaves 108 pixels under it.
    const bool below = list->Pos.y >= console->Pos.y + console->Size.y - 1;
    EXPECT_TRUE(below || list->Pos.y + list->Size.y <= commandLineTop)
        << "the list covers the command line: it spans " << list->Pos.y << " to " << list->Pos.y + list->Size.y
        << ", the line begins at " << commandLineTop;
    EXPECT_EQ(below, mDisplay.y >= 768) << "below the console where there is room";

    ASSERT_TRUE(ClickFirstCompletionRow());
    EXPECT_FALSE(Access::CompletionOpen(*mConsole));
    EXPECT_EQ(Access::Input(*mConsole), "bind <key> <cmd> ") << "the first row was chosen";
}

INSTANTIATE_TEST_SUITE_P(GameWindows, ConsoleFirstUse,
                         ::testing::Values(ImVec2(1024, 768), ImVec2(640, 480), ImVec2(560, 620), ImVec2(400, 300)),
                         [](const ::testing::TestParamInfo<ImVec2>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them to be unique. The casts drop the decimal point
                             // a float would print.
                             return std::to_string(static_cast<int>(info.param.x)) + "x" +
                                    std::to_string(static_cast<int>(info.param.y));
                         });

// Windows shown for the first time in the default 640 x 480 game window: each
// fits inside it, below the menu bar, clear of the window already open, and a
// window shown opens in front of those open.
class GuiWindowFirstUse : public ConsoleFixture {
protected:
    GuiWindowFirstUse() { mDisplay = ImVec2(640, 480); }

    // Its element functions are empty, so the window's place and size come from the GUI's own
    // handling and not from anything drawn in it.
    class Probe : public Vorn::GuiWindow {
    public:
        using Vorn::GuiWindow::GuiWindow;
        void InitElement() override {}
        void UpdateElement() override {}
        void DrawElement() override {}
    };

    static int ZOrder(const ImGuiWindow* window) {
        // Dear ImGui keeps its windows ordered from back to front, so a higher index is nearer the
        // front. The window asked about must be in that list.
        return GImGui->Windows.index_from_ptr(GImGui->Windows.find(const_cast<ImGuiWindow*>(window)));
    }
};

TEST_F(GuiWindowFirstUse, FitsTheGameWindowAndOpensInFront) {
    const float menuBar = ImGui::GetFrameHeight();
    // As large as the graphics debugger asks for.
    const auto probe = std::make_shared<Probe>("", false, "Probe", ImVec2(720, 760));
    mGui->AddGuiWindow(probe);
    probe->Show();
    Frames(2);
    const ImGuiWindow* console = ConsoleImGuiWindow();
    const ImGuiWindow* shown = ImGui::FindWindowByName("Probe");
    ASSERT_NE(console, nullptr);
    ASSERT_NE(shown, nullptr);
    for (const ImGuiWindow* window : {console, shown}) {
        SCOPED_TRACE(window->Name);
        EXPECT_GE(window->Pos.x, 0.0f);
        EXPECT_GE(window->Pos.y, menuBar);
        EXPECT_LE(window->Pos.x + window->Size.x, 640.0f);
        EXPECT_LE(window->Pos.y + window->Size.y, 480.0f);
    }
    EXPECT_TRUE(console->Pos.x != shown->Pos.x || console->Pos.y != shown->Pos.y) << "not at one position";
    EXPECT_GT(ZOrder(shown), ZOrder(console)) << "the new window in front";

    // The frames in between let the console really disappear before it is shown again; its return
    // must put it over the probe, which stayed open.
    mConsole->Hide();
    Frames(2);
    mConsole->Show();
    Frames(2);
    EXPECT_GT(ZOrder(ConsoleImGuiWindow()), ZOrder(shown)) << "shown again, in front";

    // One small enough keeps its size, moved past the two open.
    const auto small = std::make_shared<Probe>("", false, "Small", ImVec2(200, 100));
    mGui->AddGuiWindow(small);
    small->Show();
    Frames(2);
    const ImGuiWindow* third = ImGui::FindWindowByName("Small");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(std::make_pair(third->Size.x, third->Size.y), std::make_pair(200.0f, 100.0f));
    // That is the usual 60, 60 moved on by another 60 in both directions. The window ends at 320,
    // 220, well inside the display, so its size needed no change.
    EXPECT_EQ(std::make_pair(third->Pos.x, third->Pos.y), std::make_pair(120.0f, 120.0f));
}

// A layout Dear ImGui saved keeps its rectangle, even one that does not fit.
class ConsoleSavedLayout : public ConsoleFixture {
protected:
    // SetUp loads this text before it shows the console, so the window starts from a saved
    // rectangle. 100 + 600 goes past the 640 width and 50 + 700 past the 480 height: fitting it
    // like a first-time window would change it and fail the test.
    ConsoleSavedLayout() {
        mDisplay = ImVec2(640, 480);
        mSavedLayout = "[Window][Console]\nPos=100,50\nSize=600,700\nCollapsed=0\n";
    }
};

TEST_F(ConsoleSavedLayout, KeepsTheSavedRectangle) {
    const ImGuiWindow* console = ConsoleImGuiWindow();
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(std::make_pair(console->Pos.x, console->Pos.y), std::make_pair(100.0f, 50.0f));
    EXPECT_EQ(std::make_pair(console->Size.x, console->Size.y), std::make_pair(600.0f, 700.0f));
}

} // namespace
