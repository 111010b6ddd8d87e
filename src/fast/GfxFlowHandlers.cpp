#include "fast/GfxHandlers.h"

#include <spdlog/spdlog.h>

#include "fast/GfxCommandDecoder.h"
#include "fast/GfxDispatch.h"
#include "vorn/ActiveContext.h"
#include "vorn/fast/FrameLimits.h"
#include "vorn/fast/GfxExecStack.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/resource/Resource.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/utils/LogText.h"

namespace Fast {

namespace {

// A list read from a resource, with the end of its data: the list ends
// there even if its data holds no end command.
struct ResourceListData {
    F3DGfx* list = nullptr;
    const F3DGfx* end = nullptr;
};

// Where a list's commands begin: an address no command can lie at (one not
// aligned to a command's words) names no list, whatever road reached it.
F3DGfx* CommandsAt(void* address, const char* command) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    if (at % alignof(F3DGfx) == 0) {
        return static_cast<F3DGfx*>(address);
    }
    if (FirstListFault(kListFaultOddAddress, ListFaultKey(command))) {
        SPDLOG_ERROR("{}: the list address 0x{:X} is not aligned to {} bytes, where commands lie; the command is "
                     "skipped",
                     command, at, alignof(F3DGfx));
    }
    return nullptr;
}

// The display list a command names by path or hash; empty for a missing
// one and for a resource of another type (`otherType`, with its line).
template <typename Name> ResourceListData ResourceList(const char* command, Name name, bool* otherType = nullptr) {
    auto resource = gfx_named_resource(command, name, GfxResource::DisplayList, otherType);
    if (resource == nullptr) {
        return {};
    }
    auto* list = static_cast<Vorn::Resource<F3DGfx>*>(resource.get());
    F3DGfx* commands = CommandsAt(list->GetPointer(), command);
    if (commands == nullptr) {
        return {};
    }
    return {commands, commands + list->GetPointerSize() / sizeof(F3DGfx)};
}

// A list address through the segment table; null when it names no list.
F3DGfx* ResolveList(Interpreter& gfx, uint64_t address, const char* command) {
    void* resolved = gfx.ResolveAddress(address, command);
    return resolved != nullptr ? CommandsAt(resolved, command) : nullptr;
}

// Enters a list found for the command at the top slot: as a branch (the top
// slot takes the target) or as a call. A call past the nesting limit, or a
// branch past the limit of lists left by branches, ends the list at the top
// slot there instead: the rest of it is skipped, as if its end command came
// next. Returns the handler's result.
bool Enter(F3DGfx** cmd, F3DGfx* command, F3DGfx* target, bool branch, const F3DGfx* end = nullptr) {
    if (target == nullptr) {
        return false;
    }
    const bool room = branch ? FrameStoreHasRoom(FrameStore::BranchMarkers, g_exec_stack.markers)
                             : FrameStoreHasRoom(FrameStore::Calls, g_exec_stack.lists());
    if (!room) {
        g_exec_stack.ret();
        return true;
    }
    if (branch) {
        *cmd = target;
        g_exec_stack.branch(command, end);
        return true;
    }
    g_exec_stack.call(command, target, end);
    return false;
}

} // namespace

bool gfx_dl_handler_common(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    F3DGfx* command = *cmd;
    return Enter(cmd, command, ResolveList(*gfx, command->w1, "G_DL"), GfxDecode::IsBranchForm(*command));
}

bool gfx_end_dl_handler_common(F3DGfx** /*cmd*/) {
    if (auto gfx = GfxCurrent()) {
        gfx->mMarkerOn = false;
    }
    // The caller's slot already points past its call.
    g_exec_stack.ret();
    return true;
}

bool gfx_dl_kva_filepath_handler_custom(F3DGfx** cmd) {
    F3DGfx* command = *cmd;
    const char* path = gfx_text_operand(*command);
    bool otherType = false;
    const ResourceListData target = ResourceList("G_DL_KVA_FILEPATH", path, &otherType);
    if (target.list == nullptr && !otherType) {
        // A port's typo would otherwise draw nothing and say nothing.
        if (FirstListFault(kListFaultResourceFile, ListFaultKey("G_DL_KVA_FILEPATH") ^ ListFaultKey(path))) {
            SPDLOG_ERROR("G_DL_KVA_FILEPATH: display list {} loads nothing: {}; the {} is skipped", Vorn::LogText(path),
                         gfx_missing_resource_reason(path, false, "display list"),
                         GfxDecode::IsBranchForm(*command) ? "branch" : "call");
        }
    }
    if (target.list == nullptr) {
        return false;
    }
    return Enter(cmd, command, target.list, GfxDecode::IsBranchForm(*command), target.end);
}

bool gfx_dl_kva_hash_handler_custom(F3DGfx** cmd) {
    F3DGfx* command = *cmd;
    if (GfxDecode::IsBranchForm(*command)) {
        // Replaces the running list: no marker, no path entry.
        auto gfx = GfxCurrent();
        F3DGfx* target = ResolveList(*gfx, command->w1, "G_DL_KVA_HASH");
        if (target == nullptr) {
            return false;
        }
        *cmd = target;
        g_exec_stack.forgetTopEnd();
        return true;
    }
    (*cmd)++;
    const ResourceListData target = ResourceList("G_DL_KVA_HASH", GfxDecode::HashInNext(command));
    return Enter(cmd, command, target.list, false, target.end);
}

bool gfx_dl_index_handler(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    F3DGfx* command = *cmd;
    // The command's place in its segment, as the segmented address of it.
    const uint64_t address = (GfxDecode::DlIndexSegment(*command) << 24) | GfxDecode::DlIndexOffset(*command) | 1;
    return Enter(cmd, command, ResolveList(*gfx, address, "G_DL_INDEX"), GfxDecode::IsBranchForm(*command));
}

bool gfx_branch_z_kva_handler_f3dex2(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    F3DGfx* command = *cmd;
    (*cmd)++;
    const uint8_t vertex = GfxDecode::BranchZVertex(*command);
    const bool always = gfx->mRsp->extra_geometry_mode & EX_ALWAYS_EXECUTE_BRANCH;
    // A vertex number past the loaded vertices has no depth to pass the test.
    const bool passes =
        vertex < kLoadedVertexCount && GfxDecode::BranchZThreshold(*command) >= gfx->mRsp->loaded_vertices[vertex].z;
    if (!always && !passes) {
        return false;
    }
    const ResourceListData target = ResourceList("G_BRANCH_Z_KVA", GfxDecode::HashInNext(command));
    return Enter(cmd, command, target.list, true, target.end);
}

bool gfx_noop_handler_f3dex2(F3DGfx** cmd) {
    const F3DGfx& command = **cmd;
    const uint8_t subcommand = GfxDecode::NoopSubcommand(command);
    const uint16_t value = GfxDecode::NoopValue(command);
    if (subcommand == GfxDecode::kNoopOpenDisp) {
        // The file name is a text; one that does not resolve leaves the
        // marker without it, so that opens and closes stay paired.
        const char* name = GfxDispatchTable(gfx_get_target_ucode())[GfxDecode::Opcode(command)].name;
        g_exec_stack.openDisp(GfxCurrent()->ResolveText(command.w1, name), value);
    } else if (subcommand == GfxDecode::kNoopCloseDisp) {
        if (g_exec_stack.hasOpenDisp()) {
            g_exec_stack.closeDisp();
        } else {
            if (FirstListFault(kListFaultCloseMarker)) {
                SPDLOG_WARN("CLOSE_DISPS without matching open {}:{}", subcommand, value);
            }
        }
    }
    return false;
}

bool gfx_marker_handler_kva(F3DGfx** cmd) {
    if (auto gfx = GfxCurrent()) {
        gfx->mMarkerOn = true;
    }
    (*cmd)++;
    return false;
}

bool gfx_pushcd_handler_custom(F3DGfx** cmd) {
    gfx_push_current_dir(gfx_text_operand(**cmd));
    return false;
}

bool gfx_stubbed_command_handler(F3DGfx** /*cmd*/) {
    return false;
}

bool gfx_cull_dl_handler_f3dex2(F3DGfx** cmd) {
    return gfx_stubbed_command_handler(cmd);
}

bool gfx_spnoop_command_handler_f3dex2(F3DGfx** cmd) {
    return gfx_stubbed_command_handler(cmd);
}

bool gfx_load_ucode_handler_f3dex2(F3DGfx** /*cmd*/) {
    if (auto gfx = GfxCurrent()) {
        gfx->mRsp->fog_mul = 0;
        gfx->mRsp->fog_offset = 0;
    }
    return false;
}

} // namespace Fast
