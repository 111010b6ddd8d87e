#include "fast/GfxHandlers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

#include "fast/GfxCommandDecoder.h"
#include "fast/GfxGeometryDecode.h"
#include "vorn/ActiveContext.h"
#include "vorn/fast/FrameLimits.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/ResourcePathMarks.h"
#include "vorn/utils/LogText.h"

// The runtime's own geometry commands: matrices, vertices and memory named by
// resource path or path hash, custom shaders, and the texture-cache
// invalidation. A resource that cannot be found skips its command (the
// resource manager logs its own failures).
namespace Fast {

namespace {

// A resource's data for the moment of a command. The resource manager's cache
// keeps it alive meanwhile.
struct ResourceBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

std::shared_ptr<Vorn::IResource> ResourceByHash(const char* command, uint64_t hash, GfxResource type) {
    return gfx_named_resource(command, hash, type);
}

ResourceBytes BytesOf(const std::shared_ptr<Vorn::IResource>& resource) {
    if (resource == nullptr || resource->GetRawPointer() == nullptr) {
        return {};
    }
    return {static_cast<const uint8_t*>(resource->GetRawPointer()), resource->GetPointerSize()};
}

ResourceBytes ResourceBytesByPath(const char* command, const char* path, GfxResource type) {
    return BytesOf(gfx_named_resource(command, path, type));
}

// The matrix parameter bits as the selected microcode stores them: S2DEX
// (and a number without a table) reads its flags as F3DEX2 does, so it
// stores them as F3DEX2 does too.
uint8_t MatrixParameters(const F3DGfx& cmd) {
    return GfxDecode::IsF3DFamily(gfx_get_target_ucode()) ? GfxDecode::MtxParamsF3d(cmd)
                                                          : GfxDecode::MtxParamsF3dex2(cmd);
}

// A matrix resource too small for a matrix is not read. Resource bytes are
// read as records through an aligned copy: a resource's data, or an offset
// into it, may lie at any byte.
void MatrixFromResource(uint8_t parameters, const ResourceBytes& bytes) {
    if (bytes.data == nullptr || bytes.size < sizeof(MtxS)) {
        return;
    }
    MtxS matrix;
    std::memcpy(&matrix, bytes.data, sizeof(matrix));
    GfxCurrent()->GfxSpMatrix(parameters, &matrix);
}

bool MatrixByPath(F3DGfx** cmd, uint8_t parameters) {
    MatrixFromResource(parameters,
                       ResourceBytesByPath("G_MTX_KVA_FILEPATH", gfx_text_operand(**cmd), GfxResource::Matrix));
    return false;
}

bool MatrixByHash(F3DGfx** cmd, uint8_t parameters) {
    const F3DGfx* command = *cmd;
    (*cmd)++;
    MatrixFromResource(parameters,
                       BytesOf(ResourceByHash("G_MTX_KVA", GfxDecode::HashInNext(command), GfxResource::Matrix)));
    return false;
}

// Vertices from a resource: no more than the `available` bytes hold (and
// no more than the table takes), read through an aligned copy.
void VerticesFromResource(Interpreter& gfx, uint64_t count, uint64_t dest, const uint8_t* data, size_t available) {
    std::array<F3DVtx, kLoadedVertexCount> vertices;
    count = std::min<uint64_t>({count, available / sizeof(F3DVtx), vertices.size()});
    std::memcpy(vertices.data(), data, count * sizeof(F3DVtx));
    gfx.GfxSpVertex(count, dest, vertices.data());
}

// Data of a light or viewport record read by move memory: the largest record is 16 bytes.
constexpr size_t kMoveMemRecordBytes = 16;
// The F3D form of the command skips this many bytes of the resource when its flag is 1.
constexpr size_t kMoveMemFlagSkip = 8;

// What a refused shader push names: the text, or that there is none; a
// shader's name is "__KVA__" and its template's path.
std::string ShaderNameText(const char* name) {
    if (name == nullptr) {
        return "no name (a null pointer)";
    }
    if (!gfx_text_address_plausible(name)) {
        return fmt::format("no name (the address 0x{:X} holds no text)", reinterpret_cast<uintptr_t>(name));
    }
    return "\"" + Vorn::LogText(name) + "\" does not begin with " + std::string(Vorn::kKvaSignature);
}

} // namespace

bool gfx_mtx_kva_filepath_handler_custom(F3DGfx** cmd) {
    return MatrixByPath(cmd, MatrixParameters(**cmd));
}

bool gfx_mtx_kva_filepath_handler_custom_f3d(F3DGfx** cmd) {
    return MatrixByPath(cmd, GfxDecode::MtxParamsF3d(**cmd));
}

bool gfx_mtx_kva_filepath_handler_custom_f3dex2(F3DGfx** cmd) {
    return MatrixByPath(cmd, GfxDecode::MtxParamsF3dex2(**cmd));
}

bool gfx_mtx_kva_handler_custom(F3DGfx** cmd) {
    return MatrixByHash(cmd, MatrixParameters(**cmd));
}

bool gfx_mtx_kva_handler_custom_f3d(F3DGfx** cmd) {
    return MatrixByHash(cmd, GfxDecode::MtxParamsF3d(**cmd));
}

bool gfx_mtx_kva_handler_custom_f3dex2(F3DGfx** cmd) {
    return MatrixByHash(cmd, GfxDecode::MtxParamsF3dex2(**cmd));
}

bool gfx_vtx_kva_filepath_handler_custom(F3DGfx** cmd) {
    const F3DGfx* command = *cmd;
    (*cmd)++;
    const GfxDecode::VertexPathLoad load = GfxDecode::VtxKvaFilePathFields(command[1]);
    const ResourceBytes bytes =
        ResourceBytesByPath("G_VTX_KVA_FILEPATH", gfx_text_operand(*command), GfxResource::Vertex);
    const size_t offset = size_t{load.firstVertex} * sizeof(F3DVtx);
    if (bytes.data == nullptr || offset >= bytes.size) {
        return false;
    }
    VerticesFromResource(*GfxCurrent(), load.count, load.dest, bytes.data + offset, bytes.size - offset);
    return false;
}

bool gfx_vtx_hash_handler_custom(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    const F3DGfx* command = *cmd;
    (*cmd)++;
    const GfxDecode::VertexLoad load = GfxDecode::VtxF3dex2(*command);

    // w1 is a byte offset into the resource, or else the list's own
    // address. The command's words are never rewritten: a list from an
    // archive is shared, and the resource is looked up on every run.
    const uint8_t* data = nullptr;
    size_t available = SIZE_MAX;
    std::shared_ptr<Vorn::IResource> resource;
    if (command->w1 <= GfxDecode::kMaxVertexResourceOffset) {
        resource = ResourceByHash("G_VTX_KVA_HASH", GfxDecode::HashInNext(command), GfxResource::Vertex);
        const ResourceBytes bytes = BytesOf(resource);
        const uint64_t offset = command->w1;
        if (bytes.data == nullptr || offset >= bytes.size) {
            return false;
        }
        data = bytes.data + offset;
        available = bytes.size - offset;
    } else {
        data = static_cast<const uint8_t*>(gfx->ResolveAddress(command->w1, "G_VTX_KVA_HASH"));
        if (data == nullptr) {
            return false;
        }
    }
    if (load.dest < 0) {
        return false;
    }
    VerticesFromResource(*gfx, load.count, static_cast<uint64_t>(load.dest), data, available);
    return false;
}

bool gfx_movemem_handler_kva(F3DGfx** cmd) {
    const F3DGfx* command = *cmd;
    (*cmd)++;
    const GfxDecode::MoveMemKva fields = GfxDecode::MoveMemKvaFields(*command);
    auto resource = ResourceByHash("KVA_G_MOVEMEM_HASH", GfxDecode::HashInNext(command), GfxResource::Light);
    const ResourceBytes bytes = BytesOf(resource);
    if (bytes.data == nullptr) {
        return false;
    }
    auto gfx = GfxCurrent();
    const bool f3dex2 = gfx_get_target_ucode() == ucode_f3dex2;
    const size_t skip = !f3dex2 && fields.flag == 1 ? kMoveMemFlagSkip : 0;
    if (bytes.size < skip + kMoveMemRecordBytes) {
        return false;
    }
    // A light's entry lies at any byte of its resource: the records read
    // from it (viewports of 16-bit fields) get an aligned copy.
    alignas(8) uint8_t record[kMoveMemRecordBytes];
    std::memcpy(record, bytes.data + skip, sizeof(record));
    if (f3dex2) {
        gfx->GfxSpMovememF3dex2(fields.index, fields.offset, record);
    } else {
        gfx->GfxSpMovememF3d(fields.index, fields.offset, record);
    }
    return false;
}

bool gfx_push_shader(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    // A name: a list resource's own text is one (it ends inside the list).
    const char* name = static_cast<const char*>(gfx->ResolveData((*cmd)->w1, "G_PUSH_SHADER").data);
    if (name == nullptr && (*cmd)->w1 != 0) {
        return false;
    }
    if (!gfx_check_image_signature(name)) {
        if (gfx->FirstListFault(kListFaultShaderName)) {
            SPDLOG_ERROR("G_PUSH_SHADER: Shader is not a valid KVA resource name, unable to register push shader: {}",
                         ShaderNameText(name));
        }
        return false;
    }
    const std::string_view shader = std::string_view(name).substr(Vorn::kKvaSignature.size());
    // The name is hashed once to find its id.
    gfx->mMeteredApi.ChargeWork((shader.size() + 1) * kWorkPerTextByte);
    const auto registered = gfx->mCustomShaderIds.find(std::string(shader));
    if (!FrameStoreHasRoom(FrameStore::Shaders, gfx->mShaderStack.size())) {
        gfx->mShaderPushesDropped++;
        return false;
    }
    // The id of no custom shader (an empty stack's): the default draws, and
    // the list's pop still finds this push.
    uint64_t id = ~uint64_t{0};
    if (registered != gfx->mCustomShaderIds.end()) {
        id = registered->second;
    } else if (gfx->mCustomShaders.size() < Interpreter::kMaxCustomShaders) {
        id = gfx->mNextShaderId++;
        gfx->mCustomShaders.emplace(id, std::string(shader));
        gfx->mCustomShaderIds.emplace(std::string(shader), id);
    } else if (gfx->FirstListFault(kListFaultShaderName, ListFaultKey("custom shader bound"))) {
        SPDLOG_ERROR("G_PUSH_SHADER: {} distinct custom shaders are registered, the most a run keeps; the push of {} "
                     "is skipped and the default shader draws",
                     Interpreter::kMaxCustomShaders, Vorn::LogText(shader));
    }
    gfx->mShaderStack.push(id);
    return false;
}

bool gfx_pop_shader(F3DGfx** /*cmd*/) {
    auto gfx = GfxCurrent();
    // A pop undoes the last push, kept or dropped.
    if (gfx->mShaderPushesDropped > 0) {
        gfx->mShaderPushesDropped--;
    } else if (!gfx->mShaderStack.empty()) {
        gfx->mShaderStack.pop();
    }
    return false;
}

bool gfx_invalidate_tex_cache_handler_f3dex2(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    // The address is compared with the cached ones, never read.
    const uint64_t address = (*cmd)->w1;
    if (address == 0) {
        gfx->TextureCacheClear();
    } else {
        gfx->TextureCacheDelete(reinterpret_cast<const uint8_t*>(address));
    }
    return false;
}

} // namespace Fast
