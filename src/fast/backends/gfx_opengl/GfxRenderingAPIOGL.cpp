// GLEW first: it refuses to follow the system's gl.h.
#include <GL/glew.h>

#include "fast/backends/gfx_opengl/GfxRenderingAPIOGL.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <spdlog/spdlog.h>

#include "fast/backends/ShaderInlineSize.h"
#include "fast/backends/ShaderOperationCost.h"
#include "fast/backends/ShaderVertexPosition.h"
#include "fast/backends/ShaderTemplate.h"
#include "fast/backends/gfx_opengl/GlslProgram.h"
#include "fast/backends/gfx_opengl/GlslShaderBuilder.h"
#include "fast/backends/gfx_opengl/ShaderTrial.h"
#include "vorn/ActiveContext.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/utils/LogText.h"

namespace Fast {

namespace {

// The sampler uniform of each texture slot; the slot number is its unit.
constexpr const char* kSamplerNames[6] = {"uTex0", "uTex1", "uTexMask0", "uTexMask1", "uTexBlend0", "uTexBlend1"};

// Wrap mode per clamp-and-mirror setting: repeat, mirrored repeat, clamp, mirror once then clamp.
constexpr GLint kWrapModes[4] = {GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_MIRROR_CLAMP_TO_EDGE};

// Names of a program that was never built (no context) have no location.
GLint AttributeLocation(GLuint program, const char* name) {
    return program != 0 ? glGetAttribLocation(program, name) : -1;
}

// OpenGL ignores a uniform set at location -1, so callers need not check whether the shader kept
// the name.
GLint UniformLocation(GLuint program, const char* name) {
    return program != 0 ? glGetUniformLocation(program, name) : -1;
}

// The order of calls is the layout of the vertex record, because LoadShader derives each offset
// from the sizes before it. An attribute the program lacks is entered as well, with location -1,
// so that the ones after it keep their place.
void AddAttribute(ShaderProgram& prg, const char* name, uint8_t size) {
    prg.attribLocations[prg.numAttribs] = AttributeLocation(prg.openglProgramId, name);
    prg.attribSizes[prg.numAttribs] = size;
    prg.numAttribs++;
}

} // namespace

GfxRenderingAPIOGL::GfxRenderingAPIOGL() {
    // 0xFF is neither 0 nor 1, so the first draw finds a difference and sets the real OpenGL
    // state.
    mLastDepthTest = 0xFF;
    mLastDepthMask = 0xFF;
    mLastZmodeDecal = 0xFF;
    mPrimDepthChanged = true;
    // Record 0 stands for "no texture", so draws before any selection read zeros.
    mTextures.resize(1);
}

const char* GfxRenderingAPIOGL::GetName() {
    return "OpenGL";
}

int32_t GfxRenderingAPIOGL::GetMaxTextureSize() {
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

GfxClipParameters GfxRenderingAPIOGL::GetClipParameters() {
    // The range check covers calls before Init, when there are no framebuffers yet; the answer is
    // then not inverted.
    const bool invertY = mCurrentFramebuffer < mFramebuffers.size() && mFramebuffers[mCurrentFramebuffer].invertY;
    return {false, invertY};
}

// Sets up the OpenGL state that later calls take for granted, such as the bound vertex buffer and
// the blend function. mInitialized is raised last, and after a failure the methods that check it
// turn into no-ops.
void GfxRenderingAPIOGL::Init() {
    // Framebuffer 0 is the window's whether or not OpenGL answers, so the
    // interpreter's own framebuffers keep their numbers.
    mFramebuffers.assign(1, FramebufferOGL{});

    // Without a current context GLEW finds no version; with an EGL context a
    // GLX-built GLEW finds no display. Either way every entry point is null.
    const GLenum result = glewInit();
    if (result != GLEW_OK) {
        SPDLOG_ERROR("Failed to initialize the OpenGL entry points: {} (GLEW error {})",
                     reinterpret_cast<const char*>(glewGetErrorString(result)), result);
        return;
    }

    glGenBuffers(1, &mOpenglVbo);
    // Bound once for good: the attribute pointers of LoadShader and the uploads of DrawTriangles
    // both refer to whatever buffer is bound here.
    glBindBuffer(GL_ARRAY_BUFFER, mOpenglVbo);

    // Geometry beyond the near or far plane has its depth clamped instead of being clipped away.
    glEnable(GL_DEPTH_CLAMP);
    glDepthFunc(GL_LEQUAL);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    glGenRenderbuffers(1, &mPixelDepthRb);
    glBindRenderbuffer(GL_RENDERBUFFER, mPixelDepthRb);
    // Starts at one pixel, which mPixelDepthRboSize records further down.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 1, 1);
    glGenFramebuffers(1, &mPixelDepthFb);
    glBindFramebuffer(GL_FRAMEBUFFER, mPixelDepthFb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, mPixelDepthRb);
    // Makes the window the target again after the setup of the depth framebuffer.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    mPixelDepthRboSize = 1;

    glGetIntegerv(GL_MAX_SAMPLES, &mMaxMsaa);
    mInitialized = true;
}

void GfxRenderingAPIOGL::OnResize() {}

void GfxRenderingAPIOGL::StartFrame() {
    // Reaches the shaders as frame_count, through LoadShader.
    mFrameCount++;
}

void GfxRenderingAPIOGL::EndFrame() {
    // Hands the queued commands to the driver without waiting for them to finish.
    glFlush();
}

void GfxRenderingAPIOGL::FinishRender() {}

// Programs

std::string GfxRenderingAPIOGL::BuildFsShader(const CCFeatures& features) {
    // Filter mode and sRGB setting become part of the shader text, so a change reaches only
    // programs built after it.
    return BuildGlslFragmentShader(features, mCurrentFilterMode, mSrgbMode);
}

// Writes both stages, builds them, fills the pool entry with the record layout and makes the
// program current. A pushed template that fails, in writing or in building, gives way to the
// default templates; if those do not build either, the process ends.
ShaderProgram* GfxRenderingAPIOGL::CreateAndLoadNewShader(uint64_t shaderId0, uint64_t shaderId1) {
    CCFeatures features{};
    gfx_cc_get_features(shaderId0, shaderId1, &features);
    std::string fragmentText;
    std::string vertexText;
    try {
        fragmentText = BuildFsShader(features);
        vertexText = BuildVsShader(features);
    } catch (const std::exception&) {
        // Without a pushed template the second attempt would use the same text and throw again, so
        // the exception goes to the caller.
        if (!ShaderTemplate::UsesCustom(features)) {
            throw;
        }
        // Both stages come from one template: both fall back together.
        const ShaderTemplate::DefaultTemplatesOnly defaults;
        fragmentText = BuildFsShader(features);
        vertexText = BuildVsShader(features);
    }
    // Without entry points the program keeps its layout, which the
    // interpreter reads, and draws nothing.
    GLuint program = 0;
    if (mInitialized) {
        std::string error;
        // A pushed shader is built first by a trial of its own: a driver
        // that stops at its text stops the trial, not the game.
        const bool custom = ShaderTemplate::UsesCustom(features);
        const std::string trial = custom ? ShaderTrial::Run(vertexText, fragmentText) : std::string();
        // Empty means that the trial passed, or that the default templates needed none.
        if (trial.empty()) {
            program = BuildGlslProgram(vertexText, fragmentText, error);
        } else {
            error = trial;
        }
        if (program == 0 && custom) {
            // The driver refuses the pushed shader, or its trial did: the
            // combiner's default program takes its place in the pool, so it
            // is not tried again.
            ShaderTemplate::ReportCustomFailure(
                ShaderTemplate::PathFor(features, ShaderTemplate::kOpenGLDefault, ".glsl"), Vorn::LogText(error));
            const ShaderTemplate::DefaultTemplatesOnly defaults;
            // Both texts are replaced as well, so that the sizes and costs worked out below
            // describe the program really in use.
            fragmentText = BuildFsShader(features);
            vertexText = BuildVsShader(features);
            program = BuildGlslProgram(vertexText, fragmentText, error);
        }
        if (program == 0) {
            // The runtime's own templates refused: the install is broken.
            SPDLOG_CRITICAL("Shader program from the default templates: {}", error);
            // abort skips the normal shutdown, so a buffered message could be lost without this.
            spdlog::default_logger_raw()->flush();
            std::abort();
        }
    }

    // Only the low 32 bits of shaderId1 go into the key. LookupShader has to cut it the same way,
    // or it would not find the entry.
    ShaderProgram& prg = mShaderProgramPool[{shaderId0, static_cast<uint32_t>(shaderId1)}];
    if (prg.openglProgramId != 0) {
        // A rebuild under a pair in the pool replaces its program.
        if (mProgramInUse == &prg) {
            // OpenGL puts off the deletion of a program that is in use, so it is taken out of use
            // first.
            glUseProgram(0);
        }
        glDeleteProgram(prg.openglProgramId);
    }
    // Also sets the attribute count back to zero, which AddAttribute needs as it appends at that
    // index.
    prg = ShaderProgram{};
    prg.openglProgramId = program;
    const size_t vertexBytes = ShaderInlineSize::Of(vertexText).bytes;
    const size_t fragmentBytes = ShaderInlineSize::Of(fragmentText).bytes;
    // Stops at SIZE_MAX instead of wrapping: with 10 and SIZE_MAX the test is 10 > 0, and the
    // result stays SIZE_MAX.
    prg.textBytes = vertexBytes > SIZE_MAX - fragmentBytes ? SIZE_MAX : vertexBytes + fragmentBytes;
    // The default templates' programs too: the options of a combiner (noise,
    // two cycles, fog, grayscale) make one without textures cost ten flat
    // pixels. Their vertex stages keep the interpreter's positions.
    prg.operations = {ShaderOperationCost::Run(vertexText, ShaderArraySize::Source::GlslVertex),
                      ShaderOperationCost::Run(fragmentText, ShaderArraySize::Source::GlslFragment),
                      ShaderTemplate::UsesCustom(features) &&
                          !ShaderVertexPosition::Kept(vertexText, ShaderArraySize::Source::GlslVertex)};

    // From here to the inputs the order has to match the floats of the interpreter's vertex
    // record: position, then coordinates and clamps per texture, fog, grayscale and inputs.
    AddAttribute(prg, "aVtxPos", 4);
    char name[32];
    for (int t = 0; t < 2; t++) {
        if (!features.used_textures[t]) {
            continue;
        }
        std::snprintf(name, sizeof(name), "aTexCoord%d", t);
        AddAttribute(prg, name, 2);
        for (int axis = 0; axis < 2; axis++) {
            // One float per clamped axis: if texture 0 clamps only in T, aTexClampT0 follows
            // aTexCoord0 directly.
            if (features.clamp[t][axis]) {
                std::snprintf(name, sizeof(name), "aTexClamp%s%d", axis == 0 ? "S" : "T", t);
                AddAttribute(prg, name, 1);
            }
        }
    }
    if (features.opt_fog) {
        AddAttribute(prg, "aFog", 4);
    }
    if (features.opt_grayscale) {
        AddAttribute(prg, "aGrayscaleColor", 4);
    }
    // Inputs are numbered from 1, and each takes a fourth float when the combiner uses alpha.
    for (int i = 1; i <= features.num_inputs; i++) {
        std::snprintf(name, sizeof(name), "aInput%d", i);
        AddAttribute(prg, name, features.opt_alpha ? 4 : 3);
    }

    prg.numInputs = static_cast<uint8_t>(features.num_inputs);
    // Slots 0 and 1 are textures, 2 and 3 masks, 4 and 5 blends. kSamplerNames has the same order,
    // and the sampler loop below depends on it.
    prg.usedTextures[0] = features.used_textures[0];
    prg.usedTextures[1] = features.used_textures[1];
    prg.usedTextures[2] = features.used_masks[0];
    prg.usedTextures[3] = features.used_masks[1];
    prg.usedTextures[4] = features.used_blend[0];
    prg.usedTextures[5] = features.used_blend[1];
    // The record the interpreter writes, as the attribute table reads it: a
    // pushed template's own count of its floats could move every attribute,
    // the position too, off the record.
    prg.numFloats = 0;
    // Position, one texture without clamps and two inputs with alpha give 4 + 2 + 4 + 4 = 14
    // floats, a stride of 56 bytes.
    for (int i = 0; i < prg.numAttribs; i++) {
        prg.numFloats = static_cast<uint8_t>(prg.numFloats + prg.attribSizes[i]);
    }
    prg.frameCountLocation = UniformLocation(program, "frame_count");
    prg.noiseScaleLocation = UniformLocation(program, "noise_scale");
    prg.primDepthLocation = UniformLocation(program, "prim_depth");
    prg.textureWidthLocation = UniformLocation(program, "texture_width");
    prg.textureHeightLocation = UniformLocation(program, "texture_height");
    prg.textureFilteringLocation = UniformLocation(program, "texture_filtering");

    // A program rebuilt under a pair that is in use must be switched to.
    if (mProgramInUse == &prg) {
        // The address is unchanged, so LoadShader would otherwise take the new program for the
        // active one and skip glUseProgram.
        mProgramInUse = nullptr;
    }
    // Has to come before the sampler loop, since glUniform1i writes to the program in use.
    LoadShader(&prg);

    for (int slot = 0; slot < 6; slot++) {
        if (prg.usedTextures[slot] && program != 0) {
            // Needed once per program only: OpenGL keeps uniform values with the program.
            glUniform1i(glGetUniformLocation(program, kSamplerNames[slot]), slot);
        }
    }
    // Points into the pool, so it dangles after ClearShaderCache.
    return &prg;
}

// Switches program and attribute layout only when the program changes. Frame count and noise scale
// are sent on every call, as they can change while the program stays.
void GfxRenderingAPIOGL::LoadShader(ShaderProgram* newPrg) {
    if (!mInitialized) {
        return;
    }
    if (newPrg == nullptr) {
        return;
    }
    // DrawTriangles reads this pointer, while mProgramInUse tells whose attribute arrays are set
    // up. UnloadShader clears only the latter, so loading the same program again sets its arrays
    // anew.
    mCurrentShaderProgram = newPrg;
    if (newPrg != mProgramInUse) {
        glUseProgram(newPrg->openglProgramId);
        size_t offset = 0;
        for (int i = 0; i < newPrg->numAttribs; i++) {
            const GLint location = newPrg->attribLocations[i];
            if (location >= 0) {
                glEnableVertexAttribArray(location);
                glVertexAttribPointer(location, newPrg->attribSizes[i], GL_FLOAT, GL_FALSE,
                                      newPrg->numFloats * sizeof(float),
                                      reinterpret_cast<const void*>(offset * sizeof(float)));
            }
            // Moves on for an absent attribute too, since its floats are still in the record.
            // After aVtxPos the next attribute starts at byte 16, and after a texture coordinate
            // at byte 24.
            offset += newPrg->attribSizes[i];
        }
        mProgramInUse = newPrg;
    }
    glUniform1i(newPrg->frameCountLocation, static_cast<GLint>(mFrameCount));
    glUniform1f(newPrg->noiseScaleLocation, mCurrentNoiseScale);
}

// Switches off the arrays LoadShader enabled, so that they do not stay on under a program with
// fewer attributes. It has to run before the next program is loaded; for a program not in use it
// does nothing.
void GfxRenderingAPIOGL::UnloadShader(ShaderProgram* oldPrg) {
    if (!mInitialized) {
        return;
    }
    if (oldPrg == nullptr || oldPrg != mProgramInUse) {
        return;
    }
    for (int i = 0; i < oldPrg->numAttribs; i++) {
        if (oldPrg->attribLocations[i] >= 0) {
            glDisableVertexAttribArray(oldPrg->attribLocations[i]);
        }
    }
    mProgramInUse = nullptr;
}

// Deletes the programs and empties the pool. Every ShaderProgram pointer handed out before is
// invalid afterwards.
void GfxRenderingAPIOGL::ClearShaderCache() {
    if (mInitialized) {
        glUseProgram(0);
        for (const auto& [key, prg] : mShaderProgramPool) {
            if (prg.openglProgramId != 0) {
                glDeleteProgram(prg.openglProgramId);
            }
        }
    }
    mShaderProgramPool.clear();
    // The pool owned what these pointed at.
    mCurrentShaderProgram = nullptr;
    mProgramInUse = nullptr;
}

// Only looks: null means the pair has not been built, and a program that is found still has to go
// through LoadShader.
ShaderProgram* GfxRenderingAPIOGL::LookupShader(uint64_t shaderId0, uint64_t shaderId1) {
    const auto it = mShaderProgramPool.find({shaderId0, static_cast<uint32_t>(shaderId1)});
    return it == mShaderProgramPool.end() ? nullptr : &it->second;
}

void GfxRenderingAPIOGL::ShaderGetInfo(ShaderProgram* prg, uint8_t* numInputs, bool usedTextures[2]) {
    *numInputs = prg->numInputs;
    // Only the two texture slots are reported; masks and blends stay with the record.
    usedTextures[0] = prg->usedTextures[0];
    usedTextures[1] = prg->usedTextures[1];
}

size_t GfxRenderingAPIOGL::ShaderTextSize(ShaderProgram* prg) {
    // Worked out when the program was built, from the texts that went into it.
    return prg->textBytes;
}

GfxRenderingAPI::ProgramOperations GfxRenderingAPIOGL::ShaderOperations(ShaderProgram* prg) {
    return prg->operations;
}

// Textures

void GfxRenderingAPIOGL::GrowTextureRecords(uint32_t texId) {
    // Texture names index the records directly, so name 7 needs eight of them. New records start
    // out empty and old ones keep their contents.
    if (mTextures.size() <= texId) {
        mTextures.resize(static_cast<size_t>(texId) + 1);
    }
}

// Null for a name without a record. The pointer should not be kept, as growing the records may
// move them.
const TextureInfo* GfxRenderingAPIOGL::GetTextureInfo(uint32_t texId) const {
    return texId < mTextures.size() ? &mTextures[texId] : nullptr;
}

// Skips the call when the unit is already active, so the cache holds only as long as other unit
// changes keep it up to date.
void GfxRenderingAPIOGL::SetActiveTextureUnit(int32_t unit) {
    if (mActiveUnitCache != unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        mActiveUnitCache = static_cast<int8_t>(unit);
    }
}

// The unit has to be active already: OpenGL binds to the active unit, while the cache goes by the
// number passed in. Both callers see to that first.
void GfxRenderingAPIOGL::BindTexture(int32_t unit, uint32_t textureId) {
    if (mLastBoundTextures[unit] != textureId) {
        glBindTexture(GL_TEXTURE_2D, textureId);
        mLastBoundTextures[unit] = textureId;
    }
}

uint32_t GfxRenderingAPIOGL::NewTexture() {
    GLuint name = 0;
    glGenTextures(1, &name);
    // Gives the new name its record at once, so that UploadTexture and DrawTriangles can index it.
    GrowTextureRecords(name);
    return name;
}

// Also notes the tile that UploadTexture will fill, so a texture has to be selected before its
// pixels are uploaded.
void GfxRenderingAPIOGL::SelectTexture(int32_t tile, uint32_t textureId) {
    if (!mInitialized) {
        return;
    }
    SetActiveTextureUnit(tile);
    BindTexture(tile, textureId);
    GrowTextureRecords(textureId);
    mCurrentTextureIds[tile] = textureId;
    mCurrentTile = static_cast<uint8_t>(tile);
}

// Puts a framebuffer's colour texture on unit 0 in place of the tile's texture. fbId is used as an
// index directly and has to name an existing framebuffer.
void GfxRenderingAPIOGL::SelectTextureFb(int32_t fbId) {
    if (!mInitialized) {
        return;
    }
    const uint32_t texture = mFramebuffers[fbId].colorTexture;
    GrowTextureRecords(texture);
    SetActiveTextureUnit(0);
    BindTexture(0, texture);
    mCurrentTextureIds[0] = texture;
    mCurrentTile = 0;
}

void GfxRenderingAPIOGL::UploadTexture(const uint8_t* rgba32Buf, uint32_t width, uint32_t height) {
    // An empty image leaves both the texture and its recorded size as they were.
    if (width == 0 || height == 0) {
        return;
    }
    // Fills the texture bound to the active unit. The record updated below is found through
    // mCurrentTile, so both point to the last selected texture.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba32Buf);
    TextureInfo& info = mTextures[mCurrentTextureIds[mCurrentTile]];
    info.width = static_cast<uint16_t>(width);
    info.height = static_cast<uint16_t>(height);
}

// The parameters belong to the texture bound to that unit, not to the unit, so they have to be set
// after the selection.
void GfxRenderingAPIOGL::SetSamplerParameters(int32_t sampler, bool linearFilter, uint32_t cms, uint32_t cmt) {
    if (!mInitialized) {
        return;
    }
    SetActiveTextureUnit(sampler);
    // The hardware filters only if the caller wants it and the mode is FILTER_LINEAR. In the other
    // modes it fetches single texels, and the shader learns the caller's wish from the record.
    const GLint filter = linearFilter && mCurrentFilterMode == FILTER_LINEAR ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // 0 stands for filtered and 1 for not filtered; DrawTriangles passes it on as
    // texture_filtering.
    mTextures[mCurrentTextureIds[sampler]].filtering = linearFilter ? 0 : 1;
    // Only the low two bits choose: 2 clamps to the edge, and 6 does the same as 6 & 3 is 2.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, kWrapModes[cms & 3]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, kWrapModes[cmt & 3]);
}

void GfxRenderingAPIOGL::DeleteTexture(uint32_t texId) {
    glDeleteTextures(1, &texId);
    // OpenGL unbinds a deleted texture from every unit and may hand its name
    // out again: a cache still naming it would skip the next bind of the new one.
    for (uint32_t& bound : mLastBoundTextures) {
        if (bound == texId) {
            bound = 0;
        }
    }
}

void* GfxRenderingAPIOGL::GetTextureById(int32_t id) {
    // The texture name itself in the shape of a pointer, for callers that need an opaque handle.
    // It must not be dereferenced.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(id));
}

void GfxRenderingAPIOGL::SetTextureFilter(FilteringMode mode) {
    // Cached textures were given their filter by SetSamplerParameters under the old mode, so they
    // have to be set up again.
    gfx_texture_cache_clear();
    mCurrentFilterMode = mode;
}

FilteringMode GfxRenderingAPIOGL::GetTextureFilter() {
    return mCurrentFilterMode;
}

void GfxRenderingAPIOGL::SetSrgbMode() {
    // Works through BuildFsShader, and so for programs built from now on.
    mSrgbMode = true;
}

// Draw state

void GfxRenderingAPIOGL::SetDepthTestAndMask(bool depthTest, bool depthMask) {
    // Only noted here. DrawTriangles compares it with the state last applied and calls OpenGL when
    // they differ.
    mCurrentDepthTest = depthTest;
    mCurrentDepthMask = depthMask;
}

void GfxRenderingAPIOGL::SetZmodeDecal(bool zmodeDecal) {
    mCurrentZmodeDecal = zmodeDecal;
}

void GfxRenderingAPIOGL::SetCurrentPrimDepth(float primDepth) {
    // NaN never equals itself, so it always counts as a change
    if (!(mCurrentPrimDepth == primDepth)) {
        mCurrentPrimDepth = primDepth;
        mPrimDepthChanged = true;
    }
}

void GfxRenderingAPIOGL::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    glViewport(x, y, width, height);
}

void GfxRenderingAPIOGL::SetScissor(int32_t x, int32_t y, int32_t width, int32_t height) {
    glScissor(x, y, width, height);
}

void GfxRenderingAPIOGL::SetScissorTest(bool enabled) {
    // Code that switches the scissor test directly has to keep this cache in step, or the next
    // change may be skipped.
    if (mScissorCache != static_cast<int8_t>(enabled)) {
        enabled ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
        mScissorCache = static_cast<int8_t>(enabled);
    }
}

void GfxRenderingAPIOGL::SetUseAlpha(bool useAlpha) {
    if (mBlendingCache != static_cast<int8_t>(useAlpha)) {
        mBlendingCache = static_cast<int8_t>(useAlpha);
        // Only switches blending on or off; the blend function stays the one set in Init.
        useAlpha ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    }
}

// Applies depth and decal state that has changed, sends the uniforms of this draw, then uploads
// and draws the vertices. bufVboLen counts floats, not bytes, and the records must have the layout
// of the program loaded last.
void GfxRenderingAPIOGL::DrawTriangles(float bufVbo[], size_t bufVboLen, size_t numTris) {
    if (!mInitialized) {
        return;
    }
    if (mCurrentDepthTest != mLastDepthTest || mCurrentDepthMask != mLastDepthMask) {
        mLastDepthTest = mCurrentDepthTest;
        mLastDepthMask = mCurrentDepthMask;
        // OpenGL writes no depth while the depth test is off. The test may therefore go only when
        // neither testing nor writing is wanted; writing alone keeps it on with GL_ALWAYS.
        if (!mCurrentDepthTest && !mCurrentDepthMask) {
            glDisable(GL_DEPTH_TEST);
        } else {
            glEnable(GL_DEPTH_TEST);
            glDepthMask(mCurrentDepthMask ? GL_TRUE : GL_FALSE);
            glDepthFunc(mCurrentDepthTest ? (mCurrentZmodeDecal ? GL_LEQUAL : GL_LESS) : GL_ALWAYS);
        }
    }

    if (mCurrentZmodeDecal != mLastZmodeDecal) {
        mLastZmodeDecal = mCurrentZmodeDecal;
        if (mCurrentZmodeDecal) {
            // A negative offset pulls the decal towards the viewer. Mode 1 scales it with the
            // framebuffer's height, -4 at 480 lines and -9 at 1080; mode 2 pulls harder, -4.8 and
            // -10.8.
            GLfloat factor = -2.0f;
            if (mCurrentFramebuffer < mFramebuffers.size()) {
                const auto height = static_cast<GLfloat>(mFramebuffers[mCurrentFramebuffer].height);
                switch (Vorn::ActiveIntegerVariable("gSettings.ZFightingMode", 0)) {
                case 1:
                    factor = -height / 120.0f;
                    break;
                case 2:
                    factor = -height / 100.0f;
                    break;
                default:
                    break;
                }
            }
            glPolygonOffset(factor, -2.0f);
            glEnable(GL_POLYGON_OFFSET_FILL);
        } else {
            glPolygonOffset(0.0f, 0.0f);
            glDisable(GL_POLYGON_OFFSET_FILL);
        }
    }

    ShaderProgram* prg = mCurrentShaderProgram;
    if (prg != nullptr) {
        glUniform1f(prg->primDepthLocation, mCurrentPrimDepth);
        if (prg->usedTextures[0] || prg->usedTextures[1]) {
            // Both slots are sent even if the program uses one. A slot never selected points to
            // record 0 and sends zeros.
            const TextureInfo& t0 = mTextures[mCurrentTextureIds[0]];
            const TextureInfo& t1 = mTextures[mCurrentTextureIds[1]];
            const GLint filtering[2] = {t0.filtering, t1.filtering};
            const GLint widths[2] = {t0.width, t1.width};
            const GLint heights[2] = {t0.height, t1.height};
            glUniform1iv(prg->textureFilteringLocation, 2, filtering);
            glUniform1iv(prg->textureWidthLocation, 2, widths);
            glUniform1iv(prg->textureHeightLocation, 2, heights);
        }
    }

    // Replaces the whole store, so the driver can hand out fresh memory instead of waiting for
    // earlier draws that still read the old one.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bufVboLen * sizeof(float)), bufVbo, GL_STREAM_DRAW);
    // Draws three vertices per triangle, so the buffer has to hold numTris * 3 records of
    // numFloats floats each.
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(numTris * 3));
}

} // namespace Fast
