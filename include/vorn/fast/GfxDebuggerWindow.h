#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vorn/Export.h"
#include "vorn/fast/F3DGfx.h"
#include "vorn/window/gui/GuiWindow.h"

namespace Fast {
class Interpreter;
class GfxDebugger;
struct RawTexMetadata;
struct DebuggerRow;
struct DebuggerFollow;
} // namespace Fast

namespace QNZ {

// The graphics debugger's window. While the game runs it offers "Debug",
// which asks for debugging; once an engine has captured its frame's root
// list, it shows that list as a tree of commands (address, index, readable
// text; called lists as children), the interpreter's source-location markers,
// textures and colours as the previous frame left them, and "Resume Game".
// Pressing a row, or dragging across rows with the button held, moves the
// break point there; the next run of the list stops in front of it.
//
// The engines construct and register it; it works while the active context's
// window is a Fast::Fast3dWindow. Frame thread only. The game's lists are read
// as the interpreter reads them and never past their ends: lists end by the
// selected microcode and are capped (by the resource's length when they come
// from one), texts are read only at plausible addresses and up to a limit,
// and an address that resolves to no plausible list has no child. What one
// GUI frame does is bounded whatever the lists hold: an open list shows a
// page of rows, its last row opening the next page, and a called list is
// read for the microcode it leaves once for each held frame.
class QNZ_API GfxDebuggerWindow : public Vorn::GuiWindow {
public:
    using Vorn::GuiWindow::GuiWindow;
    ~GfxDebuggerWindow() override;

protected:
    // "Debug", or "Resume Game" and the debugger view.
    void DrawElement() override;
    void InitElement() override;
    // Finds the active window's interpreter when the reference has none.
    void UpdateElement() override;

private:
    void DrawDisas();
    // One list from `list + from` on, at most `limit` commands from `list`
    // and a page of rows, read under the microcode `ucode` it starts under;
    // `nodePath` holds the break-point
    // path of the row that opened it, `parentPos` that row's position in the
    // tree (0 for the root list).
    void DrawDisasNode(const Fast::F3DGfx* list, size_t from, size_t limit, uint32_t ucode,
                       std::vector<const Fast::F3DGfx*>& nodePath, float parentPos) const;
    // One row and, when it is open, its child list.
    void DrawDisasCommandNode(const Fast::DebuggerRow& row, std::vector<const Fast::F3DGfx*>& nodePath,
                              float parentPos) const;
    void DrawLoadedTextureInfo(const std::string& caption, const std::string& textureName,
                               const Fast::RawTexMetadata& metadata, bool reload);

    std::vector<const Fast::F3DGfx*> mLastBreakPoint;
    std::weak_ptr<Fast::Interpreter> mInterpreter;
    // The root list shown and the microcode its frame started under, noted
    // when it is first shown: later runs stop at the break point, and the
    // microcode then in effect is that of the stop, not of the frame's start.
    const Fast::F3DGfx* mRootList = nullptr;
    uint32_t mRootUcode = 0;
    // What following called lists found for the held frame, made afresh with
    // each root list: every GUI frame walks the open lists again, but reads a
    // called list for its microcode once.
    std::shared_ptr<Fast::DebuggerFollow> mFollow;
};

} // namespace QNZ
