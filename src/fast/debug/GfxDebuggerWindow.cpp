/*
 * Draws the graphics debugger's ImGui window: a button that asks for debugging while the game runs
 * and, while a frame is held, state panels above a tree of the display list's commands.
 * DrawElement chooses between the two and drops what was kept for the held frame once debugging
 * ends. DrawDisas renews it when the held list changes, then DrawDisasNode and
 * DrawDisasCommandNode call each other, one level for each opened list. They share one nodePath,
 * the commands that lead from the root list to a row, and that path is the form in which the
 * debugger is asked for and given its break point.
 */
#include "vorn/fast/GfxDebuggerWindow.h"

#include <memory>

#include <SDL2/SDL.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "fast/debug/GfxDebuggerListWalk.h"
#include "vorn/ActiveContext.h"
#include "vorn/fast/Fast3dGui.h"
#include "vorn/fast/Fast3dWindow.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/GfxDebugger.h"
#include "vorn/fast/GfxExecStack.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/fast/RdpState.h"
#include "vorn/fast/resource/Texture.h"

namespace QNZ {

namespace {

// Null when there is no active window or it is of another kind, so the callers test the result.
std::shared_ptr<Fast::Fast3dWindow> WindowOfActiveContext() {
    return std::dynamic_pointer_cast<Fast::Fast3dWindow>(Vorn::ActiveWindow());
}

std::shared_ptr<Fast::GfxDebugger> DebuggerOfActiveWindow() {
    const auto window = WindowOfActiveContext();
    return window ? window->GetGfxDebugger() : nullptr;
}

// Joins the path from the outermost list inward: commands at 0x1000 and 0x2040 read
// "/0x1000/0x2040", and an empty path gives an empty text.
std::string BreakPointText(const std::vector<const Fast::F3DGfx*>& path) {
    std::string text;
    for (const Fast::F3DGfx* cmd : path) {
        text += fmt::format("/0x{:x}", reinterpret_cast<uintptr_t>(cmd));
    }
    return text;
}

} // namespace

GfxDebuggerWindow::~GfxDebuggerWindow() = default;

void GfxDebuggerWindow::InitElement() {}

void GfxDebuggerWindow::UpdateElement() {
    // An unset weak pointer counts as expired too, so this covers the first lookup as well as a
    // replaced interpreter, without the window keeping the old one alive.
    if (!mInterpreter.expired()) {
        return;
    }
    if (const auto window = WindowOfActiveContext()) {
        mInterpreter = window->GetInterpreterWeak();
    }
}

void GfxDebuggerWindow::DrawElement() {
    const auto debugger = DebuggerOfActiveWindow();
    if (debugger == nullptr) {
        return;
    }
    if (!debugger->IsDebugging()) {
        // The next held frame may have its list at the same address with other commands in it.
        // Clearing both makes DrawDisas start again instead of reusing the microcodes found for
        // this one.
        mRootList = nullptr;
        mFollow.reset();
        if (ImGui::Button("Debug")) {
            debugger->RequestDebugging();
        }
        return;
    }
    if (ImGui::Button("Resume Game")) {
        debugger->ResumeGame();
        // Leaves before DrawDisas, so no list is walked in the GUI frame that lets the game go on.
        return;
    }
    DrawDisas();
}

void GfxDebuggerWindow::DrawDisas() {
    const auto debugger = DebuggerOfActiveWindow();
    // The lock keeps the interpreter alive to the end of this draw; its rasteriser state is read
    // through references below.
    const auto interpreter = mInterpreter.lock();
    if (debugger == nullptr || interpreter == nullptr) {
        return;
    }
    const Fast::F3DGfx* root = debugger->GetDisplayList();
    // Marks a newly held frame. The starting microcode is read together with the new cache, so the
    // rows are decoded from the same start in each GUI frame until the root changes.
    if (root != mRootList || mFollow == nullptr) {
        mRootList = root;
        mRootUcode = Fast::gfx_get_target_ucode();
        mFollow = std::make_shared<Fast::DebuggerFollow>();
    }
    ImGui::Text("dlist: %p", static_cast<const void*>(root));
    const auto& breakPoint = debugger->GetBreakPoint();
    ImGui::Text("BreakPoint: %s", BreakPointText(breakPoint).c_str());

    // Textures are loaded again only when the break point has moved, not in each GUI frame. The
    // copy is updated at once, so one move gives one GUI frame with reload set.
    const bool reload = breakPoint != mLastBreakPoint;
    if (reload) {
        mLastBreakPoint = breakPoint;
    }

    // ImGui wants an EndChild for each BeginChild whatever that returned, so the results are not
    // tested. The SameLine calls between the groups put the three panels side by side.
    ImGui::BeginChild("###State", ImVec2(0, 200), true);
    {
        ImGui::BeginGroup();
        ImGui::Text("Disp Stack");
        ImGui::BeginChild("### Disp Stack", ImVec2(400, 0), true, ImGuiWindowFlags_HorizontalScrollbar);
        for (const auto& disp : Fast::g_exec_stack.getDisp()) {
            // The file text is a word of the game's list.
            const std::string file = Fast::ReadGameText(reinterpret_cast<uintptr_t>(disp.file));
            // Passed through "%s" because the file text comes from the game: a percent sign in it
            // must not be read as a format.
            ImGui::Text("%s", fmt::format("{}:{}", file, disp.line).c_str());
        }
        ImGui::EndChild();
        ImGui::EndGroup();
    }
    ImGui::SameLine();
    {
        ImGui::BeginGroup();
        ImGui::Text("Tiles");
        ImGui::BeginChild("### Tile", ImVec2(400, 0), true);
        ImGui::Text("Loaded Textures");
        const Fast::RdpState& rdp = *interpreter->mRdp;
        for (int slot = 0; slot < 2; slot++) {
            const Fast::RawTexMetadata& metadata = rdp.loaded_textures[slot].raw_tex_metadata;
            // The slot is part of the texture's name, so loading one slot's picture does not
            // replace the other's.
            DrawLoadedTextureInfo(fmt::format("{}: {}x{}; type={}", slot, metadata.width, metadata.height,
                                              Fast::GetTextureTypeName(metadata.type)),
                                  fmt::format("GfxDebuggerWindowLoadedTexture{}", slot), metadata, reload);
        }
        ImGui::Text("Texture To Load");
        const Fast::RawTexMetadata& toLoad = rdp.texture_image.raw_tex_metadata;
        DrawLoadedTextureInfo(
            fmt::format("{}x{}; type={}", toLoad.width, toLoad.height, Fast::GetTextureTypeName(toLoad.type)),
            "GfxDebuggerWindowTextureToLoad", toLoad, reload);
        ImGui::EndChild();
        ImGui::EndGroup();
    }
    ImGui::SameLine();
    {
        ImGui::BeginGroup();
        const Fast::RdpState& rdp = *interpreter->mRdp;
        const std::pair<const char*, Fast::RGBA> colours[] = {
            {"Env Color", rdp.env_color},   {"Prim Color", rdp.prim_color},           {"Fog Color", rdp.fog_color},
            {"Fill Color", rdp.fill_color}, {"Grayscale Color", rdp.grayscale_color},
        };
        for (const auto& [label, colour] : colours) {
            // Rebuilt from the rasteriser state every frame: an edit in the
            // picker never reaches the game.
            float rgb[3] = {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f};
            // ColorEdit3 takes channels from 0 to 1, so a 51 shows as 0.2. NoInputs leaves the
            // colour square without its number fields.
            ImGui::ColorEdit3(label, rgb, ImGuiColorEditFlags_NoInputs);
        }
        ImGui::EndGroup();
    }
    ImGui::EndChild();

    ImGui::BeginChild("##Disassembler", ImVec2(0, 0), true);
    std::vector<const Fast::F3DGfx*> nodePath;
    // The path starts empty, and a parent position of 0 stands for no parent, which keeps "Scroll
    // to parent" out of the root rows' menus.
    DrawDisasNode(root, 0, Fast::kDebuggerListLimit, mRootUcode, nodePath, 0.0f);
    ImGui::EndChild();
}

void GfxDebuggerWindow::DrawLoadedTextureInfo(const std::string& caption, const std::string& textureName,
                                              const Fast::RawTexMetadata& metadata, bool reload) {
    const auto window = WindowOfActiveContext();
    auto gui = window ? std::dynamic_pointer_cast<Fast::Fast3dGui>(window->GetGui()) : nullptr;
    if (gui != nullptr && reload) {
        if (auto texture = std::dynamic_pointer_cast<Fast::Texture>(metadata.resource)) {
            // The name is the key for the lookup below, so the old picture is dropped before the
            // new one takes its name.
            gui->UnloadTexture(textureName);
            gui->LoadGuiTexture(textureName, *texture, "", ImVec4(1, 1, 1, 1));
        }
    }
    ImGui::Text("%s", caption.c_str());
    void* id = gui != nullptr ? gui->GetTextureByName(textureName) : nullptr;
    if (id != nullptr) {
        ImGui::Image(id, ImVec2(100, 100), ImVec2(0, 0), ImVec2(1, 1));
    } else {
        // No texture of that name yet: keep the layout without drawing the font atlas.
        ImGui::Dummy(ImVec2(100, 100));
    }
}

// Draws one page of one list. It is reached only for the root and for opened rows, so a GUI frame
// costs as much as the user has unfolded, and a list that calls itself opens one level at a time
// instead of recursing without end.
void GfxDebuggerWindow::DrawDisasNode(const Fast::F3DGfx* list, size_t from, size_t limit, uint32_t ucode,
                                      std::vector<const Fast::F3DGfx*>& nodePath, float parentPos) const {
    const auto interpreter = mInterpreter.lock();
    const auto rows = Fast::WalkDebuggerList(list, limit, ucode, interpreter.get(), from, mFollow.get());
    for (const Fast::DebuggerRow& row : rows) {
        DrawDisasCommandNode(row, nodePath, parentPos);
    }
}

void GfxDebuggerWindow::DrawDisasCommandNode(const Fast::DebuggerRow& row, std::vector<const Fast::F3DGfx*>& nodePath,
                                             float parentPos) const {
    const auto debugger = DebuggerOfActiveWindow();
    // The command stays on the path while its row and children are drawn; the pop at the end hands
    // the path back to the caller unchanged. An early return between the two would spoil the paths
    // of the rows that follow.
    nodePath.push_back(row.cmd);
    const bool selected = debugger != nullptr && debugger->HasBreakPoint(nodePath);
    // Taken before the node moves the cursor, so it is the top of this row. It includes the scroll
    // offset, which lets a child's menu pass it to SetScrollY as it is.
    const float rowPos = ImGui::GetCursorPosY();

    // Only the arrow unfolds a row, so a click on its text can set the break point without opening
    // the list.
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow;
    if (selected) {
        flags |= ImGuiTreeNodeFlags_Selected;
    }
    if (row.child == nullptr) {
        flags |= ImGuiTreeNodeFlags_Leaf;
    }
    // The command's address is the node's ID. An open node puts its ID on ImGui's stack, so a list
    // shown under two callers keeps a separate open state under each.
    const bool open = ImGui::TreeNodeEx(row.cmd, flags, "%p:%4d: %s", static_cast<const void*>(row.cmd),
                                        static_cast<int>(row.index), row.text.c_str());

    // Blocked-by-active hovering lets a held button drag the break point
    // along the rows it passes, though the pressed row stays the active item.
    if (debugger != nullptr && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
        ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        debugger->SetBreakPoint(nodePath);
    }

    // Taken before the popup begins: inside it the current window is the menu, and the scroll
    // would go there instead of to the tree.
    ImGuiWindow* tree = ImGui::GetCurrentWindow();
    if (ImGui::BeginPopupContextItem()) {
        if (ImGui::MenuItem("Copy text")) {
            SDL_SetClipboardText(row.text.c_str());
        }
        if (ImGui::MenuItem("Copy address")) {
            SDL_SetClipboardText(fmt::format("0x{:x}", reinterpret_cast<uintptr_t>(row.cmd)).c_str());
        }
        if (parentPos > 0.0f && ImGui::MenuItem("Scroll to parent")) {
            // Applied with the next frame, once the menu has closed.
            ImGui::SetScrollY(tree, parentPos);
        }
        ImGui::EndPopup();
    }

    // ImGui reports a leaf as open too, so the child is tested separately and TreePop runs in both
    // cases.
    if (open) {
        if (row.child != nullptr) {
            // If call A leads to a list whose command B branches to a command C, the path of C is
            // /A/C, not /A/B/C. The row that ends a page works the same way, so a command's path
            // does not depend on the page that shows it. B is pushed again afterwards for the
            // final pop to remove.
            if (row.childWithoutPathEntry) {
                // The replacing list runs at this list's level.
                nodePath.pop_back();
                DrawDisasNode(row.child, row.childFrom, row.childLimit, row.ucode, nodePath, rowPos);
                nodePath.push_back(row.cmd);
            } else {
                DrawDisasNode(row.child, row.childFrom, row.childLimit, row.ucode, nodePath, rowPos);
            }
        }
        ImGui::TreePop();
    }
    nodePath.pop_back();
}

} // namespace QNZ
