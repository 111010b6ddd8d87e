// The file browser's dialog driven by pointer and keys on headless Dear
// ImGui frames, and engines asking for files from other threads.

#include "FileBrowserFixture.h"

#include <future>
#include <thread>

#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"
#include "vorn/window/gui/Gui.h"

namespace {

namespace fs = std::filesystem;
using Vorn::FileBrowserRequest;
using Vorn::FileBrowserWindow;

using FileBrowserDialogTest = FileBrowserFixture;

TEST_F(FileBrowserDialogTest, OpenDialogNavigatesAndChoosesAFile) {
    TempFolder folder;
    const fs::path root = folder.Path();
    fs::create_directories(root / "sub");
    // Sorts after "file.txt" by name, so the listing below shows that folders come before files.
    fs::create_directories(root / "zz_other");
    WriteFileBytes(root / "sub/inner.txt", "x");
    WriteFileBytes(root / "file.txt", "x");

    FileBrowserRequest request;
    request.Title = "Pick a ROM";
    request.StartDirectory = root;
    Request(std::move(request));
    ASSERT_NE(Dialog(), nullptr) << "no modal dialog open";
    // ImGui takes a window's identity from the part after "###", so the title can differ between
    // requests while the dialog stays the same window.
    EXPECT_STREQ(Dialog()->Name, "Pick a ROM###VornFileBrowser");
    EXPECT_EQ(Names(), (std::vector<std::string>{"..", "sub", "zz_other", "file.txt"}));

    Click(ListRow(RowOf("sub")));
    EXPECT_EQ(Access::Cwd(*mWindow), root / "sub");
    EXPECT_EQ(Names(), (std::vector<std::string>{"..", "inner.txt"}));
    // Row 0 is the ".." entry.
    Click(ListRow(0));
    EXPECT_EQ(Access::Cwd(*mWindow), root) << "'..' goes up";
    Click(UpButton());
    EXPECT_EQ(Access::Cwd(*mWindow), root.parent_path());

    TypeInto(AddressField(), (root / "sub").string());
    EXPECT_EQ(Access::Cwd(*mWindow), root / "sub");
    // The parent folder exists but the file doesn't. An open dialog ignores such a path, where a
    // save dialog would move its name into the name field.
    TypeInto(AddressField(), (root / "missing.txt").string());
    EXPECT_EQ(Access::Cwd(*mWindow), root / "sub") << "a path that is neither folder nor file changes nothing";
    EXPECT_TRUE(Access::Active(*mWindow));
    EXPECT_TRUE(mAnswers.empty());

    // Works because the missing path left the dialog in "sub", the folder that lists inner.txt.
    Click(ListRow(RowOf("inner.txt")));
    ASSERT_EQ(mAnswers.size(), 1u) << "one click on a file answers";
    EXPECT_EQ(mAnswers[0], root / "sub/inner.txt");
    EXPECT_FALSE(Access::Active(*mWindow));
    EXPECT_EQ(Dialog(), nullptr) << "the dialog stays open after the answer";
    EXPECT_FALSE(FileBrowserWindow::IsOpen());

    // A relative path typed into the address is read from the folder shown.
    FileBrowserRequest again;
    // No start directory is set, so the dialog falls back to the folder shown last, which the
    // relative path below depends on.
    Request(std::move(again));
    EXPECT_EQ(Access::Cwd(*mWindow), root / "sub") << "a new dialog opens where the last one ended";
    TypeInto(AddressField(), "../file.txt");
    ASSERT_EQ(mAnswers.size(), 2u);
    // "../file.txt" read from root/sub is root/file.txt, and the answer comes back without the
    // "..".
    EXPECT_EQ(mAnswers[1], root / "file.txt");
}

// Names holding control characters stay on their own row, the characters
// shown as escapes, and a click on a row answers with the file it shows.
TEST_F(FileBrowserDialogTest, NamesWithControlCharactersKeepToTheirRow) {
    // Pairs of a raw name and the text drawn for it. Common control characters get their short
    // escape and others a two-digit hex one. UTF-8 bytes pass through, and a backslash is not
    // doubled, so the shown text can't be turned back into the name for certain.
    const std::pair<std::string, std::string> shown[] = {
        {"plain.txt", "plain.txt"},
        {"a\nb", "a\\nb"},
        {"tab\there", "tab\\there"},
        {"cr\r", "cr\\r"},
        {"esc\x1b[0m", "esc\\x1B[0m"},
        {"del\x7f", "del\\x7F"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& [name, text] : shown) {
        EXPECT_EQ(Access::ShownName(name), text) << name;
    }

    TempFolder folder;
    const fs::path root = folder.Path();
    WriteFileBytes(root / "b.txt", "x");
    WriteFileBytes(root / "y\nz.txt", "x");
    FileBrowserRequest request;
    request.StartDirectory = root;
    Request(std::move(request));
    ASSERT_NE(Dialog(), nullptr);
    // Names holds the raw names, not the escaped text. The check also fixes the row count at
    // three, which the limit below relies on.
    ASSERT_EQ(Names(), (std::vector<std::string>{"..", "b.txt", "y\nz.txt"}));

    // Every glyph of the listing lies within its three rows: a second text
    // line would be drawn below the last one.
    ImGuiWindow* list = FindWindow("##list", Dialog());
    ASSERT_NE(list, nullptr);
    // The lower edge of the third row, measured from where the list's content starts.
    const float bottom = list->DC.CursorStartPos.y + RowPitch() * 3.0f;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    int glyphVertices = 0;
    for (const ImDrawVert& vertex : list->DrawList->VtxBuffer) {
        // ImGui draws filled shapes with the texture coordinate of the font atlas's white pixel,
        // so vertices with another coordinate are taken as text. Without this filter, backgrounds
        // reaching below the rows would be counted too.
        if (vertex.uv.x != white.x || vertex.uv.y != white.y) {
            glyphVertices++;
            EXPECT_LE(vertex.pos.y, bottom) << "a glyph below the last row";
        }
    }
    // Without a single glyph the loop would check nothing and still pass.
    EXPECT_GT(glyphVertices, 0);

    Click(ListRow(RowOf("y\nz.txt")));
    ASSERT_EQ(mAnswers.size(), 1u);
    // The answer carries the real line break, not the "\n" escape drawn in the row.
    EXPECT_EQ(mAnswers[0], root / "y\nz.txt");
}

TEST_F(FileBrowserDialogTest, SaveDialogTakesTypedNamesAndExistingFiles) {
    TempFolder folder;
    const fs::path root = folder.Path();
    fs::create_directories(root / "sub");
    WriteFileBytes(root / "existing.sav", "old");
    // Opens a new save dialog on root, whichever folder the last one ended in. Answers pile up in
    // mAnswers through the whole test, which is why the expected sizes below rise from 1 to 4.
    const auto saveRequest = [&](const std::string& name) {
        FileBrowserRequest request;
        request.Title = "Save";
        request.StartDirectory = root;
        request.Save = true;
        request.DefaultFileName = name;
        Request(std::move(request));
    };
    const auto nameField = [] { return BelowPanes(0); };
    const auto saveButton = [] { return BelowPanes(1, 5.0f); };
    const auto cancelButton = [] {
        // Cancel sits to the right of Save, so the click goes past Save's width and the gap
        // between them, then 5 pixels into the button.
        return BelowPanes(1, ButtonWidth("Save") + ImGui::GetStyle().ItemSpacing.x + 5.0f);
    };

    // A path typed into the address: its folder is shown and its name goes
    // into the name field; "Save" joins them.
    saveRequest("slot1.sav");
    EXPECT_EQ(Access::FileNameField(*mWindow), "slot1.sav");
    TypeInto(AddressField(), (root / "sub/new.sav").string());
    EXPECT_EQ(Access::Cwd(*mWindow), root / "sub");
    EXPECT_EQ(Access::FileNameField(*mWindow), "new.sav");
    // Enter in the address only fills in the dialog; the answer has to wait for Save.
    EXPECT_TRUE(mAnswers.empty());
    Click(saveButton());
    ASSERT_EQ(mAnswers.size(), 1u);
    EXPECT_EQ(mAnswers[0], root / "sub/new.sav");

    // An existing file clicked in the listing only fills the name field.
    saveRequest("");
    // An open dialog answers at this click. Here a mistaken click must not choose a file to
    // overwrite.
    Click(ListRow(RowOf("existing.sav")));
    EXPECT_EQ(Access::FileNameField(*mWindow), "existing.sav");
    EXPECT_EQ(mAnswers.size(), 1u) << "a click on a file in a save dialog answered";
    Click(saveButton());
    ASSERT_EQ(mAnswers.size(), 2u);
    EXPECT_EQ(mAnswers[1], root / "existing.sav");

    // An empty name saves nothing; a folder's name opens the folder; Enter in
    // the name field saves.
    saveRequest("");
    // Tries both ways of saving, the button and the name field, with nothing typed.
    Click(saveButton());
    TypeInto(nameField(), "");
    EXPECT_EQ(mAnswers.size(), 2u) << "saved under an empty name";
    // The folder is entered instead of being returned as a file, and the name is cleared so that a
    // second save can't reuse it.
    TypeInto(nameField(), "sub");
    EXPECT_EQ(mAnswers.size(), 2u) << "saved over a folder";
    EXPECT_EQ(Access::Cwd(*mWindow), root / "sub");
    EXPECT_EQ(Access::FileNameField(*mWindow), "");
    // The dialog now shows root/sub, so the name leads back up to root/typed.sav.
    TypeInto(nameField(), "../typed.sav");
    ASSERT_EQ(mAnswers.size(), 3u);
    EXPECT_EQ(mAnswers[2], root / "typed.sav") << "the join in normal form";

    saveRequest("x.sav");
    Click(cancelButton());
    ASSERT_EQ(mAnswers.size(), 4u);
    // Cancelling answers with no path, even though a name was filled in.
    EXPECT_EQ(mAnswers[3], std::nullopt);
}

TEST_F(FileBrowserDialogTest, EscapeWhileEditingKeepsTheDialog) {
    Request(FileBrowserRequest{});
    // Puts the keyboard focus into the field, so that the first Escape ends the editing and the
    // second one reaches the dialog.
    Click(AddressField());
    ASSERT_TRUE(ImGui::IsAnyItemActive()) << "the address field is not being edited";
    Key(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(Access::Active(*mWindow)) << "Escape in the address field closed the dialog";
    EXPECT_TRUE(mAnswers.empty());
    Key(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(Access::Active(*mWindow));
    // The cancel is reported once, by the second Escape.
    ASSERT_EQ(mAnswers.size(), 1u);
    EXPECT_EQ(mAnswers[0], std::nullopt);
}

TEST_F(FileBrowserDialogTest, QueuedRequestsRunOneAfterTheOther) {
    std::vector<std::string> answered;
    for (const char* title : {"First", "Second"}) {
        FileBrowserRequest request;
        request.Title = title;
        // title points to a string literal and can be captured as a pointer; answered outlives the
        // requests, which are finished within this test.
        request.Callback = [&answered, title](std::optional<fs::path> path) {
            EXPECT_EQ(path, std::nullopt);
            answered.push_back(title);
        };
        // Goes straight to the queue with no frame drawn, so the state before the first frame can
        // be checked.
        FileBrowserWindow::Open(std::move(request));
    }
    EXPECT_TRUE(FileBrowserWindow::IsOpen());
    EXPECT_FALSE(Access::Active(*mWindow)) << "nothing is taken before a frame";
    Frame();
    EXPECT_EQ(Access::Title(*mWindow), "First");
    Frames(2);

    // Presses and releases the key in separate frames by hand, to look at the state between them.
    // The press answers "First" and leaves no active request; the release frame takes up "Second".
    Frame([](ImGuiIO& io) { io.KeysDown[SDL_SCANCODE_ESCAPE] = true; });
    EXPECT_EQ(answered, (std::vector<std::string>{"First"}));
    EXPECT_FALSE(Access::Active(*mWindow)) << "the second starts in the same frame";
    // IsOpen also counts requests that are queued but not yet shown.
    EXPECT_TRUE(FileBrowserWindow::IsOpen()) << "one request still waits";
    Frame([](ImGuiIO& io) { io.KeysDown[SDL_SCANCODE_ESCAPE] = false; });
    EXPECT_TRUE(Access::Active(*mWindow));
    EXPECT_EQ(Access::Title(*mWindow), "Second");
    Frames(2);
    ASSERT_NE(Dialog(), nullptr);

    Key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(answered, (std::vector<std::string>{"First", "Second"}));
    EXPECT_FALSE(FileBrowserWindow::IsOpen());
}

TEST_F(FileBrowserDialogTest, OpenBlockingWaitsForTheFrameThreadsAnswer) {
    TempFolder folder;
    WriteFileBytes(folder / "pick.txt", "x");
    // Atomic because the callback could run on the asking thread or on this one.
    std::atomic<bool> ownCallbackCalled = false;
    const auto ask = [&] {
        // OpenBlocking has to run on a thread of its own, since this one must keep drawing the
        // frames that produce the answer. A deferred launch would run it inside get() instead, and
        // wait_for would report neither ready nor timeout.
        return std::async(std::launch::async, [&] {
            FileBrowserRequest request;
            request.StartDirectory = folder.Path();
            request.Callback = [&](std::optional<fs::path>) { ownCallbackCalled = true; };
            return FileBrowserWindow::OpenBlocking(std::move(request));
        });
    };

    for (const bool choose : {true, false}) {
        SCOPED_TRACE(choose ? "chosen" : "cancelled");
        auto answer = ask();
        // The other thread queues its request at an unknown moment, so frames are drawn only once
        // it has arrived.
        ASSERT_TRUE(WaitFor([] { return FileBrowserWindow::IsOpen(); }));
        Frames(3);
        ASSERT_TRUE(Access::Active(*mWindow));
        // A wait of zero seconds just polls: a timeout here means the call is still blocked
        // although its dialog is up.
        EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "returned before the user";
        if (choose) {
            Click(ListRow(RowOf("pick.txt")));
        } else {
            Key(SDL_SCANCODE_ESCAPE);
        }
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(answer.get(), choose ? std::optional<fs::path>(fs::path(folder.Path()) / "pick.txt") : std::nullopt);
    }
    // OpenBlocking hands the path back as its return value and doesn't run the request's callback,
    // whether a file was chosen or the dialog cancelled.
    EXPECT_FALSE(ownCallbackCalled) << "the callback given to OpenBlocking ran";
    EXPECT_FALSE(FileBrowserWindow::IsOpen());
}

TEST_F(FileBrowserDialogTest, OpenBlockingThatCouldNeverBeAnsweredReturnsNothing) {
    LogCapture log;
    // On the thread that draws the browser.
    EXPECT_EQ(FileBrowserWindow::OpenBlocking(FileBrowserRequest{}), std::nullopt);
    EXPECT_TRUE(log.Contains("[error] FileBrowserWindow::OpenBlocking called on the frame thread")) << log.Text();
    EXPECT_FALSE(FileBrowserWindow::IsOpen()) << "the refused request was queued";

    // With no file browser in the process.
    mWindow.reset();
    // Asked from another thread, so that the refusal comes from the absence of a browser and not
    // from the frame-thread check above.
    auto answer = std::async(std::launch::async, [] { return FileBrowserWindow::OpenBlocking(FileBrowserRequest{}); });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(answer.get(), std::nullopt);
    EXPECT_TRUE(log.Contains("[error] FileBrowserWindow::OpenBlocking: there is no file browser window")) << log.Text();
    EXPECT_FALSE(FileBrowserWindow::IsOpen());
}

TEST_F(FileBrowserDialogTest, RequestsLeftWhenTheBrowserGoesGetNothing) {
    auto blocked = std::async(std::launch::async, [] { return FileBrowserWindow::OpenBlocking(FileBrowserRequest{}); });
    ASSERT_TRUE(WaitFor([] { return FileBrowserWindow::IsOpen(); }));
    // Draws frames so that the blocking request becomes the shown one; the two opened next stay in
    // the queue behind it.
    Frames(3);
    ASSERT_TRUE(Access::Active(*mWindow)) << "the blocking request is not shown";
    for (int i = 0; i < 2; i++) {
        FileBrowserRequest request;
        request.Callback = [this](std::optional<fs::path> path) { mAnswers.push_back(std::move(path)); };
        FileBrowserWindow::Open(std::move(request));
    }

    // Another browser keeps the queue alive; the last one to go empties it.
    auto second = std::make_shared<FileBrowserWindow>("", true, "Second");
    // Destroying the browser answers the request it was showing, which would otherwise leave the
    // other thread waiting. The queued ones are kept for the browser that remains.
    mWindow.reset();
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the shown request hangs";
    EXPECT_EQ(blocked.get(), std::nullopt);
    EXPECT_TRUE(mAnswers.empty());
    EXPECT_TRUE(FileBrowserWindow::IsOpen());
    second.reset();
    // Both queued callbacks have run by the time reset returns, each with no path, so callers
    // learn that no answer will come.
    EXPECT_EQ(mAnswers, (std::vector<std::optional<fs::path>>{std::nullopt, std::nullopt}));
    EXPECT_FALSE(FileBrowserWindow::IsOpen());
}

TEST_F(FileBrowserDialogTest, DialogClosedFromOutsideOpensAgain) {
    FileBrowserRequest request;
    request.Title = "Load";
    Request(std::move(request));
    ASSERT_NE(Dialog(), nullptr);
    // Another popup opened at the same level closes the dialog.
    mAfterDraw = [] { ImGui::OpenPopup("Other"); };
    Frame();
    EXPECT_EQ(Dialog(), nullptr) << "the other popup did not close the dialog";
    // Gives the browser time to notice that its request is still active without a popup and to
    // open the dialog again.
    Frames(3);
    ASSERT_NE(Dialog(), nullptr) << "the request was left without a dialog";
    Key(SDL_SCANCODE_ESCAPE);
    // One answer in total: losing the dialog to the other popup was not reported as a cancel.
    EXPECT_EQ(mAnswers, (std::vector<std::optional<fs::path>>{std::nullopt}));
}

TEST(FileBrowserRegistration, TheGuiRegistersOneVisibleBrowserUnlessGivenOne) {
    Vorn::Gui gui;
    // The lookup returns a general window, so the cast also checks that the entry under this name
    // is a file browser.
    const auto browser = std::dynamic_pointer_cast<FileBrowserWindow>(gui.GetGuiWindow("FileBrowser"));
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->IsVisible());
    EXPECT_TRUE(browser->IsInitialized());

    auto own = std::make_shared<FileBrowserWindow>("", false, "FileBrowser");
    // A window passed in under the same name takes the place of the default one; the comparison is
    // by pointer, so a second browser made beside it would fail here.
    Vorn::Gui withOwn({own});
    EXPECT_EQ(withOwn.GetGuiWindow("FileBrowser"), own);
}

} // namespace
