#include "GfxDebuggerWindowFixture.h"

#include "fast/debug/GfxDebuggerListWalk.h"
#include "support/Command.h"
#include "support/LogCapture.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/resource/ResourceLoader.h"

using namespace FastKit;
using namespace GfxDebuggerKit;

namespace {

// "Debug" asks; the engine's capture makes the next frame stop before the
// first command with the first row selected; "Resume Game" draws nothing
// more that frame and the next frame runs whole again.
TEST_F(GfxDebuggerWindowTest, DebugStopsBeforeTheFirstCommandAndResumeRunsWhole) {
    auto root = List(Mark(1), Mark(2), Gbi::SPEndDisplayList(kEx2));
    mRoot = &root;
    Frames(2);
    EXPECT_EQ(MarksRun(), (std::vector<int>{1, 2}));
    EXPECT_FALSE(ChildShown("##Disassembler"));
    Frame([](ImGuiIO& io) { io.MousePos = ButtonAt(); });
    Frame([](ImGuiIO& io) { io.MouseDown[0] = true; });
    Frame([](ImGuiIO& io) { io.MouseDown[0] = false; });
    ASSERT_TRUE(mDebugger->IsDebugging());
    Frame();
    EXPECT_TRUE(mDebugger->HasBreakPoint(Path{root.data()}));
    EXPECT_TRUE(MarksRun().empty());
    EXPECT_TRUE(ChildShown("##Disassembler"));
    EXPECT_TRUE(ChildShown("###State"));
    EXPECT_EQ(TreeRows(), 3);

    Frame([](ImGuiIO& io) { io.MouseDown[0] = true; });
    Frame([](ImGuiIO& io) { io.MouseDown[0] = false; });
    EXPECT_FALSE(mDebugger->IsDebugging());
    EXPECT_FALSE(ChildShown("##Disassembler"));
    Frame();
    EXPECT_EQ(MarksRun(), (std::vector<int>{1, 2}));
}

// A press on a row of the second call of a list called twice selects that
// path only, and the next frame stops there; dragging with the button held
// moves the break point along the rows passed.
TEST_F(GfxDebuggerWindowTest, PressAndDragMoveTheBreakPointByPath) {
    const auto a = List(Mark(10), Mark(11), Gbi::SPEndDisplayList(kEx2));
    auto root = List(Mark(1), Gbi::SPDisplayList(kEx2, Gbi::Ptr(a.data())), Mark(2),
                     Gbi::SPDisplayList(kEx2, Gbi::Ptr(a.data())), Mark(3), Gbi::SPEndDisplayList(kEx2));
    mRoot = &root;
    StartDebugging();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(TreeRows(), 6);

    Click(Row(3, 0, true));
    ASSERT_EQ(TreeRows(), 9);
    Click(Row(5, 1));
    EXPECT_EQ(mDebugger->GetBreakPoint(), (Path{&root[3], &a[1]}));
    Frame();
    EXPECT_EQ(MarksRun(), (std::vector<int>{1, 10, 11, 2, 10}));

    Frame([](ImGuiIO& io) { io.MousePos = Row(0); });
    Frame([](ImGuiIO& io) { io.MouseDown[0] = true; });
    EXPECT_EQ(mDebugger->GetBreakPoint(), (Path{&root[0]}));
    Frame([](ImGuiIO& io) { io.MousePos = Row(1); });
    EXPECT_EQ(mDebugger->GetBreakPoint(), (Path{&root[1]}));
    Frame([](ImGuiIO& io) { io.MousePos = Row(2); });
    EXPECT_EQ(mDebugger->GetBreakPoint(), (Path{&root[2]}));
    Frame([](ImGuiIO& io) { io.MouseDown[0] = false; });
    Frame([](ImGuiIO& io) { io.MousePos = Row(7); });
    EXPECT_EQ(mDebugger->GetBreakPoint(), (Path{&root[2]}));
    Frame();
    EXPECT_EQ(MarksRun(), (std::vector<int>{1, 10, 11}));
}

// The context menu copies the row's text or its address to SDL's clipboard;
// "Scroll to parent" is offered in called lists only.
TEST_F(GfxDebuggerWindowTest, ContextMenuCopiesToTheClipboard) {
    const auto a = List(Gbi::DPPipeSync(), Gbi::SPEndDisplayList(kEx2));
    auto root = List(Mark(1), Gbi::SPDisplayList(kEx2, Gbi::Ptr(a.data())), Gbi::SPEndDisplayList(kEx2));
    mRoot = &root;
    StartDebugging();
    ASSERT_FALSE(HasFatalFailure());

    Click(Row(0), 1);
    ASSERT_GT(GImGui->OpenPopupStack.Size, 0);
    EXPECT_EQ(MenuItems(), 2);
    Click(MenuItem(1));
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
    char* text = SDL_GetClipboardText();
    EXPECT_EQ(std::string(text), fmt::format("0x{:x}", reinterpret_cast<uintptr_t>(&root[0])));
    SDL_free(text);

    Click(Row(1, 0, true));
    Click(Row(2, 1), 1);
    ASSERT_GT(GImGui->OpenPopupStack.Size, 0);
    EXPECT_EQ(MenuItems(), 3);
    Click(MenuItem(0));
    text = SDL_GetClipboardText();
    EXPECT_EQ(std::string(text), "gsDPPipeSync()");
    SDL_free(text);
}

// "Scroll to parent" in a called list's row scrolls the tree back to the
// row that called the list, once the menu has closed.
TEST_F(GfxDebuggerWindowTest, ScrollToParentReturnsToTheCallingRow) {
    std::vector<F3DGfx> a(80, Gbi::DPPipeSync());
    a.push_back(Gbi::SPEndDisplayList(kEx2));
    auto root = List(Mark(1), Gbi::SPDisplayList(kEx2, Gbi::Ptr(a.data())), Gbi::SPEndDisplayList(kEx2));
    mRoot = &root;
    StartDebugging();
    ASSERT_FALSE(HasFatalFailure());
    Click(Row(1, 0, true));
    ASSERT_EQ(TreeRows(), 84);
    ImGui::SetScrollY(Child("##Disassembler"), Pitch() * 40.0f);
    Frame();
    ASSERT_GT(Child("##Disassembler")->Scroll.y, Pitch() * 30.0f);
    Click(Row(45, 1), 1);
    ASSERT_EQ(MenuItems(), 3);
    Click(MenuItem(2));
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
    EXPECT_NEAR(Child("##Disassembler")->Scroll.y, ImGui::GetStyle().WindowPadding.y + Pitch(), 1.0f);
}

// The loaded textures' GUI images are made again from their resources only
// when the break point changed since the last view.
TEST_F(GfxDebuggerWindowTest, TextureImagesReloadOnlyWhenTheBreakPointMoves) {
    auto root = List(Mark(1), Mark(2), Gbi::SPEndDisplayList(kEx2));
    mRoot = &root;
    auto texture = std::make_shared<Fast::Texture>();
    texture->Type = 2;
    texture->Width = 4;
    texture->Height = 2;
    texture->Buffer = std::make_shared<std::vector<char>>(16, '\x7f');
    texture->ImageData = reinterpret_cast<uint8_t*>(texture->Buffer->data());
    texture->ImageDataSize = 16;
    const auto interpreter = mWindow->GetInterpreterWeak().lock();
    mBeforeFrame = [&] {
        auto& metadata = interpreter->mRdp->loaded_textures[1].raw_tex_metadata;
        metadata.resource = texture;
        metadata.width = 4;
        metadata.height = 2;
        metadata.type = 2;
    };
    auto uploads = [&] { return mLog.Matching("UploadTexture(4, 2)").size(); };
    StartDebugging();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(uploads(), 1u);
    EXPECT_NE(mGui->GetTextureByName("GfxDebuggerWindowLoadedTexture1"), nullptr);
    EXPECT_EQ(mGui->GetTextureByName("GfxDebuggerWindowLoadedTexture0"), nullptr);
    Frames(3);
    EXPECT_EQ(uploads(), 1u);
    Click(Row(1));
    EXPECT_EQ(uploads(), 2u);
    Frames(2);
    EXPECT_EQ(uploads(), 2u);
}

// Hostile lists through the window under ASan: texts at odd and unreadable
// words, a source-location marker whose file is an odd word, segments past
// the table, a wide block load whose data command reads as a call, and a
// resource list without an end (behind a depth branch the interpreter does
// not take), shown only up to the resource's length.
TEST_F(GfxDebuggerWindowTest, HostileListsAreShownWithoutReadingBeyondThem) {
    Serve("dl/open", List(Gbi::DPPipeSync(), Gbi::DPPipeSync(), Gbi::DPPipeSync()));
    const uint64_t hash = ResourceGetCrcByName("dl/open");
    const auto* open = static_cast<const F3DGfx*>(ResourceGetDataByCrc(hash));
    ASSERT_NE(open, nullptr);
    mWindow->GetInterpreterWeak().lock()->mRsp->loaded_vertices[0].z = 100.0f;
    auto root = List(Gbi::Cmd(0x00070005, 0x12345), Gbi::Cmd(0x28ULL << 24, 0x4321), Gbi::PushShader(0xFFFE),
                     Gbi::SPDisplayList(kEx2, 0x7F000001), Gbi::DLIndex(0xF0, 3), Gbi::BranchZKva(0, 0, hash),
                     Gbi::LoadBlockWide(7, 0xDE00, 0, 63, 0x10), Gbi::SPEndDisplayList(kEx2));
    mRoot = &root;
    StartDebugging();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(TreeRows(), 8);
    Click(Row(5, 0, true));
    EXPECT_EQ(TreeRows(), 11);
    Click(Row(8, 1));
    EXPECT_EQ(mDebugger->GetBreakPoint(), (Path{&root[5], open + 2}));
    Frames(2);
    EXPECT_EQ(MarksRun(), (std::vector<int>{5}));
}

// A list longer than a page shows a page of rows and a last row holding the
// rest; opened, the rest shows a page further, and a press on one of its rows
// selects that command of the list itself, with no entry for the page row.
TEST_F(GfxDebuggerWindowTest, ALongListShowsAPageAndTheRestOnDemand) {
    constexpr int kPage = static_cast<int>(Fast::kDebuggerRowLimit);
    std::vector<F3DGfx> root(kPage + 20, Gbi::DPPipeSync());
    root[0] = Mark(1);
    root[kPage + 5] = Mark(2);
    root.back() = Gbi::SPEndDisplayList(kEx2);
    mRoot = &root;
    StartDebugging();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(TreeRows(), kPage + 1);
    ImGui::SetScrollY(Child("##Disassembler"), Pitch() * static_cast<float>(kPage));
    Frames(2);
    Click(Row(kPage, 0, true));
    ASSERT_EQ(TreeRows(), kPage + 1 + 20);
    ImGui::SetScrollY(Child("##Disassembler"), Pitch() * static_cast<float>(kPage - 2));
    Frames(2);
    Click(Row(kPage + 1 + 6, 1));
    EXPECT_EQ(mDebugger->GetBreakPoint(), (Path{&root[kPage + 6]}));
    Frames(2);
    EXPECT_EQ(MarksRun(), (std::vector<int>{1, 2}));
}

// The working folder, which is the archive, holds two 4-bit (I4) texture
// resources written by Python's struct, one pixel row past the pixel bound
// of a GUI image; a factory of the texture kind reads them.
class GuiTexturePixelBound : public GfxDebuggerWindowTest {
protected:
    static constexpr uint32_t kTextureType = 0x53544558;

    void SetUp() override {
        int exitCode = -1;
        const std::string output = RunPython(R"(
import os, struct
width, height = 4096, 4097
image = bytes((width * height + 1) // 2)
head = bytes(4) + struct.pack('<IiQ', 0x53544558, 0, 1)
head += bytes(64 - len(head))
os.makedirs('textures', exist_ok=True)
for name in ('textures/past', 'textures/tile'):
    open(name, 'wb').write(head + struct.pack('<IIII', 5, width, height, len(image)) + image)
)",
                                             &exitCode);
        ASSERT_EQ(exitCode, 0) << output;
        GfxDebuggerWindowTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(mContext->GetResourceManager()->GetResourceLoader()->RegisterResourceFactory(
            std::make_shared<Fast::ResourceFactoryBinaryTextureV0>(), 0, "TestTexture", kTextureType, 0));
    }

    std::shared_ptr<Fast::Texture> Resource(const std::string& path) {
        return std::dynamic_pointer_cast<Fast::Texture>(mContext->GetResourceManager()->LoadResource(path, true));
    }
};

// Every road that decodes a texture for the GUI refuses one of more pixels
// than a GUI image may have before decoding it, stores nothing, and says so
// in one line naming the texture (its path, else its name in the GUI) and
// its size however often it is asked again: a texture given, a texture named
// by its path, and the graphics debugger's preview of a loaded tile, made
// again at each break point.
TEST_F(GuiTexturePixelBound, EveryRoadRefusesATexturePastTheBoundInOneLine) {
    const auto tile = Resource("textures/tile");
    ASSERT_NE(tile, nullptr);
    ASSERT_EQ(tile->Width, 4096);
    ASSERT_EQ(tile->Height, 4097);
    auto given = std::make_shared<Fast::Texture>();
    given->Type = tile->Type;
    given->Width = tile->Width;
    given->Height = tile->Height;
    given->Buffer = std::make_shared<std::vector<char>>(tile->ImageDataSize, '\x5a');
    given->ImageData = reinterpret_cast<uint8_t*>(given->Buffer->data());
    given->ImageDataSize = tile->ImageDataSize;
    auto root = List(Mark(1), Mark(2), Gbi::SPEndDisplayList(kEx2));
    mRoot = &root;
    const auto interpreter = mWindow->GetInterpreterWeak().lock();
    struct Road {
        const char* what;
        const char* name;
        const char* shown;
        std::function<void()> ask;
    };
    const Road roads[] = {
        {"a texture given", "given", "given", [&] { mGui->LoadGuiTexture("given", *given, "", ImVec4(1, 1, 1, 1)); }},
        {"a texture by path", "by path", "textures/past",
         [&] { mGui->LoadGuiTexture("by path", "textures/past", "", ImVec4(1, 1, 1, 1)); }},
        {"the debugger's preview", "GfxDebuggerWindowLoadedTexture0", "textures/tile",
         [&] {
             mBeforeFrame = [&] {
                 auto& metadata = interpreter->mRdp->loaded_textures[0].raw_tex_metadata;
                 metadata.resource = tile;
                 metadata.width = tile->Width;
                 metadata.height = tile->Height;
                 metadata.type = tile->Type;
             };
             if (!mDebugger->IsDebugging()) {
                 StartDebugging();
             }
             // The break point moves: the preview is made again.
             Click(Row(1));
             Frames(2);
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        LogCapture log(spdlog::level::warn);
        road.ask();
        road.ask();
        EXPECT_FALSE(mGui->HasTextureByName(road.name));
        EXPECT_TRUE(mLog.Matching("UploadTexture(4096, 4097)").empty()) << "decoded and uploaded";
        const std::string said =
            fmt::format("ImGui::ResourceLoad: Texture {} of 4096x4097 pixels is past the 16777216 a GUI image may have",
                        road.shown);
        size_t lines = 0;
        for (const std::string& line : log.Lines()) {
            lines += line.find(said) != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(lines, 1u) << log.Text();
    }
}

} // namespace
