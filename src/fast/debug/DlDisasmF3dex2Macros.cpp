/*
 * Describes the macros of the F3DEX2 display-list microcode in one compile-time table and turns a
 * command's two words into one of them. A table position is a macro's id, and its entry gives the
 * name, command byte, packet count, argument list and a decoder, a combiner or neither. Decoding
 * takes the top byte of the first word, finds the entry holding a decoder for it and lets that
 * decoder fill the result. dl_disasm_f3dex2_set fills a result from an id and plain values, using
 * the argument list in the table. The target at the end ties the table to the decode and combine
 * functions and the argument printers.
 */
#include "fast/debug/DlDisasmF3dex2.h"

#include <array>

#include "fast/debug/DlDisasmPrinters.h"

namespace Fast {

namespace {

namespace D = DlF3dex2Decode;
namespace C = DlF3dex2Combine;

// Stands for no single command. It lies outside the byte range 0 to 255, so the index built in
// dl_disasm_decode_f3dex2 has to skip entries that hold it, such as entry 0 and SPSetOtherMode.
constexpr int kNone = -1;

// Lets the helpers below use designated initialisers, so that they name just the fields they set
// and the rest keep these defaults. C++ wants designators in declaration order, so moving a field
// here means reordering the helpers that name it.
struct Def {
    const char* prefix = nullptr;
    const char* name = nullptr;
    int command = kNone;
    int packets = 1;
    // Null keeps the entry out of the by-command index. That is how many entries can share a
    // command: of those with 0xE3, SPSetOtherModeHi alone holds a decoder.
    DlDisasmDecodeFn decode = nullptr;
    DlDisasmMacroCombineFn combine = nullptr;
    bool extended = false;
};

// Flattens a Def and its argument list into the table's entry type. The initialiser is positional,
// so its order must follow the members of DlDisasmMacroDef. The argument count is taken from the
// list, so the two cannot drift apart.
constexpr DlDisasmMacroDef M(Def def, std::initializer_list<DlDisasmArgSpec> args) {
    DlDisasmMacroDef m{def.prefix,  def.name,     def.command, static_cast<int>(args.size()), def.packets, def.decode,
                       def.combine, def.extended, {}};
    int i = 0;
    for (const DlDisasmArgSpec& arg : args) {
        // The target array has a fixed size. A list too long for it would write out of bounds,
        // which constant evaluation rejects, so such an entry in the constinit table stops the
        // build.
        m.args[i++] = arg;
    }
    return m;
}

// A single-packet macro produced by another entry's decoder.
constexpr DlDisasmMacroDef Produced(const char* name, int command, std::initializer_list<DlDisasmArgSpec> args,
                                    bool extended = false) {
    // Decoder and combiner stay null and packets stays 1, so the entry serves as a name and an
    // argument list for dl_disasm_f3dex2_set.
    return M({.name = name, .command = command, .extended = extended}, args);
}

// A single-packet macro with the decoder of its command.
constexpr DlDisasmMacroDef Decoded(const char* name, int command, DlDisasmDecodeFn decode,
                                   std::initializer_list<DlDisasmArgSpec> args, bool extended = false) {
    return M({.name = name, .command = command, .decode = decode, .extended = extended}, args);
}

// A macro recognised by its combiner in several packets.
constexpr DlDisasmMacroDef Combined(const char* prefix, const char* name, int command, int packets,
                                    DlDisasmMacroCombineFn combine, std::initializer_list<DlDisasmArgSpec> args,
                                    bool extended = false) {
    // The decoder stays null, so the command still decodes as a single packet through another
    // entry: 0xFD leads to DPSetTextureImage although the texture and TLUT loads carry it too.
    return M({.prefix = prefix,
              .name = name,
              .command = command,
              .packets = packets,
              .combine = combine,
              .extended = extended},
             args);
}

// The texture loads: which of tmem, rtile, siz and the tile rectangle they
// take decides their argument list.
constexpr DlDisasmMacroDef TextureLoad(const char* prefix, const char* name, bool tmem, bool rtile, bool siz, bool tile,
                                       bool extended) {
    // The empty list leaves argCount at 0, and the calls below append in the order the macro takes
    // its arguments. The loads built here share command 0xFD and a length of 7 packets; tile picks
    // the combiner.
    DlDisasmMacroDef m = Combined(prefix, name, 0xFD, 7, tile ? C::TextureTileLoad : C::TextureBlockLoad, {}, extended);
    // Appending through argCount leaves no gap when an optional argument is dropped.
    // DPLoadTextureBlock, with siz as its one switch on, ends up with 12 arguments;
    // DPLoadMultiTile, with all four on, has 18.
    auto add = [&m](const char* argName, int type) { m.args[m.argCount++] = {argName, type}; };
    add("timg", 6);
    // In the table, the names prefixed with "_" take tmem without rtile, the DPLoadMulti names
    // take both, and the plain DPLoadTexture names take neither.
    if (tmem) {
        add("tmem", 7);
    }
    if (rtile) {
        add("rtile", 8);
    }
    add("fmt", 9);
    // The _4b entries in the table switch this off, so their width follows fmt directly.
    if (siz) {
        add("siz", 10);
    }
    add("width", 11);
    add("height", 11);
    // The rectangle sits between height and pal, so pal and the arguments after it move up four
    // slots compared with a block load that has the same other switches.
    if (tile) {
        add("uls", 2);
        add("ult", 2);
        add("lrs", 2);
        add("lrt", 2);
    }
    add("pal", 4);
    add("cms", 12);
    add("cmt", 12);
    add("masks", 13);
    add("maskt", 13);
    add("shifts", 14);
    add("shiftt", 14);
    return m;
}

// These lists are named because more than one entry uses them. At namespace scope their backing
// arrays live as long as the program; a non-static local constexpr list would have no constant
// address to refer to.
constexpr std::initializer_list<DlDisasmArgSpec> kRgba = {{"r", 18}, {"g", 18}, {"b", 18}, {"a", 18}};
constexpr std::initializer_list<DlDisasmArgSpec> kTileRect = {
    {"ulx", 3}, {"uly", 3}, {"lrx", 3}, {"lry", 3}, {"tile", 8}};
// The first five arguments equal kTileRect, which the one-packet TexRect entries use. The last
// four are what the three-packet macros add.
constexpr std::initializer_list<DlDisasmArgSpec> kTextureRect = {
    {"ulx", 3}, {"uly", 3}, {"lrx", 3}, {"lry", 3}, {"tile", 8}, {"s", 79}, {"t", 79}, {"dsdx", 80}, {"dtdy", 80}};
// Used by DPSetTileSize and DPLoadTile, which also share the decoder D::TileSize.
constexpr std::initializer_list<DlDisasmArgSpec> kTileSize = {
    {"tile", 8}, {"uls", 3}, {"ult", 3}, {"lrs", 3}, {"lrt", 3}};

} // namespace

// Position is identity: entry n describes the macro whose DlF3dex2 id is n, so a new entry has to
// go in at the same place here and among the ids. The array bound rejects an entry too many at
// compile time, but one too few just leaves an empty entry at the end. The second member of an
// argument is its type number, which dl_disasm_f3dex2_set copies along. Entry 0 is the raw
// fallback holding both words. Where entries share a command, at most one has a decoder.
constinit const DlDisasmMacroDef kDlF3dex2Macros[DlF3dex2::Count] = {
    M({.decode = D::Raw}, {{"hi", 0}, {"lo", 0}}),
    Decoded("DPFillRectangle", 0xF6, D::FillRectangle, {{"ulx", 2}, {"uly", 2}, {"lrx", 2}, {"lry", 2}}),
    Decoded("DPFullSync", 0xE9, D::Sync, {}),
    Decoded("DPLoadSync", 0xE6, D::Sync, {}),
    Decoded("DPTileSync", 0xE8, D::Sync, {}),
    Decoded("DPPipeSync", 0xE7, D::Sync, {}),
    Combined(nullptr, "DPLoadTLUT_pal16", 0xFD, 6, C::LoadTLUT, {{"pal", 4}, {"dram", 5}}),
    Combined(nullptr, "DPLoadTLUT_pal256", 0xFD, 6, C::LoadTLUT, {{"dram", 5}}),
    TextureLoad(nullptr, "DPLoadMultiBlockYuvS", true, true, true, false, true),
    TextureLoad(nullptr, "DPLoadMultiBlockYuv", true, true, true, false, true),
    TextureLoad(nullptr, "DPLoadMultiBlock_4bS", true, true, false, false, false),
    TextureLoad(nullptr, "DPLoadMultiBlock_4b", true, true, false, false, false),
    TextureLoad(nullptr, "DPLoadMultiBlockS", true, true, true, false, false),
    TextureLoad(nullptr, "DPLoadMultiBlock", true, true, true, false, false),
    TextureLoad("_", "DPLoadTextureBlockYuvS", true, false, true, false, true),
    TextureLoad("_", "DPLoadTextureBlockYuv", true, false, true, false, true),
    TextureLoad("_", "DPLoadTextureBlock_4bS", true, false, false, false, true),
    TextureLoad("_", "DPLoadTextureBlock_4b", true, false, false, false, false),
    TextureLoad("_", "DPLoadTextureBlockS", true, false, true, false, true),
    TextureLoad("_", "DPLoadTextureBlock", true, false, true, false, false),
    TextureLoad(nullptr, "DPLoadTextureBlockYuvS", false, false, true, false, true),
    TextureLoad(nullptr, "DPLoadTextureBlockYuv", false, false, true, false, true),
    TextureLoad(nullptr, "DPLoadTextureBlock_4bS", false, false, false, false, false),
    TextureLoad(nullptr, "DPLoadTextureBlock_4b", false, false, false, false, false),
    TextureLoad(nullptr, "DPLoadTextureBlockS", false, false, true, false, false),
    TextureLoad(nullptr, "DPLoadTextureBlock", false, false, true, false, false),
    TextureLoad(nullptr, "DPLoadMultiTileYuv", true, true, true, true, true),
    TextureLoad(nullptr, "DPLoadMultiTile_4b", true, true, false, true, false),
    TextureLoad(nullptr, "DPLoadMultiTile", true, true, true, true, false),
    TextureLoad("_", "DPLoadTextureTileYuv", true, false, true, true, true),
    TextureLoad("_", "DPLoadTextureTile_4b", true, false, false, true, true),
    TextureLoad("_", "DPLoadTextureTile", true, false, true, true, true),
    TextureLoad(nullptr, "DPLoadTextureTileYuv", false, false, true, true, true),
    TextureLoad(nullptr, "DPLoadTextureTile_4b", false, false, false, true, false),
    TextureLoad(nullptr, "DPLoadTextureTile", false, false, true, true, false),
    Decoded("DPLoadBlock", 0xF3, D::LoadBlock, {{"tile", 8}, {"uls", 2}, {"ult", 2}, {"lrs", 2}, {"dxt", 15}}),
    Decoded("DPNoOp", 0x00, D::NoOp, {}),
    Produced("DPNoOpTag", 0x00, {{"tag", 16}}),
    Produced("DPPipelineMode", 0xE3, {{"mode", 17}}),
    Decoded("DPSetBlendColor", 0xF9, D::SetColor, kRgba),
    Decoded("DPSetEnvColor", 0xFB, D::SetColor, kRgba),
    Decoded("DPSetFillColor", 0xF7, D::SetFillColor, {{"c", 19}}),
    Decoded("DPSetFogColor", 0xF8, D::SetColor, kRgba),
    Decoded("DPSetPrimColor", 0xFA, D::SetPrimColor,
            {{"m", 20}, {"l", 20}, {"r", 18}, {"g", 18}, {"b", 18}, {"a", 18}}),
    Decoded("DPSetColorImage", 0xFF, D::SetImage, {{"fmt", 9}, {"siz", 10}, {"width", 11}, {"cimg", 21}}),
    Decoded("DPSetDepthImage", 0xFE, D::SetDepthImage, {{"zimg", 22}}),
    Decoded("DPSetTextureImage", 0xFD, D::SetImage, {{"fmt", 9}, {"siz", 10}, {"width", 11}, {"timg", 6}}),
    Produced("DPSetAlphaCompare", 0xE2, {{"mode", 23}}),
    Produced("DPSetAlphaDither", 0xE3, {{"mode", 24}}),
    Produced("DPSetColorDither", 0xE3, {{"mode", 25}}),
    Decoded("DPSetCombineMode", 0xFC, D::SetCombine, {{"mode1", 26}, {"mode2", 26}}),
    Produced("DPSetCombineLERP", 0xFC,
             {{"a0", 27},
              {"b0", 28},
              {"c0", 29},
              {"d0", 30},
              {"Aa0", 31},
              {"Ab0", 31},
              {"Ac0", 32},
              {"Ad0", 31},
              {"a1", 27},
              {"b1", 28},
              {"c1", 29},
              {"d1", 30},
              {"Aa1", 31},
              {"Ab1", 31},
              {"Ac1", 32},
              {"Ad1", 31}}),
    Decoded("DPSetConvert", 0xEC, D::SetConvert,
            {{"k0", 33}, {"k1", 33}, {"k2", 33}, {"k3", 33}, {"k4", 33}, {"k5", 33}}),
    Produced("DPSetTextureConvert", 0xE3, {{"mode", 34}}),
    Produced("DPSetCycleType", 0xE3, {{"mode", 35}}),
    Produced("DPSetDepthSource", 0xE2, {{"mode", 36}}),
    Produced("DPSetCombineKey", 0xE3, {{"mode", 37}}),
    Decoded("DPSetKeyGB", 0xEA, D::SetKeyGB, {{"cG", 19}, {"sG", 38}, {"wG", 39}, {"cB", 19}, {"sB", 38}, {"wB", 39}}),
    Decoded("DPSetKeyR", 0xEB, D::SetKeyR, {{"cR", 19}, {"sR", 38}, {"wR", 39}}),
    Decoded("DPSetPrimDepth", 0xEE, D::SetPrimDepth, {{"z", 40}, {"dz", 40}}),
    Produced("DPSetRenderMode", 0xE2, {{"mode1", 41}, {"mode2", 42}}),
    Decoded("DPSetScissor", 0xED, D::SetScissor, {{"mode", 43}, {"ulx", 2}, {"uly", 2}, {"lrx", 2}, {"lry", 2}}),
    Produced("DPSetScissorFrac", 0xED, {{"mode", 43}, {"ulx", 3}, {"uly", 3}, {"lrx", 3}, {"lry", 3}}),
    Produced("DPSetTextureDetail", 0xE3, {{"mode", 44}}),
    Produced("DPSetTextureFilter", 0xE3, {{"mode", 45}}),
    Produced("DPSetTextureLOD", 0xE3, {{"mode", 46}}),
    Produced("DPSetTextureLUT", 0xE3, {{"mode", 47}}),
    Produced("DPSetTexturePersp", 0xE3, {{"mode", 48}}),
    Decoded("DPSetTile", 0xF5, D::SetTile,
            {{"fmt", 9},
             {"siz", 10},
             {"line", 49},
             {"tmem", 7},
             {"tile", 8},
             {"pal", 4},
             {"cmt", 12},
             {"maskt", 13},
             {"shiftt", 14},
             {"cms", 12},
             {"masks", 13},
             {"shifts", 14}}),
    Decoded("DPSetTileSize", 0xF2, D::TileSize, kTileSize),
    Decoded("SP1Triangle", 0x05, D::Triangle1, {{"v0", 50}, {"v1", 50}, {"v2", 50}, {"flag", 51}}),
    Decoded(
        "SP2Triangles", 0x06, D::Triangles2,
        {{"v00", 50}, {"v01", 50}, {"v02", 50}, {"flag0", 51}, {"v10", 50}, {"v11", 50}, {"v12", 50}, {"flag1", 51}}),
    Decoded("SP1Quadrangle", 0x07, D::Quadrangle, {{"v0", 50}, {"v1", 50}, {"v2", 50}, {"v3", 50}, {"flag", 51}}),
    Combined(nullptr, "SPBranchLessZraw", 0xE1, 2, C::BranchLessZraw, {{"dl", 52}, {"vtx", 50}, {"zval", 53}}),
    Produced("SPBranchList", 0xDE, {{"dl", 52}}),
    Combined(nullptr, "SPClipRatio", 0xDB, 4, C::ClipRatio, {{"r", 55}}),
    Decoded("SPCullDisplayList", 0x03, D::CullDisplayList, {{"v0", 50}, {"vn", 56}}),
    Produced("SPDisplayList", 0xDE, {{"dl", 52}}),
    Decoded("SPEndDisplayList", 0xDF, D::EndDisplayList, {}),
    Produced("SPFogFactor", 0xDB, {{"fm", 57}, {"fo", 57}}),
    Produced("SPFogPosition", 0xDB, {{"min", 58}, {"max", 58}}),
    Combined(nullptr, "SPForceMatrix", 0xDC, 2, C::ForceMatrix, {{"mptr", 59}}),
    Decoded("SPSetGeometryMode", 0xD9, D::GeometryMode, {{"mode", 60}}),
    Produced("SPClearGeometryMode", 0xD9, {{"mode", 60}}),
    Produced("SPLoadGeometryMode", 0xD9, {{"mode", 60}}),
    // Never produced; one packet, so that a run always moves on.
    M({.command = 0x00}, {}),
    Produced("SPLine3D", 0x08, {{"v0", 50}, {"v1", 50}, {"flag", 51}}),
    Decoded("SPLineW3D", 0x08, D::Line3D, {{"v0", 50}, {"v1", 50}, {"wd", 62}, {"flag", 51}}),
    Combined(nullptr, "SPLoadUcode", 0xE1, 2, C::LoadUcode, {{"uc_start", 63}, {"uc_dstart", 64}}),
    Produced("SPLookAtX", 0xDC, {{"l", 66}}),
    Produced("SPLookAtY", 0xDC, {{"l", 66}}),
    Combined(nullptr, "SPLookAt", 0xDC, 2, C::LookAt, {{"l", 66}}),
    Decoded("SPMatrix", 0xDA, D::Matrix, {{"matrix", 59}, {"param", 67}}),
    Decoded("SPModifyVertex", 0x02, D::ModifyVertex, {{"vtx", 50}, {"where", 69}, {"val", 0}}),
    Produced("SPPerspNormalize", 0xDB, {{"scale", 70}}),
    Decoded("SPPopMatrix", 0xD8, D::PopMatrix, {{"param", 68}}),
    Produced("SPPopMatrixN", 0xD8, {{"param", 68}, {"num", 56}}),
    Decoded("SPSegment", 0xDB, D::MoveWord, {{"seg", 71}, {"base", 72}}),
    Combined(nullptr, "SPSetLights1", 0xDB, 3, C::SetLights, {{"l", 73}}),
    Combined(nullptr, "SPSetLights2", 0xDB, 4, C::SetLights, {{"l", 73}}),
    Combined(nullptr, "SPSetLights3", 0xDB, 5, C::SetLights, {{"l", 73}}),
    Combined(nullptr, "SPSetLights4", 0xDB, 6, C::SetLights, {{"l", 73}}),
    Combined(nullptr, "SPSetLights5", 0xDB, 7, C::SetLights, {{"l", 73}}),
    Combined(nullptr, "SPSetLights6", 0xDB, 8, C::SetLights, {{"l", 73}}),
    Combined(nullptr, "SPSetLights7", 0xDB, 9, C::SetLights, {{"l", 73}}),
    Produced("SPNumLights", 0xDB, {{"n", 74}}),
    Decoded("SPLight", 0xDC, D::MoveMemory, {{"l", 76}, {"n", 56}}),
    Combined(nullptr, "SPLightColor", 0xDB, 2, C::LightColor, {{"n", 75}, {"c", 19}}),
    Decoded("SPTexture", 0xD7, D::Texture, {{"sc", 77}, {"tc", 77}, {"level", 56}, {"tile", 8}, {"on", 78}}),
    Combined(nullptr, "SPTextureRectangle", 0xE4, 3, C::TextureRectangle, kTextureRect),
    Combined(nullptr, "SPTextureRectangleFlip", 0xE5, 3, C::TextureRectangle, kTextureRect),
    Decoded("SPVertex", 0x01, D::Vertex, {{"v", 81}, {"n", 56}, {"v0", 50}}),
    Produced("SPViewport", 0xDC, {{"v", 82}}),
    Decoded("DPLoadTLUTCmd", 0xF0, D::LoadTLUTCmd, {{"tile", 8}, {"count", 56}}),
    Combined(nullptr, "DPLoadTLUT", 0xFD, 6, C::LoadTLUT, {{"count", 56}, {"tmem", 7}, {"dram", 5}}),
    Decoded("BranchZ", 0x04, D::BranchZ, {{"vtx", 50}, {"zval", 53}}, true),
    Decoded("DisplayList", 0xDE, D::DisplayList, {{"dl", 52}, {"flag", 54}}, true),
    Decoded("DPHalf1", 0xE1, D::Half1, {{"hi", 0}}, true),
    Decoded("DPHalf2", 0xF1, D::Half2, {{"lo", 0}}, true),
    Combined(nullptr, "DPWord", 0xE1, 2, C::Word, {{"wordhi", 0}, {"wordlo", 0}}),
    Decoded("DPLoadTile", 0xF4, D::TileSize, kTileSize),
    Produced("SPGeometryMode", 0xD9, {{"c", 60}, {"s", 60}}),
    Produced("SPSetOtherMode", kNone, {{"opc", 1}, {"sft", 84}, {"len", 56}, {"mode", 85}}),
    Decoded("SPSetOtherModeLo", 0xE2, D::OtherModeLo, {{"sft", 84}, {"len", 56}, {"mode", 85}}, true),
    Decoded("SPSetOtherModeHi", 0xE3, D::OtherModeHi, {{"sft", 86}, {"len", 56}, {"mode", 87}}, true),
    Decoded("DPSetOtherMode", 0xEF, D::SetOtherMode, {{"hi", 87}, {"lo", 85}}),
    Produced("MoveWd", 0xDB, {{"index", 88}, {"offset", 89}, {"value", 0}}),
    Produced("MoveMem", 0xDC, {{"size", 65}, {"index", 92}, {"offset", 65}, {"dram", 83}}, true),
    Produced("SPDma_io", 0xD6, {{"flag", 0}, {"dmem", 94}, {"dram", 83}, {"size", 65}}),
    Decoded("SPDmaRead", 0xD6, D::DmaIo, {{"dmem", 94}, {"dram", 83}, {"size", 65}}),
    Produced("SPDmaWrite", 0xD6, {{"dmem", 94}, {"dram", 83}, {"size", 65}}),
    Decoded("LoadUcode", 0xDD, D::LoadUcode, {{"uc_start", 63}, {"uc_dsize", 65}}),
    Combined(nullptr, "SPLoadUcodeEx", 0xE1, 2, C::LoadUcodeEx,
             {{"uc_start", 63}, {"uc_dstart", 64}, {"uc_dsize", 65}}),
    Decoded("TexRect", 0xE4, D::TextureRectangle, kTileRect, true),
    Decoded("TexRectFlip", 0xE5, D::TextureRectangle, kTileRect, true),
    Decoded("SPNoOp", 0xE0, D::SpNoOp, {}),
    Decoded("Special3", 0xD3, D::Special, {{"hi", 0}, {"lo", 0}}, true),
    Decoded("Special2", 0xD4, D::Special, {{"hi", 0}, {"lo", 0}}, true),
    Decoded("Special1", 0xD5, D::Special, {{"hi", 0}, {"lo", 0}}, true),
};

// Fills out for macro id, with types and names from the table and values from the caller in the
// order of the entry's arguments. The id is not checked and must be a valid table index. For
// DPSetPrimDepth, the values {5, 0} give z = 5 and dz = 0.
void dl_disasm_f3dex2_set(DlDisasmMacro* out, int id, std::initializer_list<uint32_t> values) {
    const DlDisasmMacroDef& def = kDlF3dex2Macros[id];
    out->id = id;
    int i = 0;
    for (; i < def.argCount; i++) {
        // The table stores name then type, the output type then name. Zeroing the value means that
        // a caller passing too few values leaves zeros there, not stale data. Slots past argCount
        // keep what they held before.
        out->args[i] = {def.args[i].type, def.args[i].name, 0};
    }
    i = 0;
    for (uint32_t value : values) {
        // Surplus values are dropped, so they cannot land in slots the entry doesn't describe. For
        // SPEndDisplayList, which has no arguments, the loop stops at the first value.
        if (i == def.argCount) {
            break;
        }
        out->args[i++].value = value;
    }
}

// Decodes one packet into out and returns the chosen decoder's result, or kDlDisasmInvalid if the
// command has no decoder. A first word of 0xF6000000 gives command 0xF6, hence id 1 and
// D::FillRectangle. A first word of 0x09000000 matches no entry and comes back raw.
int dl_disasm_decode_f3dex2(uint32_t hi, uint32_t lo, DlDisasmMacro* out) {
    // The first entry with a decoder for the command; an index by command
    // number built once keeps this a lookup.
    static const auto kByCommand = [] {
        // Here 0 means that no decoder is known. It cannot be mistaken for a real id, because
        // entry 0 is the raw fallback and is left out of the index.
        std::array<uint8_t, 256> byCommand{};
        byCommand.fill(0);
        // Counting down lets a lower id overwrite a higher one, so the lowest id with a decoder
        // for a command wins.
        for (int id = DlF3dex2::Count - 1; id > 0; id--) {
            const DlDisasmMacroDef& def = kDlF3dex2Macros[id];
            // Produced and combined entries have no decoder and drop out here. The sign check
            // guards the array index against kNone, which is -1.
            if (def.decode && def.command >= 0) {
                // An id is stored in one byte, so DlF3dex2::Count must stay at 256 or below;
                // beyond that the cast would wrap to a different macro.
                byCommand[def.command] = static_cast<uint8_t>(id);
            }
        }
        return byCommand;
    }();
    // Shifting a 32-bit word right by 24 leaves 0 to 255, so the index needs no range check.
    const int id = kByCommand[hi >> 24];
    if (id == 0) {
        // The words are still written to out, so a caller can show them although the result says
        // invalid.
        DlF3dex2Decode::Raw(hi, lo, out);
        return kDlDisasmInvalid;
    }
    // The id picks the decoder, but the macro left in out can be another one, since decoders also
    // produce the entries that have none of their own.
    return kDlF3dex2Macros[id].decode(hi, lo, out);
}

// The initialiser is positional and must follow the member order of DlDisasmTarget. The last three
// values all come from DlF3dex2, so a swap among them may well compile.
const DlDisasmTarget dl_disasm_target_f3dex2 = {
    dl_disasm_decode_f3dex2, dl_disasm_combine_f3dex2,   dl_disasm_arg_printers(), kDlF3dex2Macros,
    DlF3dex2::Count,         DlF3dex2::SPEndDisplayList, DlF3dex2::SPBranchList,
};

} // namespace Fast
