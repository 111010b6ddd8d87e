/*
 * Checks the path a dropped file takes: SetDroppedFile stores the path and at once offers it to
 * the registered handlers, in the order of their registration. If none accepts it, a warning goes
 * to the log and a notification to the overlay. The tests use plain functions as handlers, which
 * note each offer in one shared list. The fixture builds the context, window and drop manager anew
 * for each test and empties that list.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/ContextFixture.h"
#include "support/LogCapture.h"
#include "support/TestWindow.h"
#include "vorn/window/FileDropMgr.h"
#include "vorn/window/gui/GameOverlay.h"
#include "vorn/window/gui/Gui.h"

namespace {

// A global, because handlers are bare functions that receive only the path and have no other place
// to record a call. Each entry is the handler's tag followed by the path.
std::vector<std::string> gOffered;

bool RefusesEverything(char* path) {
    gOffered.push_back(std::string("refuses:") + path);
    return false;
}

bool TakesZipFiles(char* path) {
    gOffered.push_back(std::string("zip:") + path);
    const size_t length = std::strlen(path);
    // The length test must come first: for a path under four characters the subtraction would
    // point before its start.
    return length >= 4 && std::strcmp(path + length - 4, ".zip") == 0;
}

// Would accept any path, so an entry tagged "never:" means the chain went on past a handler that
// had already taken the file.
bool NeverReached(char* path) {
    gOffered.push_back(std::string("never:") + path);
    return true;
}

class FileDropMgrTest : public ContextFixture {
protected:
    void SetUp() override {
        gOffered.clear();
        Vorn::Context* context = MakeSettingsContext("drop", "drop.json");
        mWindow = std::make_shared<TestWindow>();
        ASSERT_TRUE(context->InitWindow(mWindow));
        ASSERT_TRUE(context->InitFileDropMgr());
        mDrop = context->GetFileDropMgr();
    }

    // Returns the text of each overlay now on the window, and checks on the way that it is a
    // notification lasting 30. An overlay of another kind would fail the test that calls this.
    std::vector<std::string> Notifications() {
        std::vector<std::string> texts;
        for (const auto& [key, overlay] : mWindow->GetGui()->GetGameOverlay()->GetOverlays()) {
            EXPECT_EQ(overlay.Kind, Vorn::OverlayKind::Notification);
            EXPECT_FLOAT_EQ(overlay.Lifetime, 30.0f);
            texts.push_back(overlay.Content);
        }
        return texts;
    }

    std::shared_ptr<TestWindow> mWindow;
    std::shared_ptr<Vorn::FileDropMgr> mDrop;
};

} // namespace

TEST_F(FileDropMgrTest, HandlersAreOfferedThePathInOrderUntilOneTakesIt) {
    LogCapture log;
    ASSERT_TRUE(mDrop->RegisterDropHandler(RefusesEverything));
    ASSERT_TRUE(mDrop->RegisterDropHandler(TakesZipFiles));
    ASSERT_TRUE(mDrop->RegisterDropHandler(NeverReached));
    EXPECT_FALSE(mDrop->FileDropped());

    char path[] = "/tmp/mod.zip";
    // Setting the path already runs the handlers; no separate CallHandlers is needed.
    mDrop->SetDroppedFile(path);
    EXPECT_EQ(gOffered, (std::vector<std::string>{"refuses:/tmp/mod.zip", "zip:/tmp/mod.zip"}))
        << "a refusing handler passes the path on; the first taker ends the chain";
    gOffered.clear();
    ASSERT_TRUE(mDrop->UnregisterDropHandler(NeverReached));
    EXPECT_FALSE(mDrop->UnregisterDropHandler(NeverReached));
    // Offers the held path once more. The path is still there because a handler taking it does not
    // clear it; only ClearDroppedFile does so below.
    mDrop->CallHandlers();
    EXPECT_EQ(gOffered, (std::vector<std::string>{"refuses:/tmp/mod.zip", "zip:/tmp/mod.zip"}));
    EXPECT_TRUE(Notifications().empty());
    EXPECT_TRUE(mDrop->FileDropped());
    EXPECT_NE(mDrop->GetDroppedFile(), path) << "the manager holds its own copy";
    EXPECT_STREQ(mDrop->GetDroppedFile(), "/tmp/mod.zip");

    // A second drop replaces the held path, with one warning naming both.
    char second[] = "/tmp/save.bin";
    // With NeverReached gone, both remaining handlers refuse a ".bin", so this drop ends
    // unhandled.
    mDrop->SetDroppedFile(second);
    EXPECT_TRUE(log.Contains("[warning] Overwriting dropped file: /tmp/mod.zip with /tmp/save.bin")) << log.Text();
    EXPECT_TRUE(log.Contains("[warning] Dropped file /tmp/save.bin not handled by any registered.")) << log.Text();
    EXPECT_EQ(Notifications(), (std::vector<std::string>{"Unsupported file dropped, ignoring"}));
    EXPECT_STREQ(mDrop->GetDroppedFile(), "/tmp/save.bin") << "an unhandled path stays held";

    mDrop->ClearDroppedFile();
    EXPECT_FALSE(mDrop->FileDropped());
    EXPECT_EQ(mDrop->GetDroppedFile(), nullptr);
}

TEST_F(FileDropMgrTest, SecondRegistrationIsRefusedNamingTheFunction) {
    LogCapture log;
    ASSERT_TRUE(mDrop->RegisterDropHandler(TakesZipFiles));
    // The refusal returns false and leaves the first registration in force, as the drop below
    // shows.
    EXPECT_FALSE(mDrop->RegisterDropHandler(TakesZipFiles));
    EXPECT_TRUE(log.Contains("Trying to register ")) << log.Text();
    EXPECT_TRUE(log.Contains("TakesZipFiles")) << "the handler is named by its symbol: " << log.Text();
    EXPECT_TRUE(log.Contains(". Already registered.")) << log.Text();

    char path[] = "a.zip";
    mDrop->SetDroppedFile(path);
    EXPECT_EQ(gOffered.size(), 1u) << "the refused registration added nothing";
}

TEST_F(FileDropMgrTest, WithoutHandlersTheUserIsToldOnTheOverlay) {
    LogCapture log;
    char path[] = "/home/u/rom.z64";
    mDrop->SetDroppedFile(path);
    EXPECT_TRUE(log.Contains("[warning] Dropped file /home/u/rom.z64 not handled by any registered.")) << log.Text();
    EXPECT_EQ(Notifications(), (std::vector<std::string>{"Unsupported file dropped, ignoring"}));
    // Being unhandled does not discard the path, so FileDropped alone does not tell whether a
    // handler took it.
    EXPECT_TRUE(mDrop->FileDropped());
}
