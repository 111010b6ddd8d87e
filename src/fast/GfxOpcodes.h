/*
 * Names the opcode numbers by which a command is recognised, in one namespace shared by the
 * microcodes and one for each family. The split is needed because the families reuse numbers: 0x01
 * is G_MTX in OpF3D, G_VTX in OpF3DEX2 and G_OBJ_RECTANGLE in OpS2DEX. No number in Op appears in
 * a family namespace, and a new one has to keep it so, or it could not mean the same under every
 * microcode.
 */
#pragma once

#include <cstdint>

// Opcode numbers, bits 24-31 of a command's first word. The extended and
// rasteriser commands mean the same under every microcode; the others are
// numbered per microcode family.
namespace Fast::Op {

// Extended commands (every microcode).
constexpr uint8_t G_SETTIMG_KVA_HASH = 0x20;
constexpr uint8_t G_SETFB = 0x21;
constexpr uint8_t G_RESETFB = 0x22;
constexpr uint8_t G_SETTIMG_FB = 0x23;
// A data command follows this one, and its w0 is the vertex count, not an opcode. Code that walks
// a list must step over both, or it would take the count for a command.
constexpr uint8_t G_VTX_KVA_FILEPATH = 0x24;
constexpr uint8_t G_SETTIMG_KVA_FILEPATH = 0x25;
constexpr uint8_t G_TRI1_KVA = 0x26;
constexpr uint8_t G_DL_KVA_FILEPATH = 0x27;
constexpr uint8_t G_PUSHCD = 0x28;
constexpr uint8_t G_MTX_KVA_FILEPATH = 0x29;
constexpr uint8_t G_DL_KVA_HASH = 0x31;
constexpr uint8_t G_VTX_KVA_HASH = 0x32;
constexpr uint8_t G_MARKER = 0x33;
constexpr uint8_t G_INVALTEXCACHE = 0x34;
constexpr uint8_t G_BRANCH_Z_KVA = 0x35;
constexpr uint8_t G_MTX_KVA = 0x36;
constexpr uint8_t G_TEXRECT_WIDE = 0x37;
constexpr uint8_t G_FILLWIDERECT = 0x38;
constexpr uint8_t G_SETGRAYSCALE = 0x39;
constexpr uint8_t G_EXTRAGEOMETRYMODE = 0x3A;
constexpr uint8_t G_COPYFB = 0x3B;
constexpr uint8_t G_IMAGERECT = 0x3C;
constexpr uint8_t G_DL_INDEX = 0x3D;
constexpr uint8_t G_READFB = 0x3E;
constexpr uint8_t G_REGBLENDEDTEX = 0x3F;
constexpr uint8_t G_SETINTENSITY = 0x40;
constexpr uint8_t KVA_G_MOVEMEM_HASH = 0x42;
constexpr uint8_t G_PUSH_SHADER = 0x43;
constexpr uint8_t G_POP_SHADER = 0x44;
constexpr uint8_t G_LOADBLOCK_WIDE = 0x47;
constexpr uint8_t G_VTX_WIDE = 0x48;
constexpr uint8_t G_TRI1_WIDE = 0x49;

// Rasteriser commands (every microcode).
constexpr uint8_t G_SETTILESIZE_INTERP = 0x45;
constexpr uint8_t G_SETTARGETINTERPINDEX = 0x46;
// This number, 0x45 and 0x46 lie among those of the extended list, which holds 0x47 to 0x49, so
// both lists have to be searched before a free number is given out.
constexpr uint8_t G_SETTILESIZE_LERP = 0x4A;
constexpr uint8_t G_TEXRECT = 0xE4;
constexpr uint8_t G_TEXRECTFLIP = 0xE5;
constexpr uint8_t G_RDPLOADSYNC = 0xE6;
constexpr uint8_t G_RDPPIPESYNC = 0xE7;
constexpr uint8_t G_RDPTILESYNC = 0xE8;
constexpr uint8_t G_RDPFULLSYNC = 0xE9;
constexpr uint8_t G_SETKEYGB = 0xEA;
constexpr uint8_t G_SETKEYR = 0xEB;
constexpr uint8_t G_SETCONVERT = 0xEC;
constexpr uint8_t G_SETSCISSOR = 0xED;
constexpr uint8_t G_SETPRIMDEPTH = 0xEE;
constexpr uint8_t G_RDPSETOTHERMODE = 0xEF;
constexpr uint8_t G_LOADTLUT = 0xF0;
constexpr uint8_t G_SETTILESIZE = 0xF2;
constexpr uint8_t G_LOADBLOCK = 0xF3;
constexpr uint8_t G_LOADTILE = 0xF4;
constexpr uint8_t G_SETTILE = 0xF5;
constexpr uint8_t G_FILLRECT = 0xF6;
constexpr uint8_t G_SETFILLCOLOR = 0xF7;
constexpr uint8_t G_SETFOGCOLOR = 0xF8;
constexpr uint8_t G_SETBLENDCOLOR = 0xF9;
constexpr uint8_t G_SETPRIMCOLOR = 0xFA;
constexpr uint8_t G_SETENVCOLOR = 0xFB;
constexpr uint8_t G_SETCOMBINE = 0xFC;
constexpr uint8_t G_SETTIMG = 0xFD;
constexpr uint8_t G_SETZIMG = 0xFE;
constexpr uint8_t G_SETCIMG = 0xFF;

// Handled by the dispatcher itself under every microcode.
constexpr uint8_t G_LOAD_UCODE = 0xDD;

} // namespace Fast::Op

// F3D (microcodes 0, 1) and F3DEX (2, 3).
namespace Fast::OpF3D {
constexpr uint8_t G_SPNOOP = 0x00;
constexpr uint8_t G_MTX = 0x01;
constexpr uint8_t G_MOVEMEM = 0x03;
constexpr uint8_t G_VTX = 0x04;
constexpr uint8_t G_DL = 0x06;
constexpr uint8_t G_TRI2 = 0xB1;
constexpr uint8_t G_MODIFYVTX = 0xB2;
constexpr uint8_t G_RDPHALF_1 = 0xB4;
constexpr uint8_t G_QUAD = 0xB5; // F3DEX only
constexpr uint8_t G_CLEARGEOMETRYMODE = 0xB6;
constexpr uint8_t G_SETGEOMETRYMODE = 0xB7;
constexpr uint8_t G_ENDDL = 0xB8;
constexpr uint8_t G_SETOTHERMODE_L = 0xB9;
constexpr uint8_t G_SETOTHERMODE_H = 0xBA;
constexpr uint8_t G_TEXTURE = 0xBB;
constexpr uint8_t G_MOVEWORD = 0xBC;
constexpr uint8_t G_POPMTX = 0xBD;
constexpr uint8_t G_CULLDL = 0xBE;
// F3D and F3DEX share this number but not the layout: vertex 3 is stored as 30 in F3D and as 6 in
// F3DEX. G_VTX differs between them as well, so the opcode alone does not settle which handler
// fits.
constexpr uint8_t G_TRI1 = 0xBF;
// The two no-ops trade places between families: 0x00 is G_SPNOOP here but G_NOOP in OpF3DEX2.
constexpr uint8_t G_NOOP = 0xC0;
} // namespace Fast::OpF3D

// F3DEX2 (microcode 4).
namespace Fast::OpF3DEX2 {
constexpr uint8_t G_NOOP = 0x00;
constexpr uint8_t G_VTX = 0x01;
constexpr uint8_t G_MODIFYVTX = 0x02;
constexpr uint8_t G_CULLDL = 0x03;
constexpr uint8_t G_TRI1 = 0x05;
constexpr uint8_t G_TRI2 = 0x06;
constexpr uint8_t G_QUAD = 0x07;
constexpr uint8_t G_TEXTURE = 0xD7;
constexpr uint8_t G_POPMTX = 0xD8;
// Clears and sets mode bits in one command, where OpF3D has a separate opcode for each.
constexpr uint8_t G_GEOMETRYMODE = 0xD9;
constexpr uint8_t G_MTX = 0xDA;
constexpr uint8_t G_MOVEWORD = 0xDB;
constexpr uint8_t G_MOVEMEM = 0xDC;
constexpr uint8_t G_DL = 0xDE;
constexpr uint8_t G_ENDDL = 0xDF;
constexpr uint8_t G_SPNOOP = 0xE0;
constexpr uint8_t G_SETOTHERMODE_L = 0xE2;
constexpr uint8_t G_SETOTHERMODE_H = 0xE3;
} // namespace Fast::OpF3DEX2

// S2DEX (microcode 5).
namespace Fast::OpS2DEX {
constexpr uint8_t G_OBJ_RECTANGLE = 0x01;
constexpr uint8_t G_BG_1CYC = 0x09;
constexpr uint8_t G_BG_COPY = 0x0A;
constexpr uint8_t G_OBJ_RENDERMODE = 0x0B;
constexpr uint8_t G_OBJ_RECTANGLE_R = 0xDA;
// G_DL and G_ENDDL have the same numbers as in OpF3DEX2, while 0xDA above is G_MTX there.
constexpr uint8_t G_DL = 0xDE;
constexpr uint8_t G_ENDDL = 0xDF;
} // namespace Fast::OpS2DEX
