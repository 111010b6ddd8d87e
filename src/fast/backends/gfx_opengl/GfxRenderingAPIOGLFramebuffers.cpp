// GLEW first: it refuses to follow the system's gl.h.
#include <GL/glew.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "fast/backends/gfx_opengl/GfxRenderingAPIOGL.h"

// The framebuffer half of the OpenGL API: off-screen framebuffers, copies
// between them, clears and read-back.
namespace Fast {

namespace {

// The interpreter's framebuffer that multisampled pictures resolve into.
constexpr int32_t kResolveFramebuffer = 2;

// Restores the 2D texture binding of the active unit, so creating and sizing
// colour textures leaves the binding caches true.
class TextureBindingKeeper {
public:
    // Reads the binding from GL itself, so it holds whatever the caches say. The active unit must
    // not change during the keeper's lifetime, since the destructor rebinds on the unit active at
    // that moment.
    TextureBindingKeeper() { glGetIntegerv(GL_TEXTURE_BINDING_2D, &mBound); }
    ~TextureBindingKeeper() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(mBound)); }
    TextureBindingKeeper(const TextureBindingKeeper&) = delete;
    TextureBindingKeeper& operator=(const TextureBindingKeeper&) = delete;

private:
    GLint mBound = 0;
};

// GL_UNSIGNED_INT_24_8 packs depth in the upper 24 bits and stencil in the low 8. The shift keeps
// the top 16 depth bits and the mask clears the lowest two of them: 0x80012345 gives 0x8001, then
// 0x8000. The largest result is 0xFFFC.
uint16_t DepthValue(uint32_t depthStencil) {
    return static_cast<uint16_t>((depthStencil >> 16) & 0xFFFC);
}

} // namespace

// The sign is tested before the cast, as a negative id would become a huge index. The pointer
// leads into mFramebuffers, so a later CreateFramebuffer can invalidate it.
const FramebufferOGL* GfxRenderingAPIOGL::GetFramebuffer(int32_t fbId) const {
    return fbId >= 0 && static_cast<size_t>(fbId) < mFramebuffers.size() ? &mFramebuffers[fbId] : nullptr;
}

// The returned id is the record's index. Storage starts at 1x1 and nothing is attached yet; width,
// height and msaaLevel stay 0 in the record, so the first UpdateFramebufferParameters call counts
// as a resize and attaches the colour buffer.
int32_t GfxRenderingAPIOGL::CreateFramebuffer() {
    FramebufferOGL fb;
    if (!mInitialized) {
        // A record without names keeps the interpreter's numbering.
        mFramebuffers.push_back(fb);
        return static_cast<int32_t>(mFramebuffers.size() - 1);
    }
    {
        TextureBindingKeeper keeper;
        glGenTextures(1, &fb.colorTexture);
        glBindTexture(GL_TEXTURE_2D, fb.colorTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        // The default minifying filter expects mipmaps; with level 0 alone the texture would be
        // incomplete when sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    GLuint renderbuffers[2] = {};
    // Both names are made up front, so a later change of sample count or depth use only has to
    // give them storage.
    glGenRenderbuffers(2, renderbuffers);
    fb.colorRenderbufferMsaa = renderbuffers[0];
    fb.depthRenderbuffer = renderbuffers[1];
    glBindRenderbuffer(GL_RENDERBUFFER, fb.depthRenderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 1, 1);
    glGenFramebuffers(1, &fb.fbo);
    mFramebuffers.push_back(fb);
    return static_cast<int32_t>(mFramebuffers.size() - 1);
}

// fbId indexes mFramebuffers directly and must exist. The framebuffer stays bound on return while
// mCurrentFramebuffer keeps its value, so StartDrawToFramebuffer has to follow before drawing.
void GfxRenderingAPIOGL::UpdateFramebufferParameters(int32_t fbId, uint32_t width, uint32_t height, uint32_t msaaLevel,
                                                     bool openglInvertY, bool /*renderTarget*/, bool hasDepthBuffer,
                                                     bool /*canExtractDepth*/) {
    if (!mInitialized) {
        return;
    }
    FramebufferOGL& fb = mFramebuffers[fbId];
    // A minimised window may ask for 0 by 0; an attachment without area would leave the
    // framebuffer incomplete.
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    // No request asks for fewer than one sample.
    msaaLevel = std::clamp(msaaLevel, 1u, static_cast<uint32_t>(std::max(mMaxMsaa, 1)));

    glBindFramebuffer(GL_FRAMEBUFFER, fb.fbo);

    // Compares the clamped values, which are also the ones stored. With mMaxMsaa 4, a repeated
    // request for 8 samples becomes 4 both times and reallocates nothing.
    const bool resized = fb.width != width || fb.height != height || fb.msaaLevel != msaaLevel;
    // The window's framebuffer gets its storage from the context, so for id 0 only the record
    // below changes.
    if (fbId != 0) {
        const auto w = static_cast<GLsizei>(width);
        const auto h = static_cast<GLsizei>(height);
        const auto samples = static_cast<GLsizei>(msaaLevel);
        if (resized) {
            if (msaaLevel <= 1) {
                TextureBindingKeeper keeper;
                glBindTexture(GL_TEXTURE_2D, fb.colorTexture);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fb.colorTexture, 0);
                // A game samples this texture like any other: the three-point
                // filter needs its size, which no upload records.
                GrowTextureRecords(fb.colorTexture);
                // The record fields have 16 bits: a width of 70000 is stored as 65535 instead of
                // wrapping to 4464.
                mTextures[fb.colorTexture].width = static_cast<uint16_t>(std::min(width, 0xFFFFu));
                mTextures[fb.colorTexture].height = static_cast<uint16_t>(std::min(height, 0xFFFFu));
            } else {
                // This takes the place of the texture at the colour attachment. colorTexture then
                // keeps its old size and picture, and drawing reaches a texture only through a
                // resolve into another framebuffer.
                glBindRenderbuffer(GL_RENDERBUFFER, fb.colorRenderbufferMsaa);
                glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGB8, w, h);
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                          fb.colorRenderbufferMsaa);
            }
        }
        if (hasDepthBuffer) {
            // Size changes made while depth was off skipped this storage, so turning depth on must
            // size it again even when nothing else changed. Colour and depth need matching sample
            // counts for a complete framebuffer.
            if (resized || !fb.hasDepthBuffer) {
                glBindRenderbuffer(GL_RENDERBUFFER, fb.depthRenderbuffer);
                if (msaaLevel <= 1) {
                    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
                } else {
                    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w, h);
                }
            }
            // An attachment survives new storage for the same renderbuffer, so attaching is needed
            // only when depth is switched on.
            if (!fb.hasDepthBuffer) {
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                          fb.depthRenderbuffer);
            }
        } else if (fb.hasDepthBuffer) {
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        }
    }

    // Stored last, because the comparisons above need the previous values.
    fb.invertY = openglInvertY;
    fb.width = width;
    fb.height = height;
    fb.hasDepthBuffer = hasDepthBuffer;
    fb.msaaLevel = msaaLevel;
}

void GfxRenderingAPIOGL::StartDrawToFramebuffer(int32_t fbId, float noiseScale) {
    if (!mInitialized) {
        return;
    }
    // NaN is not 0 either
    if (!(noiseScale == 0.0f)) {
        // The scale is kept as a reciprocal, so 2 becomes 0.5. A noiseScale of 0 leaves the
        // earlier value in place.
        mCurrentNoiseScale = 1.0f / noiseScale;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffers[fbId].fbo);
    mCurrentFramebuffer = static_cast<uint64_t>(fbId);
}

// Copies colour only, with nearest sampling. The source rows are converted to the framebuffer's
// own order, while the destination rectangle is used exactly as it arrives. Afterwards the current
// framebuffer is bound again and the scissor test is on, whatever it was before.
void GfxRenderingAPIOGL::CopyFramebuffer(int32_t fbDstId, int32_t fbSrcId, int32_t srcX0, int32_t srcY0, int32_t srcX1,
                                         int32_t srcY1, int32_t dstX0, int32_t dstY0, int32_t dstX1, int32_t dstY1) {
    if (!mInitialized || GetFramebuffer(fbDstId) == nullptr || GetFramebuffer(fbSrcId) == nullptr) {
        return;
    }
    const FramebufferOGL& src = mFramebuffers[fbSrcId];
    const FramebufferOGL& dst = mFramebuffers[fbDstId];

    // The rectangle arrives with y from the top; a framebuffer that is not
    // inverted keeps its rows bottom-up.
    int32_t row0 = srcY0;
    int32_t row1 = srcY1;
    if (!src.invertY) {
        // With a height of 240, rows 10 to 50 from the top become 190 to 230 from the bottom.
        row0 = static_cast<int32_t>(src.height) - srcY1;
        row1 = static_cast<int32_t>(src.height) - srcY0;
    }
    // Reversed source rows make the blit flip the picture: 190 to 230 turns into 230 to 190.
    if (src.invertY != dst.invertY) {
        std::swap(row0, row1);
    }

    // The scissor box would clip what a blit writes.
    SetScissorTest(false);

    // A multisampled source only resolves onto a rectangle of its own size
    // and direction; a scaled or flipped copy would fail and copy nothing,
    // so the picture is resolved first and copied from there.
    int32_t readId = fbSrcId;
    // The row difference is signed, so a flip counts as another shape: 190 - 230 is -40 against a
    // destination height of 40.
    const bool sameShape = srcX1 - srcX0 == dstX1 - dstX0 && row1 - row0 == dstY1 - dstY0;
    const bool sampleCountsMeet = dst.msaaLevel <= 1 || dst.msaaLevel == src.msaaLevel;
    if (src.msaaLevel > 1 && !(sameShape && sampleCountsMeet)) {
        const FramebufferOGL& window = mFramebuffers[0];
        // The resolve needs equal rectangles, so the window's framebuffer serves when its size
        // matches the source. Either choice overwrites the colour picture held there.
        readId = window.width == src.width && window.height == src.height ? 0 : kResolveFramebuffer;
        // A source cannot be resolved into itself. This early way out must also turn the scissor
        // test back on.
        if (readId == fbSrcId || GetFramebuffer(readId) == nullptr) {
            SetScissorTest(true);
            return;
        }
        const auto w = static_cast<GLint>(src.width);
        const auto h = static_cast<GLint>(src.height);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, src.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mFramebuffers[readId].fbo);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }

    glBindFramebuffer(GL_READ_FRAMEBUFFER, mFramebuffers[readId].fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst.fbo);
    // The read buffer belongs to the framebuffer bound for reading, so this has to follow the
    // bind. The default framebuffer has no colour attachments and reads from its back buffer.
    glReadBuffer(readId != 0 ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    glBlitFramebuffer(srcX0, row0, srcX1, row1, dstX0, dstY0, dstX1, dstY1, GL_COLOR_BUFFER_BIT, GL_NEAREST);

    // GL_FRAMEBUFFER sets both the read and the draw binding, undoing the split above.
    glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffers[mCurrentFramebuffer].fbo);
    if (mCurrentFramebuffer == 0) {
        glReadBuffer(GL_BACK);
    }
    SetScissorTest(true);
}

// Blits the whole source onto the whole target. OpenGL refuses a multisampled source when the
// rectangles differ, so both framebuffers must then have the same size. Both ids must exist.
void GfxRenderingAPIOGL::ResolveMSAAColorBuffer(int32_t fbIdTarget, int32_t fbIdSrc) {
    if (!mInitialized) {
        return;
    }
    const FramebufferOGL& target = mFramebuffers[fbIdTarget];
    const FramebufferOGL& src = mFramebuffers[fbIdSrc];
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src.fbo);
    SetScissorTest(false);
    glBlitFramebuffer(0, 0, static_cast<GLint>(src.width), static_cast<GLint>(src.height), 0, 0,
                      static_cast<GLint>(target.width), static_cast<GLint>(target.height), GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffers[mCurrentFramebuffer].fbo);
    SetScissorTest(true);
}

// Acts on the framebuffer bound at the time. glClear obeys the scissor box and the depth mask, so
// the first is switched off and the second opened; otherwise parts of the picture, or all depth,
// could survive. With both flags false nothing is cleared.
void GfxRenderingAPIOGL::ClearFramebuffer(bool color, bool depth) {
    SetScissorTest(false);
    glDepthMask(GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear((color ? GL_COLOR_BUFFER_BIT : 0) | (depth ? GL_DEPTH_BUFFER_BIT : 0));
    glDepthMask(mCurrentDepthMask ? GL_TRUE : GL_FALSE);
    SetScissorTest(true);
}

void GfxRenderingAPIOGL::ClearDepthRegion(int32_t x, int32_t y, int32_t width, int32_t height) {
    // The scissor state is put back as it was, so its cache stays true.
    const GLboolean scissorWasOn = glIsEnabled(GL_SCISSOR_TEST);
    // The class caches only whether the test is on, not its box, so the box is asked from OpenGL.
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, width, height);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDepthMask(mCurrentDepthMask ? GL_TRUE : GL_FALSE);
    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissorWasOn) {
        glDisable(GL_SCISSOR_TEST);
    }
}

// rgba16Buf must have room for width * height values. Rows come in OpenGL's order, lowest first,
// without regard to invertY. glReadPixels cannot read multisampled framebuffers, so those need a
// resolve first.
void GfxRenderingAPIOGL::ReadFramebufferToCPU(int32_t fbId, uint32_t width, uint32_t height, uint16_t* rgba16Buf) {
    if (!mInitialized || GetFramebuffer(fbId) == nullptr) {
        return;
    }
    // Widened before multiplying, so large sizes do not wrap at 32 bits.
    const size_t count = static_cast<size_t>(width) * height;
    std::vector<uint8_t> rgba(count * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffers[fbId].fbo);
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba.data());
    for (size_t i = 0; i < count; i++) {
        const uint8_t* p = &rgba[i * 4];
        // Packs 5 bits each of red, green and blue above one alpha bit, which any non-zero alpha
        // sets. For example 255, 128, 0, 255 gives 0xF800 + 0x0400 + 0 + 1 = 0xFC01.
        rgba16Buf[i] =
            static_cast<uint16_t>(((p[0] >> 3) << 11) | ((p[1] >> 3) << 6) | ((p[2] >> 3) << 1) | (p[3] != 0 ? 1 : 0));
    }
    glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffers[mCurrentFramebuffer].fbo);
}

// The pointer carries a texture name, not an address, and must not be dereferenced. The window's
// framebuffer has name 0 and so yields null, like an unknown id.
void* GfxRenderingAPIOGL::GetFramebufferTextureId(int32_t fbId) {
    if (GetFramebuffer(fbId) == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(static_cast<uintptr_t>(mFramebuffers[fbId].colorTexture));
}

int32_t GfxRenderingAPIOGL::DepthRow(const FramebufferOGL& fb, float y) const {
    // An inverted framebuffer counts rows from the top: row 0 of the query
    // is its last row, not one past it.
    const auto row = static_cast<int32_t>(y);
    // With a height of 240, y = 0 reads row 239 and y = 10.7, cut to 10, reads row 229.
    return fb.invertY ? static_cast<int32_t>(fb.height) - 1 - row : row;
}

// A single point in a framebuffer without multisampling is read directly. Otherwise each pixel is
// blitted into its own column of a one-row scratch framebuffer, which is read once; this also
// resolves multisampled depth. An empty set gives an empty map.
std::unordered_map<std::pair<float, float>, uint16_t, hash_pair_ff>
GfxRenderingAPIOGL::GetPixelDepth(int32_t fbId, const std::set<std::pair<float, float>>& coordinates) {
    std::unordered_map<std::pair<float, float>, uint16_t, hash_pair_ff> result;
    if (!mInitialized) {
        // Nothing to read: every point reads as far away.
        for (const auto& point : coordinates) {
            result[point] = 0xFFFC;
        }
        return result;
    }
    const FramebufferOGL& fb = mFramebuffers[fbId];

    if (coordinates.size() == 1 && fb.msaaLevel <= 1) {
        const auto& point = *coordinates.begin();
        GLuint word = 0;
        glBindFramebuffer(GL_FRAMEBUFFER, fb.fbo);
        glReadPixels(static_cast<GLint>(point.first), DepthRow(fb, point.second), 1, 1, GL_DEPTH_STENCIL,
                     GL_UNSIGNED_INT_24_8, &word);
        result[point] = DepthValue(word);
    } else if (!coordinates.empty()) {
        const size_t count = coordinates.size();
        // The scratch row only grows: room for 16 points also serves 3, while 20 points replace it
        // with a row of 20.
        if (count > mPixelDepthRboSize) {
            glBindFramebuffer(GL_FRAMEBUFFER, mPixelDepthFb);
            glDeleteRenderbuffers(1, &mPixelDepthRb);
            glGenRenderbuffers(1, &mPixelDepthRb);
            glBindRenderbuffer(GL_RENDERBUFFER, mPixelDepthRb);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(count), 1);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, mPixelDepthRb);
            mPixelDepthRboSize = count;
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fb.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mPixelDepthFb);
        SetScissorTest(false);
        GLint column = 0;
        for (const auto& [x, y] : coordinates) {
            const auto px = static_cast<GLint>(x);
            const GLint py = DepthRow(fb, y);
            // Depth and stencil blits allow only GL_NEAREST, and a multisampled source needs equal
            // rectangles, which the 1x1 pair satisfies.
            glBlitFramebuffer(px, py, px + 1, py + 1, column, 0, column + 1, 1,
                              GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NEAREST);
            column++;
        }
        std::vector<GLuint> words(count);
        // The scratch framebuffer was the draw target until here; glReadPixels takes its data from
        // the read binding.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, mPixelDepthFb);
        glReadPixels(0, 0, static_cast<GLsizei>(count), 1, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, words.data());
        size_t i = 0;
        // The set is unchanged and iterates in the same sorted order as in the blit loop, so word
        // i belongs to the point copied into column i.
        for (const auto& point : coordinates) {
            result[point] = DepthValue(words[i++]);
        }
        SetScissorTest(true);
    }

    glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffers[mCurrentFramebuffer].fbo);
    return result;
}

} // namespace Fast
