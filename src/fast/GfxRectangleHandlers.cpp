/*
 * Reads the operands of fill, texture and image rectangles out of the command words and passes
 * them to the current interpreter, which does the drawing. Three small helpers cut out the fields:
 * 12-bit unsigned, 16-bit signed and 24-bit signed. Handlers of several commands step the list's
 * pointer in place as they read, so the words must be fetched in order. Every handler returns
 * false.
 */
#include "fast/GfxHandlers.h"

#include "fast/GfxCommandDecoder.h"
#include "fast/GfxGeometryDecode.h"
#include "vorn/fast/Interpreter.h"

// The rasteriser's rectangle commands and the runtime's wide and image forms.
// The multi-command forms leave the command pointer on their last data command.
namespace Fast {

namespace {

// Bits 0-23 of a word as a signed number.
int32_t RectSext24(uint64_t word) {
    const auto value = static_cast<int32_t>(word & 0xFFFFFF);
    // Bit 23 is the sign: 0xFFFFFC is 16777212, and taking away 0x1000000 leaves -4, while
    // 0x7FFFFF stays 8388607.
    return value & 0x800000 ? value - 0x1000000 : value;
}

int16_t RectS16(uint64_t word, int low) {
    return static_cast<int16_t>(GfxDecode::Field(word, low, low + 15));
}

// Twelve bits without a sign, so 0xFFF is 4095 and no negative edge can be given this way.
int32_t RectCoord(uint64_t word, int low) {
    return static_cast<int32_t>(GfxDecode::Field(word, low, low + 11));
}

} // namespace

bool gfx_fill_rect_handler_rdp(F3DGfx** cmd) {
    const F3DGfx& c = **cmd;
    GfxCurrent()->GfxDpFillRectangle(RectCoord(c.w1, 12), RectCoord(c.w1, 0), RectCoord(c.w0, 12), RectCoord(c.w0, 0));
    return false;
}

bool gfx_tex_rect_and_flip_handler_rdp(F3DGfx** cmd) {
    const F3DGfx& first = **cmd;
    // The step moves the caller's own pointer; `first` stays bound to the first command, whose
    // words are read again below.
    const F3DGfx& second = *++*cmd;
    const F3DGfx& third = *++*cmd;
    const bool flip = GfxDecode::Opcode(first) == Op::G_TEXRECTFLIP;
    GfxCurrent()->GfxDpTextureRectangle(
        RectCoord(first.w1, 12), RectCoord(first.w1, 0), RectCoord(first.w0, 12), RectCoord(first.w0, 0),
        static_cast<uint8_t>(GfxDecode::Field(first.w1, 24, 26)), RectS16(second.w1, 16), RectS16(second.w1, 0),
        RectS16(third.w1, 16), RectS16(third.w1, 0), flip);
    return false;
}

bool gfx_tex_rect_wide_handler_custom(F3DGfx** cmd) {
    const F3DGfx& first = **cmd;
    const F3DGfx& second = *++*cmd;
    const F3DGfx& third = *++*cmd;
    // The first command's w1 carries the tile in bits 24-26 above a 24-bit coordinate; RectSext24
    // masks those bits off, so they can't spill into the coordinate.
    GfxCurrent()->GfxDpTextureRectangle(RectSext24(second.w0), RectSext24(second.w1), RectSext24(first.w0),
                                        RectSext24(first.w1), static_cast<uint8_t>(GfxDecode::Field(first.w1, 24, 26)),
                                        RectS16(third.w0, 16), RectS16(third.w0, 0), RectS16(third.w1, 16),
                                        RectS16(third.w1, 0), false);
    return false;
}

bool gfx_fill_wide_rect_handler_custom(F3DGfx** cmd) {
    const F3DGfx& first = **cmd;
    const F3DGfx& second = *++*cmd;
    GfxCurrent()->GfxDpFillRectangle(RectSext24(second.w0), RectSext24(second.w1), RectSext24(first.w0),
                                     RectSext24(first.w1));
    return false;
}

bool gfx_image_rect_handler_custom(F3DGfx** cmd) {
    const F3DGfx& first = **cmd;
    const F3DGfx& second = *++*cmd;
    const F3DGfx& third = *++*cmd;
    GfxCurrent()->GfxDpImageRectangle(static_cast<int32_t>(GfxDecode::Field(first.w0, 0, 2)), RectS16(first.w1, 16),
                                      RectS16(first.w1, 0), RectS16(second.w0, 16), RectS16(second.w0, 0),
                                      RectS16(second.w1, 16), RectS16(second.w1, 0), RectS16(third.w0, 16),
                                      RectS16(third.w0, 0), RectS16(third.w1, 16), RectS16(third.w1, 0));
    return false;
}

} // namespace Fast
