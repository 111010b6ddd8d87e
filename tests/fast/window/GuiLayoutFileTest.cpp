#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "GuiKit.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "vorn/bridge/UnsavedFilesBridge.h"
#include "vorn/window/gui/ImGuiIniFile.h"

namespace {

namespace fs = std::filesystem;
using GuiKit::GuiFrameTest;

class GuiLayoutFileTest : public GuiFrameTest {};

const std::string kLayout = "[Window][Layout Probe]\nPos=123,45\nSize=200,100\nCollapsed=0\n\n";

// Where the stored layout puts the probe window, or -1 when none was loaded.
float ProbeX() {
    const ImGuiWindowSettings* settings = ImGui::FindWindowSettings(ImHashStr("Layout Probe"));
    return settings != nullptr ? settings->Pos.x : -1.0f;
}

// The user's files whose last save failed, as the host reads them at the end.
std::vector<std::string> UnsavedFiles() {
    std::vector<std::string> files;
    for (int i = 0; i < UnsavedUserFile(0, nullptr, 0); i++) {
        char path[4096] = {};
        UnsavedUserFile(i, path, sizeof path);
        files.push_back(path);
    }
    return files;
}

} // namespace

// The context's end writes the layout beside the window's settings, though
// the window outlives it (another part holds it, so its own save at shutdown
// has not run): a change made since the last autosave is kept. A layout that
// cannot be written is among the run's unsaved files, as a settings file is
// (the host ends with 6), until a later save reaches the file.
TEST_F(GuiLayoutFileTest, TheContextsEndSavesTheLayoutAndAFailedSaveCountsAsUnsaved) {
    WriteFileBytes("imgui.ini", kLayout);
    Start();
    Frame();
    // Moved just now: no autosave has asked for it yet.
    ImGuiWindowSettings* probe = ImGui::FindWindowSettings(ImHashStr("Layout Probe"));
    ASSERT_NE(probe, nullptr);
    probe->Pos.x = 321;
    DestroyAllContexts();
    EXPECT_NE(ReadFileBytes("imgui.ini").find("[Window][Layout Probe]\nPos=321,45"), std::string::npos)
        << ReadFileBytes("imgui.ini");
    EXPECT_EQ(UnsavedFiles(), std::vector<std::string>{});

    // A folder at its name, which no save replaces.
    fs::remove("imgui.ini");
    fs::create_directories("imgui.ini/a person's own");
    mGui->SaveLayout();
    EXPECT_EQ(UnsavedFiles(), std::vector<std::string>{"./imgui.ini"});
    fs::remove_all("imgui.ini");
    mGui->SaveLayout();
    EXPECT_EQ(UnsavedFiles(), std::vector<std::string>{});
    EXPECT_NE(ReadFileBytes("imgui.ini").find("Pos=321,45"), std::string::npos);
}

// The layout is read through the bounded reader and handed to Dear ImGui;
// its autosave and the save at shutdown write it back through the runtime.
TEST_F(GuiLayoutFileTest, LayoutIsLoadedAutosavedAndSavedAtShutdown) {
    WriteFileBytes("imgui.ini", kLayout);
    Start();
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr) << "Dear ImGui never opens the file itself";
    EXPECT_EQ(ProbeX(), 123.0f);

    fs::remove("imgui.ini");
    Frame();
    EXPECT_FALSE(fs::exists("imgui.ini")) << "nothing asked for a save";
    Frame([](ImGuiIO& io) { io.WantSaveIniSettings = true; });
    EXPECT_FALSE(ImGui::GetIO().WantSaveIniSettings) << "the request is answered";
    EXPECT_NE(ReadFileBytes("imgui.ini").find("[Window][Layout Probe]\nPos=123,45"), std::string::npos);

    fs::remove("imgui.ini");
    mGui->ShutDownImGui(nullptr);
    EXPECT_NE(ReadFileBytes("imgui.ini").find("[Window][Layout Probe]\nPos=123,45"), std::string::npos);
}

// A layout past its limit is not read at all, whatever its size: one line
// names it, the default layout is used, and the first save keeps it as
// ".bad" (renamed, not copied) before writing the new one.
TEST_F(GuiLayoutFileTest, LayoutPastItsLimitIsNotReadAndKeptAsBad) {
    constexpr uint64_t kLimit = Vorn::ImGuiIniFile::kMaxBytes;
    struct Case {
        const char* name;
        std::function<void()> make;
        bool loads;
    };
    const Case cases[] = {
        {"at the limit", [&] { WriteFileBytes("imgui.ini", kLayout + std::string(kLimit - kLayout.size(), '\n')); },
         true},
        {"one byte past it",
         [&] { WriteFileBytes("imgui.ini", kLayout + std::string(kLimit + 1 - kLayout.size(), '\n')); }, false},
        {"1.5 GiB sparse",
         [] {
             WriteFileBytes("imgui.ini", kLayout);
             fs::resize_file("imgui.ini", uint64_t{3} << 29);
         },
         false},
    };
    // Each refused file takes a copy name of its own: the one kept before stays.
    std::vector<std::pair<std::string, uint64_t>> kept;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const uint64_t size = fs::file_size("imgui.ini");
        LogCapture log;
        Start();
        EXPECT_EQ(ProbeX(), c.loads ? 123.0f : -1.0f);
        EXPECT_EQ(log.Contains("Not loading the GUI layout \"./imgui.ini\": it holds " + std::to_string(size) +
                               " bytes, more than the 1048576 a GUI layout may hold; the default layout is used"),
                  !c.loads)
            << log.Text();
        Frame();
        mGui->ShutDownImGui(nullptr);
        EXPECT_LE(fs::file_size("imgui.ini"), kLimit);
        if (!c.loads) {
            kept.emplace_back(kept.empty() ? "./imgui.ini.bad" : "./imgui.ini.bad-" + std::to_string(kept.size() + 1),
                              size);
            EXPECT_TRUE(log.Contains("Kept the unread GUI layout \"./imgui.ini\" as " + kept.back().first))
                << log.Text();
        }
        for (const auto& [name, keptSize] : kept) {
            EXPECT_EQ(fs::file_size(name), keptSize) << name << ": the refused file is kept whole";
        }
        TearDown();
        fs::remove("imgui.ini");
    }
    EXPECT_EQ(kept.size(), 2u);
}

// A folder among the copy names (a non-empty one, which nothing may replace)
// is no copy: the refused layout takes the next name past it, the layout is
// saved, and one line names the copy, however often it saves.
TEST_F(GuiLayoutFileTest, AFolderAmongTheCopyNamesBlocksNoSave) {
    const std::string refused = kLayout + std::string(Vorn::ImGuiIniFile::kMaxBytes, '\n');
    WriteFileBytes("imgui.ini", refused);
    for (int number = 1; number < 8; number++) {
        WriteFileBytes("imgui.ini" + (number == 1 ? std::string(".bad") : ".bad-" + std::to_string(number)),
                       "copy " + std::to_string(number));
    }
    fs::create_directory("imgui.ini.bad-8");
    WriteFileBytes("imgui.ini.bad-8/mine.txt", "a person's own");
    LogCapture log;
    Start();
    for (int save = 0; save < 3; save++) {
        Frame([](ImGuiIO& io) { io.WantSaveIniSettings = true; });
    }
    mGui->ShutDownImGui(nullptr);
    EXPECT_NE(ReadFileBytes("imgui.ini").find("[Window]"), std::string::npos) << "the layout was not saved";
    EXPECT_EQ(ReadFileBytes("imgui.ini.bad-9"), refused);
    EXPECT_EQ(ReadFileBytes("imgui.ini.bad-8/mine.txt"), "a person's own");
    EXPECT_EQ(ReadFileBytes("imgui.ini.bad-7"), "copy 7");
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("Kept the unread GUI layout \"./imgui.ini\" as ./imgui.ini.bad-9") !=
                                       std::string::npos;
                            }),
              1)
        << log.Text();
    EXPECT_EQ(log.Contains("aside"), false) << log.Text();
}

// A layout another program wrote during the run, in place or by renaming its
// own file over it, is kept under a set-aside name with one line before the
// program's save replaces it; the program's own saves replace it quietly.
TEST_F(GuiLayoutFileTest, ALayoutChangedByAnotherProgramIsKeptBeforeTheSaveReplacesIt) {
    const std::string edited = "[Window][Edited Elsewhere]\nPos=7,8\nSize=300,200\nCollapsed=0\n\n";
    struct Case {
        const char* name;
        // Edits the file; what it then holds.
        std::function<std::string()> edit;
    };
    const Case cases[] = {
        {"rewritten in place",
         [&] {
             WriteFileBytes("imgui.ini", edited);
             return edited;
         }},
        {"replaced by rename",
         [&] {
             WriteFileBytes("imgui.ini.new", edited);
             fs::rename("imgui.ini.new", "imgui.ini");
             return edited;
         }},
        {"rewritten in place keeping its size and times",
         [&] {
             std::string same = ReadFileBytes("imgui.ini");
             const size_t at = same.find("Pos=123,45");
             EXPECT_NE(at, std::string::npos) << same;
             same[at + 4] = '9';
             EditInPlaceKeepingTimes("imgui.ini", same);
             return same;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes("imgui.ini", kLayout);
        LogCapture log;
        Start();
        Frame([](ImGuiIO& io) { io.WantSaveIniSettings = true; });
        Frame([](ImGuiIO& io) { io.WantSaveIniSettings = true; });
        EXPECT_FALSE(fs::exists("imgui.ini.bad")) << "the program's own file is replaced quietly";

        const std::string theirs = c.edit();
        mGui->ShutDownImGui(nullptr);
        EXPECT_EQ(ReadFileBytes("imgui.ini.bad"), theirs);
        EXPECT_NE(ReadFileBytes("imgui.ini").find("[Window][Layout Probe]\nPos=123,45"), std::string::npos);
        const std::vector<std::string> lines = log.Lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) {
                                    return line.find("GUI layout \"./imgui.ini\" was changed by another program "
                                                     "during the run; that version is kept as ./imgui.ini.bad") !=
                                           std::string::npos;
                                }),
                  1)
            << log.Text();
        EXPECT_FALSE(log.Contains("changed by another program during the run; that version is kept as "
                                  "./imgui.ini.bad-2"))
            << log.Text();
        TearDown();
        fs::remove("imgui.ini");
        fs::remove("imgui.ini.bad");
    }
}
