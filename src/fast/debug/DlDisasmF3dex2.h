/*
 * Declares what plugs F3DEX2 into the disassembler engine: a target object, the ids and table of
 * its macros, and the functions that recognise them. Control reaches a target at two levels. The
 * engine calls one decoder per packet and one combiner per step, while the table entries carry
 * decoders and combiners of their own for single macros. Records pass between these functions with
 * an id from the enum, which the engine uses as an index into the macro table, so enum and table
 * must stay in step.
 */
#pragma once

#include <initializer_list>

#include "fast/debug/DlDisasm.h"

// The F3DEX2 target of the disassembler: the display-list macros of the SDK
// for F3DEX2, the decoder of one packet and the combiners of the macros that
// span several packets.
namespace Fast {

// Pass its address to dl_disasm_set_target before a run; the engine keeps the pointer and makes no
// copy.
extern const DlDisasmTarget dl_disasm_target_f3dex2;

// The macro ids of the F3DEX2 target, its macro table's indices.
namespace DlF3dex2 {
// The numbers are table positions, so a new macro in the middle means renumbering what follows and
// moving the table rows alike. The type is a plain int so that ids fit the record's id field.
enum MacroId : int {
    // Must stay 0: the engine turns ids outside the table into entry 0 and uses that entry to
    // print extended macros in raw form.
    Raw = 0,
    DPFillRectangle = 1,
    DPFullSync = 2,
    DPLoadSync = 3,
    DPTileSync = 4,
    DPPipeSync = 5,
    DPLoadTLUT_pal16 = 6,
    DPLoadTLUT_pal256 = 7,
    // 8 to 25: texture-block loads; 26 to 34: texture-tile loads.
    FirstTextureBlockLoad = 8,
    // Only the ends of the texture ranges have names; the ids between them are reached by offset.
    // Block loads cover 18 ids, so the last one, 25, is offset 17, and tile loads cover 9.
    FirstTextureTileLoad = 26,
    LastTextureLoad = 34,
    DPLoadBlock = 35,
    DPNoOp = 36,
    DPNoOpTag = 37,
    DPPipelineMode = 38,
    DPSetBlendColor = 39,
    DPSetEnvColor = 40,
    DPSetFillColor = 41,
    DPSetFogColor = 42,
    DPSetPrimColor = 43,
    DPSetColorImage = 44,
    DPSetDepthImage = 45,
    DPSetTextureImage = 46,
    DPSetAlphaCompare = 47,
    DPSetAlphaDither = 48,
    DPSetColorDither = 49,
    DPSetCombineMode = 50,
    DPSetCombineLERP = 51,
    DPSetConvert = 52,
    DPSetTextureConvert = 53,
    DPSetCycleType = 54,
    DPSetDepthSource = 55,
    DPSetCombineKey = 56,
    DPSetKeyGB = 57,
    DPSetKeyR = 58,
    DPSetPrimDepth = 59,
    DPSetRenderMode = 60,
    DPSetScissor = 61,
    DPSetScissorFrac = 62,
    DPSetTextureDetail = 63,
    DPSetTextureFilter = 64,
    DPSetTextureLOD = 65,
    DPSetTextureLUT = 66,
    DPSetTexturePersp = 67,
    DPSetTile = 68,
    DPSetTileSize = 69,
    SP1Triangle = 70,
    SP2Triangles = 71,
    SP1Quadrangle = 72,
    SPBranchLessZraw = 73,
    // A branch leaves the list for good, unlike SPDisplayList, which returns; that is why a run
    // can end here as it does at SPEndDisplayList.
    SPBranchList = 74,
    SPClipRatio = 75,
    SPCullDisplayList = 76,
    SPDisplayList = 77,
    SPEndDisplayList = 78,
    SPFogFactor = 79,
    SPFogPosition = 80,
    SPForceMatrix = 81,
    SPSetGeometryMode = 82,
    SPClearGeometryMode = 83,
    SPLoadGeometryMode = 84,
    // Holds the number so that the ids after it keep matching their rows.
    Unused85 = 85,
    SPLine3D = 86,
    SPLineW3D = 87,
    SPLoadUcode = 88,
    SPLookAtX = 89,
    SPLookAtY = 90,
    SPLookAt = 91,
    SPMatrix = 92,
    SPModifyVertex = 93,
    SPPerspNormalize = 94,
    SPPopMatrix = 95,
    SPPopMatrixN = 96,
    SPSegment = 97,
    // The id for n lights is SPSetLights1 + n - 1, so three lights are 100. In the SDK the macro
    // takes n + 2 packets: the light count, the lights and the ambient light. Seven lights need 9,
    // exactly the engine's look-ahead.
    SPSetLights1 = 98, // to SPSetLights7 = 104
    SPNumLights = 105,
    SPLight = 106,
    SPLightColor = 107,
    SPTexture = 108,
    SPTextureRectangle = 109,
    SPTextureRectangleFlip = 110,
    SPVertex = 111,
    SPViewport = 112,
    // The packet that starts the palette load itself, while DPLoadTLUT is the SDK macro that wraps
    // it with image, tile and sync packets.
    DPLoadTLUTCmd = 113,
    DPLoadTLUT = 114,
    BranchZ = 115,
    DisplayList = 116,
    // The two half commands carry extra words for a neighbouring command. Alone they print under
    // these ids; next to the right packet they are parts of a larger macro, such as a texture
    // rectangle.
    DPHalf1 = 117,
    DPHalf2 = 118,
    DPWord = 119,
    DPLoadTile = 120,
    SPGeometryMode = 121,
    SPSetOtherMode = 122,
    SPSetOtherModeLo = 123,
    SPSetOtherModeHi = 124,
    DPSetOtherMode = 125,
    MoveWd = 126,
    MoveMem = 127,
    SPDma_io = 128,
    SPDmaRead = 129,
    SPDmaWrite = 130,
    LoadUcode = 131,
    SPLoadUcodeEx = 132,
    TexRect = 133,
    TexRectFlip = 134,
    SPNoOp = 135,
    Special3 = 136,
    Special2 = 137,
    Special1 = 138,
    // One past the last id, and the length of the macro table.
    Count = 139,
};
} // namespace DlF3dex2

// The macro table, for the decoders, the combiners and the tests.
extern const DlDisasmMacroDef kDlF3dex2Macros[DlF3dex2::Count];

// Starts `out` as macro `id` with its table's argument names and types and
// the given values (the rest zero).
void dl_disasm_f3dex2_set(DlDisasmMacro* out, int id, std::initializer_list<uint32_t> values);

// Called once for each packet as it enters the window, before its neighbours are known. With
// stopping on invalid packets on, any result but kDlDisasmOk ends the look-ahead at this packet.
int dl_disasm_decode_f3dex2(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
// Sees the window from the packet about to be printed. Near the end of the input count can be
// smaller than a macro needs, and slots past it may hold old records, so count has to be checked
// before a later record is read.
int dl_disasm_combine_f3dex2(DlDisasmMacro* window, int count);

// The decoders and combiners of the macro table's entries.
namespace DlF3dex2Decode {
// The engine ignores the result when it decodes again through the raw entry, so the raw decoder
// has to fill the record for whatever words it gets.
int Raw(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int NoOp(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int Vertex(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int ModifyVertex(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int CullDisplayList(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int BranchZ(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int Triangle1(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int Triangles2(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int Quadrangle(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int Line3D(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int Special(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int DmaIo(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int Texture(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int PopMatrix(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int GeometryMode(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int Matrix(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int MoveWord(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int MoveMemory(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int LoadUcode(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int DisplayList(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int EndDisplayList(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int SpNoOp(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int Half1(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int Half2(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int OtherModeLo(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int OtherModeHi(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int TextureRectangle(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
// A decoder gets no macro id, unlike a combiner, so one that serves several macros can tell them
// apart by the two words alone.
int Sync(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int SetKeyGB(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int SetKeyR(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int SetConvert(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int SetScissor(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int SetPrimDepth(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int SetOtherMode(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int LoadTLUTCmd(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int TileSize(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int LoadBlock(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int SetTile(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int FillRectangle(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int SetFillColor(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int SetColor(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int SetPrimColor(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int SetCombine(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int SetImage(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
int SetDepthImage(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
} // namespace DlF3dex2Decode

namespace DlF3dex2Combine {
// LoadUcode and TextureRectangle also exist as decoders with other parameters, so the namespace is
// needed to tell which is meant.
int LoadTLUT(int id, DlDisasmMacro* window, int count);
// The id parameter lets one function serve a whole range of entries, here the block loads from
// FirstTextureBlockLoad on.
int TextureBlockLoad(int id, DlDisasmMacro* window, int count);
int TextureTileLoad(int id, DlDisasmMacro* window, int count);
// In the SDK this macro is a half command holding the target address, followed by the branch
// packet, so the record to start from is the half and not the branch.
int BranchLessZraw(int id, DlDisasmMacro* window, int count);
int ClipRatio(int id, DlDisasmMacro* window, int count);
int ForceMatrix(int id, DlDisasmMacro* window, int count);
int LoadUcode(int id, DlDisasmMacro* window, int count);
int LookAt(int id, DlDisasmMacro* window, int count);
// The number of lights follows from the id as id - SPSetLights1 + 1, and with it the number of
// records the window must hold.
int SetLights(int id, DlDisasmMacro* window, int count);
int LightColor(int id, DlDisasmMacro* window, int count);
int TextureRectangle(int id, DlDisasmMacro* window, int count);
// Pairs the two half commands. Larger macros use the same halves, so this match must not take
// packets that belong to one of them.
int Word(int id, DlDisasmMacro* window, int count);
int LoadUcodeEx(int id, DlDisasmMacro* window, int count);
} // namespace DlF3dex2Combine

} // namespace Fast
