// The file browser as the GUI registers and draws it: inside the dock host
// of a real shell frame, and gone with its registration.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "GuiKit.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "vorn/window/gui/FileBrowserWindow.h"

namespace {

namespace fs = std::filesystem;
using Vorn::FileBrowserRequest;
using Vorn::FileBrowserWindow;

class FileBrowserGuiTest : public GuiKit::GuiFrameTest {
protected:
    void Ask(const std::string& title) {
        FileBrowserRequest request;
        request.Title = title;
        request.StartDirectory = mFolder.Path();
        request.Callback = [this](std::optional<fs::path> path) { mAnswers.push_back(std::move(path)); };
        FileBrowserWindow::Open(std::move(request));
    }

    TempFolder mFolder;
    std::vector<std::optional<fs::path>> mAnswers;
};

TEST_F(FileBrowserGuiTest, ShellFramesShowTheDialogAndEscapeAnswersNothing) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(std::dynamic_pointer_cast<FileBrowserWindow>(mGui->GetGuiWindow("FileBrowser")), nullptr);
    // On the very first frame, where the game view appears after the dialog.
    Ask("Load a save");
    Frame();
    EXPECT_EQ(mAnswers.size(), 0u);
    Frame();
    Frame();
    const ImGuiWindow* dialog = ImGui::GetTopMostPopupModal();
    ASSERT_NE(dialog, nullptr) << "no modal dialog over the game";
    EXPECT_STREQ(dialog->Name, "Load a save###VornFileBrowser");
    // Centred on the 640 x 480 window at four fifths of its size.
    EXPECT_FLOAT_EQ(dialog->Size.x, 640.0f * 0.8f);
    EXPECT_FLOAT_EQ(dialog->Size.y, 480.0f * 0.8f);
    EXPECT_FLOAT_EQ(dialog->Pos.x + dialog->Size.x * 0.5f, 320.0f);
    EXPECT_FLOAT_EQ(dialog->Pos.y + dialog->Size.y * 0.5f, 240.0f);
    EXPECT_TRUE(mAnswers.empty());

    Tap({SDL_SCANCODE_ESCAPE});
    EXPECT_EQ(mAnswers, (std::vector<std::optional<fs::path>>{std::nullopt}));
    EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr);
    EXPECT_FALSE(FileBrowserWindow::IsOpen());
}

TEST_F(FileBrowserGuiTest, RemovingTheBrowserAnswersItsRequestsWithNothing) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    Ask("First");
    Frame();
    Ask("Second");
    LogCapture log;
    mGui->RemoveGuiWindow("FileBrowser");
    EXPECT_EQ(mAnswers, (std::vector<std::optional<fs::path>>{std::nullopt, std::nullopt}));
    EXPECT_TRUE(log.Contains("destruct file browser window"));
    EXPECT_FALSE(FileBrowserWindow::IsOpen());
    Frame();
    EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr) << "the dialog outlived its window";
}

} // namespace
