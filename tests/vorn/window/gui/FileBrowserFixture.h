#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "support/HeadlessImGui.h"
#include "vorn/window/gui/FileBrowserWindow.h"

namespace Vorn {

// Reads and steers what the window keeps to itself.
class FileBrowserWindowTestAccess {
public:
    using Entry = FileBrowserWindow::Entry;
    using PlaceGroup = FileBrowserWindow::PlaceGroup;

    static const std::vector<Entry>& Entries(const FileBrowserWindow& window) { return window.mEntries; }
    static std::string ShownName(const std::string& name) { return FileBrowserWindow::ShownName(name); }
    static const std::vector<PlaceGroup>& Places(const FileBrowserWindow& window) { return window.mPlaceGroups; }
    static const std::filesystem::path& Cwd(const FileBrowserWindow& window) { return window.mCwd; }
    static bool Active(const FileBrowserWindow& window) { return window.mActive; }
    static std::string Address(const FileBrowserWindow& window) { return window.mAddressBuffer; }
    static std::string FileNameField(const FileBrowserWindow& window) { return window.mFileNameBuffer; }
    static const std::string& Title(const FileBrowserWindow& window) { return window.mTitle; }
    static std::vector<std::filesystem::path>& MountRoots() { return FileBrowserWindow::sMountRoots; }
    static std::vector<std::filesystem::path>& UserMountRoots() { return FileBrowserWindow::sUserMountRoots; }
};

} // namespace Vorn

// A file browser drawn on headless Dear ImGui frames inside a full-screen
// host window, as the GUI draws it, with the pointer and keys the test sets;
// item positions come from Dear ImGui's own window records of the last frame.
class FileBrowserFixture : public ::testing::Test {
protected:
    using Access = Vorn::FileBrowserWindowTestAccess;
    using Path = std::filesystem::path;

    void SetUp() override {
        StartHeadlessImGui(1024, 768);
        ImGuiIO& io = ImGui::GetIO();
        MapImGuiKeysToSdlScancodes(io);
        mOldMountRoots = Access::MountRoots();
        mOldUserMountRoots = Access::UserMountRoots();
        mWindow = std::make_shared<Vorn::FileBrowserWindow>("", true, "FileBrowser");
    }

    void TearDown() override {
        mWindow.reset();
        Access::MountRoots() = mOldMountRoots;
        Access::UserMountRoots() = mOldUserMountRoots;
        ImGui::DestroyContext();
    }

    // One frame; `input` runs on the IO record first.
    void Frame(const std::function<void(ImGuiIO&)>& input = {}) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        if (input) {
            input(io);
        }
        ImGui::NewFrame();
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(viewport->WorkPos);
        ImGui::SetNextWindowSize(viewport->WorkSize);
        ImGui::Begin("Host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
        if (mWindow) {
            mWindow->Draw();
        }
        if (mAfterDraw) {
            auto once = std::move(mAfterDraw);
            mAfterDraw = nullptr;
            once();
        }
        ImGui::End();
        ImGui::EndFrame();
    }

    void Frames(int count) {
        for (int i = 0; i < count; i++) {
            Frame();
        }
    }

    // Queues a request whose answers land in mAnswers, and lets the dialog settle.
    void Request(Vorn::FileBrowserRequest request, int frames = 3) {
        request.Callback = [this](std::optional<Path> path) { mAnswers.push_back(std::move(path)); };
        Vorn::FileBrowserWindow::Open(std::move(request));
        Frames(frames);
    }

    // Moves the pointer there, presses and releases the left button.
    void Click(ImVec2 at) {
        Frame([&](ImGuiIO& io) { io.MousePos = at; });
        Frame([&](ImGuiIO& io) { io.MouseDown[0] = true; });
        Frame([&](ImGuiIO& io) { io.MouseDown[0] = false; });
        Frame();
    }

    // A frame with the key held (with Ctrl when asked), then one with it released.
    void Key(SDL_Scancode key, bool ctrl = false) {
        Frame([&](ImGuiIO& io) {
            io.KeysDown[key] = true;
            io.KeyCtrl = ctrl;
        });
        Frame([&](ImGuiIO& io) {
            io.KeysDown[key] = false;
            io.KeyCtrl = false;
        });
    }

    // Replaces the text of the field under `at` and presses Enter in it.
    void TypeInto(ImVec2 at, const std::string& text) {
        Click(at);
        Key(SDL_SCANCODE_A, true);
        Key(SDL_SCANCODE_DELETE);
        Frame([&](ImGuiIO& io) { io.AddInputCharactersUTF8(text.c_str()); });
        Key(SDL_SCANCODE_RETURN);
        Frame();
    }

    static ImGuiWindow* Dialog() { return ImGui::GetTopMostPopupModal(); }

    // A child region of the dialog, or the open combo list, by name part.
    static ImGuiWindow* FindWindow(const char* part, ImGuiWindow* parent) {
        for (ImGuiWindow* window : GImGui->Windows) {
            if (window->Active && window->ParentWindow == parent && std::strstr(window->Name, part) != nullptr) {
                return window;
            }
        }
        return nullptr;
    }

    static float RowPitch() { return ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y; }
    static float FramePitch() { return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y; }

    // Row i of the listing (the list is not scrolled in these tests).
    static ImVec2 ListRow(int row) {
        ImGuiWindow* list = FindWindow("##list", Dialog());
        EXPECT_NE(list, nullptr);
        if (list == nullptr) {
            return ImVec2(-100, -100);
        }
        const ImVec2 start = list->DC.CursorStartPos;
        return ImVec2(start.x + 30.0f, start.y + RowPitch() * static_cast<float>(row) + ImGui::GetFontSize() * 0.5f);
    }

    int RowOf(const std::string& name) const {
        const auto& entries = Access::Entries(*mWindow);
        for (size_t i = 0; i < entries.size(); i++) {
            if (entries[i].Name == name) {
                return static_cast<int>(i);
            }
        }
        ADD_FAILURE() << "no entry named " << name;
        return -1000;
    }

    // A place of the rail, by its label.
    ImVec2 RailPlace(const std::string& label) const {
        ImGuiWindow* rail = FindWindow("##rail", Dialog());
        EXPECT_NE(rail, nullptr);
        if (rail == nullptr) {
            return ImVec2(-100, -100);
        }
        float y = rail->DC.CursorStartPos.y;
        for (const auto& group : Access::Places(*mWindow)) {
            y += FramePitch();
            for (const auto& place : group.Places) {
                if (place.Label == label) {
                    return ImVec2(rail->DC.CursorStartPos.x + 30.0f, y + ImGui::GetFontSize() * 0.5f);
                }
                y += RowPitch();
            }
        }
        ADD_FAILURE() << "no place labelled " << label;
        return ImVec2(-100, -100);
    }

    static ImVec2 UpButton() {
        const ImVec2 start = Dialog()->DC.CursorStartPos;
        return ImVec2(start.x + 4.0f, start.y + ImGui::GetFrameHeight() * 0.5f);
    }
    static ImVec2 AddressField() {
        const ImGuiWindow* dialog = Dialog();
        return ImVec2(dialog->Pos.x + dialog->Size.x * 0.5f,
                      dialog->DC.CursorStartPos.y + ImGui::GetFrameHeight() * 0.5f);
    }
    // Row k below the two panes: the filter list, the name field, the buttons.
    static ImVec2 BelowPanes(int row, float x = -1.0f) {
        ImGuiWindow* list = FindWindow("##list", Dialog());
        const float top = list->Pos.y + list->Size.y + ImGui::GetStyle().ItemSpacing.y;
        const float left = Dialog()->DC.CursorStartPos.x;
        return ImVec2(x < 0.0f ? Dialog()->Pos.x + Dialog()->Size.x * 0.5f : left + x,
                      top + FramePitch() * static_cast<float>(row) + ImGui::GetFrameHeight() * 0.5f);
    }
    static float ButtonWidth(const char* label) {
        return ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2.0f;
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : Access::Entries(*mWindow)) {
            names.push_back(entry.Name);
        }
        return names;
    }

    std::shared_ptr<Vorn::FileBrowserWindow> mWindow;
    std::vector<std::optional<Path>> mAnswers;
    // Runs once in the host window, after the browser drew.
    std::function<void()> mAfterDraw;

private:
    std::vector<Path> mOldMountRoots;
    std::vector<Path> mOldUserMountRoots;
};

// Sets an environment variable (or unsets it, for nullopt) for one scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, std::optional<std::string> value) : mName(name) {
        if (const char* old = std::getenv(name)) {
            mOld = old;
        }
        Set(value);
    }
    ~ScopedEnvironment() { Set(mOld); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void Set(const std::optional<std::string>& value) {
        if (value) {
            setenv(mName.c_str(), value->c_str(), 1);
        } else {
            unsetenv(mName.c_str());
        }
    }
    std::string mName;
    std::optional<std::string> mOld;
};
