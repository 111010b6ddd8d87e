#pragma once

#include <array>
#include <cstdint>

#include "fast/GfxCommandField.h"
#include "vorn/fast/F3DGfx.h"
#include "vorn/fast/RspState.h"

// The operand fields of the geometry commands, per microcode family, as pure
// functions of the command words: the interpreter's handlers and their tests
// decode through these.
namespace Fast::GfxDecode {

// The three loaded-vertex numbers of one triangle.
using Triangle = std::array<uint8_t, 3>;

// Vertex numbers come from display-list data: a triangle is drawn only when
// all three name an entry of the loaded-vertex table.
constexpr bool InVertexTable(const Triangle& tri) {
    return tri[0] < kLoadedVertexCount && tri[1] < kLoadedVertexCount && tri[2] < kLoadedVertexCount;
}

// F3DEX and F3DEX2 store vertex numbers doubled, in bits 1-7 of three bytes
// (bits 17-23, 9-15 and 1-7 of the word).
constexpr Triangle DoubledTriangle(uint64_t word) {
    return {static_cast<uint8_t>(Field(word, 17, 23)), static_cast<uint8_t>(Field(word, 9, 15)),
            static_cast<uint8_t>(Field(word, 1, 7))};
}

// G_TRI1 F3DEX2 (and G_TRI1_WIDE): the triangle is in w0.
constexpr Triangle Tri1F3dex2(const F3DGfx& cmd) {
    return DoubledTriangle(cmd.w0);
}
// G_TRI1 F3DEX: in w1.
constexpr Triangle Tri1F3dex(const F3DGfx& cmd) {
    return DoubledTriangle(cmd.w1);
}
// G_TRI1 F3D: the bytes of w1 hold ten times the vertex numbers.
constexpr Triangle Tri1F3d(const F3DGfx& cmd) {
    return {static_cast<uint8_t>(Field(cmd.w1, 16, 23) / 10), static_cast<uint8_t>(Field(cmd.w1, 8, 15) / 10),
            static_cast<uint8_t>(Field(cmd.w1, 0, 7) / 10)};
}
// G_TRI1_KVA: whole bytes, one in w0 and two in w1.
constexpr Triangle Tri1Kva(const F3DGfx& cmd) {
    return {static_cast<uint8_t>(Field(cmd.w0, 0, 7)), static_cast<uint8_t>(Field(cmd.w1, 16, 23)),
            static_cast<uint8_t>(Field(cmd.w1, 0, 7))};
}
// G_TRI2 (both families) and G_QUAD F3DEX2: one triangle per word.
constexpr std::array<Triangle, 2> Tri2(const F3DGfx& cmd) {
    return {DoubledTriangle(cmd.w0), DoubledTriangle(cmd.w1)};
}
// G_QUAD F3DEX: four doubled vertex numbers in the bytes of w1, B0 lowest;
// the triangles (B2, B1, B0) and (B2, B0, B3).
constexpr std::array<Triangle, 2> QuadF3dex(const F3DGfx& cmd) {
    const uint8_t b0 = static_cast<uint8_t>(Field(cmd.w1, 0, 7) / 2);
    const uint8_t b1 = static_cast<uint8_t>(Field(cmd.w1, 8, 15) / 2);
    const uint8_t b2 = static_cast<uint8_t>(Field(cmd.w1, 16, 23) / 2);
    const uint8_t b3 = static_cast<uint8_t>(Field(cmd.w1, 24, 31) / 2);
    return {Triangle{b2, b1, b0}, Triangle{b2, b0, b3}};
}

// A vertex load: how many vertices, and the first loaded-vertex entry they
// fill. The destination is signed: F3DEX2 stores the end, and an end below
// the count gives a negative first entry.
struct VertexLoad {
    uint32_t count;
    int32_t dest;
};
constexpr VertexLoad VtxF3dex2(const F3DGfx& cmd) {
    const uint32_t count = Field(cmd.w0, 12, 19);
    return {count, static_cast<int32_t>(Field(cmd.w0, 1, 7)) - static_cast<int32_t>(count)};
}
constexpr VertexLoad VtxF3dex(const F3DGfx& cmd) {
    return {Field(cmd.w0, 10, 15), static_cast<int32_t>(Field(cmd.w0, 17, 23))};
}
constexpr VertexLoad VtxF3d(const F3DGfx& cmd) {
    return {Field(cmd.w0, 4, 15), static_cast<int32_t>(Field(cmd.w0, 16, 19))};
}

// Matrix parameter bits: F3DEX2 stores them with the push bit inverted.
constexpr uint8_t MtxParamsF3dex2(const F3DGfx& cmd) {
    return static_cast<uint8_t>(Field(cmd.w0, 0, 7) ^ 1);
}
constexpr uint8_t MtxParamsF3d(const F3DGfx& cmd) {
    return static_cast<uint8_t>(Field(cmd.w0, 16, 23));
}

// G_POPMTX F3DEX2: w1 is a byte count, 64 per matrix.
constexpr uint32_t PopCountF3dex2(const F3DGfx& cmd) {
    return static_cast<uint32_t>(static_cast<uint32_t>(cmd.w1) >> 6);
}

// A field of the 64-bit other mode: `length` bits from `shift` up, the new
// bits already in place.
struct OtherModeField {
    uint32_t shift;
    uint32_t length;
    uint64_t data;
};
constexpr OtherModeField OtherModeLF3dex2(const F3DGfx& cmd) {
    const uint32_t len = Field(cmd.w0, 0, 7);
    return {(31 - Field(cmd.w0, 8, 15) - len) & 0xFF, len + 1, cmd.w1};
}
constexpr OtherModeField OtherModeHF3dex2(const F3DGfx& cmd) {
    const uint32_t len = Field(cmd.w0, 0, 7);
    return {(63 - Field(cmd.w0, 8, 15) - len) & 0xFF, len + 1, cmd.w1 << 32};
}
constexpr OtherModeField OtherModeLF3d(const F3DGfx& cmd) {
    return {Field(cmd.w0, 8, 15), Field(cmd.w0, 0, 7), cmd.w1};
}
constexpr OtherModeField OtherModeHF3d(const F3DGfx& cmd) {
    return {Field(cmd.w0, 8, 15) + 32, Field(cmd.w0, 0, 7), cmd.w1 << 32};
}

// Move word: index, offset and the value (all of w1).
struct MoveWord {
    uint8_t index;
    uint16_t offset;
    uint64_t value;
};
constexpr MoveWord MoveWordF3dex2(const F3DGfx& cmd) {
    return {static_cast<uint8_t>(Field(cmd.w0, 16, 23)), static_cast<uint16_t>(Field(cmd.w0, 0, 15)), cmd.w1};
}
constexpr MoveWord MoveWordF3d(const F3DGfx& cmd) {
    return {static_cast<uint8_t>(Field(cmd.w0, 0, 7)), static_cast<uint16_t>(Field(cmd.w0, 8, 23)), cmd.w1};
}

// G_MOVEMEM F3DEX2: the index, and the offset in bytes of the record (look-at
// directions, then lights, 24 bytes apart), kept to 8 bits.
constexpr uint8_t MoveMemIndexF3dex2(const F3DGfx& cmd) {
    return static_cast<uint8_t>(Field(cmd.w0, 0, 7));
}
constexpr uint8_t MoveMemOffsetF3dex2(const F3DGfx& cmd) {
    return static_cast<uint8_t>((Field(cmd.w0, 8, 15) * 8) & 0xFF);
}
constexpr uint8_t MoveMemIndexF3d(const F3DGfx& cmd) {
    return static_cast<uint8_t>(Field(cmd.w0, 16, 23));
}

// KVA_G_MOVEMEM_HASH: index, offset and flag in the first command's w1.
struct MoveMemKva {
    uint8_t index;
    uint8_t offset;
    uint8_t flag;
};
constexpr MoveMemKva MoveMemKvaFields(const F3DGfx& cmd) {
    return {static_cast<uint8_t>(Field(cmd.w1, 24, 31)), static_cast<uint8_t>(Field(cmd.w1, 16, 23)),
            static_cast<uint8_t>(Field(cmd.w1, 8, 15))};
}

// G_TEXTURE: the two scales in w1 and the tile in w0.
struct TextureScale {
    uint16_t s;
    uint16_t t;
    uint8_t tile;
};
constexpr TextureScale TextureFields(const F3DGfx& cmd) {
    return {static_cast<uint16_t>(Field(cmd.w1, 16, 31)), static_cast<uint16_t>(Field(cmd.w1, 0, 15)),
            static_cast<uint8_t>(Field(cmd.w0, 8, 10))};
}

// G_MODIFYVTX: the vertex number (the "where" field is not read).
constexpr uint16_t ModifyVertexIndex(const F3DGfx& cmd) {
    return static_cast<uint16_t>(Field(cmd.w0, 1, 15));
}

// G_SETPRIMDEPTH: the depth, 15 bits.
constexpr uint16_t PrimDepth(const F3DGfx& cmd) {
    return static_cast<uint16_t>(Field(cmd.w1, 16, 31) & 0x7FFF);
}

// G_VTX_KVA_HASH: a first w1 up to this value is an offset into the vertex
// resource (any byte); above it, an address of the vertices themselves.
constexpr uint64_t kMaxVertexResourceOffset = 0xFFFFF;

// G_VTX_KVA_FILEPATH's data command: count in w0, destination and the first
// vertex of the resource in w1.
struct VertexPathLoad {
    uint64_t count;
    uint64_t dest;
    uint32_t firstVertex;
};
constexpr VertexPathLoad VtxKvaFilePathFields(const F3DGfx& data) {
    return {data.w0, data.w1 >> 16, Field(data.w1, 0, 15)};
}

} // namespace Fast::GfxDecode
