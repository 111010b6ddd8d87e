#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>

#include "vorn/Export.h"
#include "vorn/fast/GfxTypes.h"

namespace Fast {

// The interpreter's view of a graphics API (Direct3D 11, OpenGL). A
// framebuffer is named by the id CreateFramebuffer returned, 0 being the
// window's own back buffer; a texture by the id NewTexture returned. Every
// operation runs on the frame thread.
class QNZ_API GfxRenderingAPI {
public:
    // Releases every device object.
    virtual ~GfxRenderingAPI() = default;
    // Display name of the API ("DirectX 11", "OpenGL"); handed to the window backend's Init.
    virtual const char* GetName() = 0;
    // Largest texture side in texels; the interpreter's upload buffer is
    // (the smaller of this and 8192) squared times 4 bytes.
    virtual int32_t GetMaxTextureSize() = 0;
    // Depth range and Y orientation of the current framebuffer; read before
    // every triangle's vertex data and by the viewport mapping.
    virtual GfxClipParameters GetClipParameters() = 0;
    // Stops using the program when it is the loaded one; null or another program: nothing.
    virtual void UnloadShader(ShaderProgram* oldPrg) = 0;
    // Makes the program the one the next DrawTriangles uses.
    virtual void LoadShader(ShaderProgram* newPrg) = 0;
    // Forgets every built program.
    virtual void ClearShaderCache() = 0;
    // Builds the program for a combiner setting (features from
    // gfx_cc_get_features, text from the shader templates), stores it under
    // the pair, loads it and returns it. The interpreter then records it as
    // current without calling LoadShader.
    virtual ShaderProgram* CreateAndLoadNewShader(uint64_t shaderId0, uint64_t shaderId1) = 0;
    // The program stored under the pair, or null.
    virtual ShaderProgram* LookupShader(uint64_t shaderId0, uint64_t shaderId1) = 0;
    // The program's number of interpolated colour inputs and whether it
    // samples textures 0 and 1; the interpreter lays out vertices by them.
    virtual void ShaderGetInfo(ShaderProgram* prg, uint8_t* numInputs, bool usedTextures[2]) = 0;
    // The size of the text the program was compiled from, its macros expanded
    // and its calls inlined (ShaderInlineSize), which its compilation takes
    // time by; 0 when the API does not know it.
    virtual size_t ShaderTextSize(ShaderProgram* prg);
    // The operations (multiply-adds of one component) that one vertex and
    // one pixel of a program run, as glslang types its text, its loops'
    // passes and its calls counted: text of a few bytes may run far more work
    // than its size says (a product of two 4x4 matrices in "m*"), and a
    // default program without textures may run noise, two cycles, fog and
    // grayscale at each pixel. Zeros when the API does not know them.
    // `placesVertices` (never for the default templates'): its vertex stage may hand
    // the rasterizer other positions than the interpreter's (ShaderVertexPosition),
    // so that a triangle may cover any pixel of the target whatever the
    // interpreter's vertices say.
    struct ProgramOperations {
        uint64_t vertex = 0;
        uint64_t pixel = 0;
        bool placesVertices = false;
    };
    virtual ProgramOperations ShaderOperations(ShaderProgram* prg);
    // A new texture id with no pixels. The interpreter recycles ids and never deletes them.
    virtual uint32_t NewTexture() = 0;
    // Binds the texture to a sampler slot (0, 1 the tiles; 2, 3 their masks;
    // 4, 5 their blended replacements) and makes that slot the target of the
    // next UploadTexture and SetSamplerParameters.
    virtual void SelectTexture(int32_t tile, uint32_t textureId) = 0;
    // Replaces the pixels of the selected texture: width x height texels,
    // rows top to bottom, bytes R, G, B, A; nothing when a side is 0. The
    // buffer is read only during the call.
    virtual void UploadTexture(const uint8_t* rgba32Buf, uint32_t width, uint32_t height) = 0;
    // Filter (linear only when asked and the user's filter is linear) and
    // wrap per axis from the clamp and mirror bits: 0 repeat, 1 mirrored
    // repeat, 2 clamp to edge, 3 mirror once then clamp.
    virtual void SetSamplerParameters(int32_t sampler, bool linearFilter, uint32_t cms, uint32_t cmt) = 0;
    // Each stores state for the following draws; called only on change.
    virtual void SetDepthTestAndMask(bool depthTest, bool depthMask) = 0;
    virtual void SetZmodeDecal(bool zmodeDecal) = 0;
    // Viewport and scissor of the current framebuffer, in its pixels.
    virtual void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void SetScissor(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void SetUseAlpha(bool useAlpha) = 0;
    // Draws `numTris` triangles whose vertices lie in `bufVbo` (`bufVboLen`
    // floats) in the layout the interpreter writes for the loaded program.
    virtual void DrawTriangles(float bufVbo[], size_t bufVboLen, size_t numTris) = 0;
    // Creates the device objects and framebuffer 0; called once, right after
    // the window backend's Init.
    virtual void Init() = 0;
    // The window size changed.
    virtual void OnResize() = 0;
    // Begins a frame: the first renderer call of every frame after the
    // window framebuffer's parameters.
    virtual void StartFrame() = 0;
    // Ends the frame's drawing, before the backend presents.
    virtual void EndFrame() = 0;
    // Work between the backend's SwapBuffersBegin and SwapBuffersEnd.
    virtual void FinishRender() = 0;
    // A new off-screen framebuffer (1 x 1 until its parameters are set); ids
    // count up from 1.
    virtual int32_t CreateFramebuffer() = 0;
    // Records and, when they changed, applies a framebuffer's size (sides of
    // 0 count as 1), sample count (capped by the device) and depth buffer.
    // The storage of framebuffer 0 belongs to the window.
    virtual void UpdateFramebufferParameters(int32_t fbId, uint32_t width, uint32_t height, uint32_t msaaLevel,
                                             bool openglInvertY, bool renderTarget, bool hasDepthBuffer,
                                             bool canExtractDepth) = 0;
    // Makes a framebuffer the target of the next draws; `noiseScale`
    // (current height over native height; 0 keeps the last) feeds the shaders' noise.
    virtual void StartDrawToFramebuffer(int32_t fbId, float noiseScale) = 0;
    // Copies a rectangle of one framebuffer's colour into another, stretching
    // when the sizes differ; unknown ids do nothing.
    virtual void CopyFramebuffer(int32_t fbDstId, int32_t fbSrcId, int32_t srcX0, int32_t srcY0, int32_t srcX1,
                                 int32_t srcY1, int32_t dstX0, int32_t dstY0, int32_t dstX1, int32_t dstY1) = 0;
    // Clears the current framebuffer's colour to opaque black and/or its
    // depth to the far value, ignoring the scissor.
    virtual void ClearFramebuffer(bool color, bool depth) = 0;
    // Clears depth inside a rectangle, leaving the scissor as it was. This
    // base clears the whole depth buffer.
    virtual void ClearDepthRegion(int32_t x, int32_t y, int32_t width, int32_t height);
    // Reads width x height pixels from the framebuffer's origin as RGBA5551
    // (red in the top bits, alpha bit = source alpha not 0) in host order,
    // row by row; unknown ids do nothing.
    virtual void ReadFramebufferToCPU(int32_t fbId, uint32_t width, uint32_t height, uint16_t* rgba16Buf) = 0;
    // Resolves a multisampled framebuffer into a single-sampled one (0 = the window).
    virtual void ResolveMSAAColorBuffer(int32_t fbIdTarget, int32_t fbIdSrc) = 0;
    // The 16-bit depth at every given point of the framebuffer; every queried
    // point is in the result.
    virtual std::unordered_map<std::pair<float, float>, uint16_t, hash_pair_ff>
    GetPixelDepth(int32_t fbId, const std::set<std::pair<float, float>>& coordinates) = 0;
    // Handle of a framebuffer's colour texture, usable by the GUI's renderer back end.
    virtual void* GetFramebufferTextureId(int32_t fbId) = 0;
    // Binds a framebuffer's colour texture to slot 0 for the next triangles.
    virtual void SelectTextureFb(int32_t fbId) = 0;
    // Releases a texture (GUI textures).
    virtual void DeleteTexture(uint32_t texId) = 0;
    // Stores the filter mode used when textures are filtered.
    virtual void SetTextureFilter(FilteringMode mode) = 0;
    virtual FilteringMode GetTextureFilter() = 0;
    // Sets the sRGB flag; there is no way back.
    virtual void SetSrgbMode() = 0;
    // Handle of a texture usable by the GUI's renderer back end.
    virtual void* GetTextureById(int32_t id) = 0;
    // Stores the primitive depth for the next draw, marking it changed only
    // when the value differs; the interpreter passes the rasteriser's
    // primitive depth / 32767 before every DrawTriangles.
    virtual void SetCurrentPrimDepth(float primDepth) = 0;

protected:
    bool mCurrentDepthTest = false;
    bool mCurrentDepthMask = false;
    bool mCurrentZmodeDecal = false;
    // The state last applied to the device; 0xFF: none applied yet.
    uint8_t mLastDepthTest = 0xFF;
    uint8_t mLastDepthMask = 0xFF;
    uint8_t mLastZmodeDecal = 0xFF;
    bool mSrgbMode = false;
    float mCurrentPrimDepth = 0.0f;
    bool mPrimDepthChanged = true;
};

} // namespace Fast
