#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stack>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "vorn/Export.h"
#include "vorn/fast/ColorCombiner.h"
#include "vorn/fast/F3DGfx.h"
#include "vorn/fast/FrameLimits.h"
#include "vorn/fast/FramebufferRecords.h"
#include "vorn/fast/GfxTypes.h"
#include "vorn/fast/MeteredRenderingAPI.h"
#include "vorn/fast/RdpState.h"
#include "vorn/fast/RenderingState.h"
#include "vorn/fast/RspState.h"
#include "vorn/fast/S2dexRecords.h"
#include "vorn/fast/TextureCache.h"
#include "vorn/fast/TriangleSetup.h"

namespace Vorn {
class IResource;
}

namespace Fast {

class GfxDebugger;
class GfxRenderingAPI;
class GfxWindowBackend;

// The window as its backend reports it.
struct WindowDimensions {
    uint32_t width;
    uint32_t height;
    int32_t posX;
    int32_t posY;
};

// The size of the game image being rendered.
struct RenderDimensions {
    float internal_mul; // internal resolution multiplier
    uint32_t width;
    uint32_t height;
    float aspect_ratio;
};

// Executes the games' display lists and hands batches of triangles to a
// rendering API. The window owns one, drives it through the frame
// (StartFrame, Run, EndFrame) and makes it the process-wide current one
// (GfxSetInstance), on which every command handler acts. Its state is open:
// the command handlers, the GUI and the debugger window read and write it.
class QNZ_API Interpreter {
public:
    Interpreter();
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Opens the window through the backend (with the API's name), starts the
    // API, sizes framebuffer 0, reads the resolution and anti-aliasing
    // settings, creates the game framebuffer and its resolve target, clears
    // the segment table and selects F3DEX2. May run again.
    void Init(GfxWindowBackend* wapi, GfxRenderingAPI* rapi, const char* gameName, bool startFullScreen, uint32_t width,
              uint32_t height, int32_t posX, int32_t posY);
    // Ends the use of the renderer objects: the upload buffer, the backend,
    // the texture cache and the texture references. Init may follow.
    void Destroy();

    // Reads the window size, resizes the scaled framebuffers and decides
    // whether this frame draws straight into the window or into the game framebuffer.
    void StartFrame();
    // Runs one root display list into the frame (stopping at the debugger's
    // break point), flushes and hands the finished image to the GUI
    // (mGfxFrameBuffer). `mtxReplacements` must outlive the call.
    void Run(F3DGfx* commands, const std::unordered_map<MtxS*, MtxF>& mtxReplacements);
    // The renderer side of a frame without a display list.
    void RunGuiOnly();
    // The API's end of frame, the present, the API's finish, the backend's post-present.
    void EndFrame();

    bool IsFrameReady();
    void HandleWindowEvents();
    int32_t GetTargetFps();
    void SetTargetFps(int32_t fps);
    void SetMaxFrameLatency(int32_t latency);
    void GetDimensions(uint32_t* width, uint32_t* height, int32_t* posX, int32_t* posY);
    void GetCurDimensions(uint32_t* width, uint32_t* height);
    GfxRenderingAPI* GetCurrentRenderingAPI();
    // As many samples as the framebuffer budget leaves (FramebufferBudget).
    void SetMsaaLevel(uint32_t level);
    // Clamped as the settings' value is (ClampResolutionMultiplier).
    void SetResolutionMultiplier(float multiplier);
    // The multiplier within what the renderer can hold: the game image, the
    // window's larger side times the multiplier, fits a texture of the
    // renderer's largest side (a multiplier of 1 always fits), and all the
    // framebuffers with the window's and the samples' fit FramebufferBudget,
    // within kMinResolutionMultiplier to kMaxResolutionMultiplier; 1 for NaN.
    // A changed value logs one warning in the interpreter's life.
    float ClampResolutionMultiplier(float multiplier);
    // The game image as the frame asks for it (the view times the multiplier,
    // or the advanced or low resolution) with the samples, held to
    // FramebufferBudget: first fewer samples, then a smaller image of the same
    // shape, with one warning for each size asked. StartFrame calls it before
    // any framebuffer is sized.
    void FitGameImage();
    // Truncated to integers.
    void SetNativeDimensions(float width, float height);
    void SetGfxDebugger(std::shared_ptr<GfxDebugger> debugger);
    std::shared_ptr<GfxDebugger> GetGfxDebugger();
    // The render size equals the game view's size.
    bool ViewportMatchesRendererResolution();
    // Scales a size given against a native size to the current render size
    // (an odd native side counts as the even one below; results of 0 become 1).
    void AdjustWidthHeightForScale(uint32_t& width, uint32_t& height, uint32_t nativeWidth,
                                   uint32_t nativeHeight) const;
    // When off, the map of resolved resources is emptied.
    void SetResolvedResourceCacheEnabled(bool enabled);
    // The resource named by the text, through the map keyed by the text's
    // address when enabled; empty for a null text or a failed load.
    std::shared_ptr<Vorn::IResource> ResolveResourceCached(const char* name);
    // Forgets every combiner and program: the pool, the last combiner found
    // and the current program, then the renderer's programs.
    void ShaderCacheClear();
    // The path without the alternate-asset prefix "alt/".
    static std::string_view GetBaseTexturePath(std::string_view path);
    // A segmented address (odd) resolved through the segment table; other
    // addresses, unset segments and segment numbers past the table come back unchanged.
    void* SegAddr(uint64_t w1);

    // Rasteriser state. The setters act on mRdp; the rasteriser commands
    // decode their words into these calls. Tile numbers past the eight tiles
    // are ignored. Loads copy no texels (palettes aside): they record where
    // the texels lie and how large the block and its rows are, and the
    // texture is converted when a triangle first uses it.

    // The image the next loads read; format and path are not kept.
    void GfxDpSetTextureImage(uint32_t format, uint32_t size, uint32_t width, const char* path, uint32_t texFlags,
                              RawTexMetadata rawTexMetadata, const void* addr);
    // A tile descriptor; an axis that wraps without a mask is clamped.
    void GfxDpSetTile(uint8_t fmt, uint32_t siz, uint32_t line, uint32_t tmem, uint8_t tile, uint32_t palette,
                      uint32_t cmt, uint32_t maskt, uint32_t shiftt, uint32_t cms, uint32_t masks, uint32_t shifts);
    // The tile's texel rectangle in 10.2 fixed point.
    void GfxDpSetTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    // Records lrs + 1 texels of the image from its start into the tile's slot.
    void GfxDpLoadBlock(uint8_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t dxt);
    // Records a rectangle of the image (10.2 fixed point) into the tile's slot.
    void GfxDpLoadTile(uint8_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt);
    // Copies high_index + 1 palette entries from the image into palette memory
    // at the tile's address (below word 256: palette half 1 reads the image itself).
    void GfxDpLoadTlut(uint8_t tile, uint32_t highIndex);
    void GfxDpSetOtherMode(uint32_t h, uint32_t l);
    // Packed combiner inputs: colour a + 16b + 256c + 8192d, alpha a + 8b + 64c + 512d.
    void GfxDpSetCombineMode(uint32_t rgb0, uint32_t alpha0, uint32_t rgb1, uint32_t alpha1);
    void GfxDpSetEnvColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void GfxDpSetPrimColor(uint8_t m, uint8_t l, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void GfxDpSetFogColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void GfxDpSetBlendColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void GfxDpSetGrayscaleColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // The low 16 bits as RGBA5551.
    void GfxDpSetFillColor(uint32_t packed);
    // The scissor from 10.2 fixed-point corners, in render-target pixels.
    void GfxDpSetScissor(uint32_t mode, uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry);
    void GfxDpSetZImage(void* zBufAddress);
    void GfxDpSetColorImage(uint32_t format, uint32_t size, uint32_t width, void* address);
    // How many bytes from `addr` on belong to the image data of the texture
    // resource in `metadata`: 0 when addr lies outside it, SIZE_MAX when the
    // metadata names no texture resource (plain memory has no known end).
    static size_t TextureSourceBytes(const RawTexMetadata& metadata, const void* addr);

    // Rectangles, in 10.2 fixed point of the native screen (or of the extra
    // framebuffer being drawn into), upper-left and lower-right corners.

    // Two triangles over the rectangle with the texture coordinates and
    // colours that vertices 64 to 67 hold, through a full-target viewport
    // and without geometry modes.
    void GfxDrawRectangle(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    // The fill colour over the rectangle; while the depth image is the
    // colour image, a clear of the depth under it instead.
    void GfxDpFillRectangle(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    // The tile's texels over the rectangle from (uls, ult) (S10.5), stepping
    // dsdx and dtdy (S5.10) per pixel; `flip` exchanges the axes.
    void GfxDpTextureRectangle(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t uls,
                               int16_t ult, int16_t dsdx, int16_t dtdy, bool flip);
    // Texels (s0, t0) to (s1, t1) of the whole image last loaded for the
    // tile, read as width x height RGBA8 texels.
    void GfxDpImageRectangle(int32_t tile, int32_t width, int32_t height, int32_t ulx, int32_t uly, int16_t s0,
                             int16_t t0, int32_t lrx, int32_t lry, int16_t s1, int16_t t1);

    // S2DEX backgrounds and sprites. The backgrounds load their image into
    // tile 7 and draw it through tile 0 (neither is restored); a background
    // whose image path does not load draws nothing.
    void Gfxs2dexBg1cyc(const F3DuObjBg* bg);
    void Gfxs2dexBgCopy(const F3DuObjBg* bg);
    // The sprite as a scaled rectangle of whatever tile 0 holds; a sprite
    // with a zero scale draws nothing.
    void Gfxs2dexRecyCopy(const F3DuObjSprite* sprite);

    // Start-of-frame geometry reset: shader stack, modelview stack, lights, look-at.
    void SpReset();

    // Geometry state. The setters act on mRsp; the geometry commands decode
    // their words into these calls.

    // Loads or multiplies a matrix (the frame's replacement for that address
    // when it has one) into the projection or the modelview stack; `parameters`
    // holds the projection, load and push flags of the selected microcode.
    void GfxSpMatrix(uint8_t parameters, const MtxS* addr);
    // Pops `count` modelview matrices, as many as the stack holds.
    void GfxSpPopMatrix(uint32_t count);
    // Transforms, lights and fogs `count` vertices into loaded_vertices from
    // `destIndex` on; vertices that would land past the table are not loaded.
    void GfxSpVertex(uint64_t count, uint64_t destIndex, const F3DVtx* vertices);
    // Sets a loaded vertex's texture coordinates from the value's halves.
    void GfxSpModifyVertex(uint16_t vtxIdx, uint8_t where, uint32_t val);
    void GfxSpGeometryMode(uint32_t clear, uint32_t set);
    void GfxSpExtraGeometryMode(uint32_t clear, uint32_t set);
    void GfxSpTexture(uint16_t sc, uint16_t tc, uint8_t level, uint8_t tile, uint8_t on);
    // Replaces `numBits` bits from `shift` up of the 64-bit other mode (high
    // word other_mode_h) with the value's bits there.
    void GfxSpSetOtherMode(uint32_t shift, uint32_t numBits, uint64_t mode);
    // Number of lights, segments and fog, each microcode with its own encoding.
    void GfxSpMovewordF3d(uint8_t index, uint16_t offset, uint64_t data);
    void GfxSpMovewordF3dex2(uint8_t index, uint16_t offset, uint64_t data);
    // Viewport, look-at directions and lights read from engine memory.
    void GfxSpMovememF3d(uint8_t index, uint8_t offset, const void* data);
    void GfxSpMovememF3dex2(uint8_t index, uint8_t offset, const void* data);
    // Sets the rasteriser viewport from a viewport record, in render-target pixels.
    void CalcAndSetViewport(const F3DVp_t* viewport);
    // Converts a rectangle in native coordinates (origin top left) into the
    // current render target's pixels.
    void AdjustVIewportOrScissor(XYWidthHeight* area);
    // The 4:3 correction that vertices get, applied to an x value.
    float AdjXForAspectRatio(float x) const;
    // The light's direction turned by the top modelview matrix, as a unit vector.
    void CalculateNormalDir(const F3DLight_t* light, float coeffs[3]) const;
    // The top of the modelview stack (the bottom entry while the stack is empty).
    using Matrix4x4 = float[4][4];
    const Matrix4x4& TopModelview() const;
    // res := a x b for row-major matrices; res may alias a or b.
    static void MatrixMul(float res[4][4], const float a[4][4], const float b[4][4]);
    // res_i := sum over j of m[i][j] x v_j, for the upper 3x3 of m.
    static void TransposedMatrixMul(float res[3], const float v[3], const float m[4][4]);
    // Divides the vector by its length; a zero vector stays zero.
    static void NormalizeVector(float v[3]);
    // Draws the buffered triangles.
    void Flush();
    // One triangle of loaded vertices; `isRect` only for the rasteriser's rectangles.
    void GfxSpTri1(uint8_t vtx1Idx, uint8_t vtx2Idx, uint8_t vtx3Idx, bool isRect);

    // The colour combiner and its programs.

    // The most combiners the pool holds, and the most programs the renderer
    // holds for them: one number bounds both. The sample engines use a few
    // dozen and an N64 game some hundreds, so a real port never reaches it;
    // a list from an archive can name a new combiner with every command,
    // and each program holds a few hundred KiB of the driver's memory.
    static constexpr size_t kMaxCombinerPrograms = 1024;

    // The pool's combiner for a key, built on first use (after drawing the
    // buffered triangles); the last one found is tried first. A pool at
    // kMaxCombinerPrograms is emptied with its programs (ShaderCacheClear)
    // before a new combiner goes in.
    ColorCombiner* LookupOrCreateColorCombiner(const ColorCombinerKey& key);
    // Fills a zeroed combiner from its key: the shader codes of the cycles
    // in use, the combiner input behind each numbered input (colour and alpha
    // counted apart, at most seven each: further inputs read as zero) and the
    // textures it samples.
    static void GenerateCC(ColorCombiner* comb, const ColorCombinerKey& key);
    // The renderer's program for the pair; when it has none, the buffered
    // triangles are drawn and a new one is created, loaded and made current.
    // When kMaxCombinerPrograms programs were built since the last clear,
    // every program is dropped first (ForgetPrograms): the combiners stay.
    ShaderProgram* LookupOrCreateShaderProgram(uint64_t shaderId0, uint64_t shaderId1);
    // Drops every program of the renderer and every combiner's record of
    // them, so none is used again: they are built anew when drawn.
    void ForgetPrograms();
    // Names of the combiner's colour inputs (0-15; "G_CCMUX_0" past them)
    // and alpha inputs (0-7; "G_ACMUX_0" past them).
    static const char* CCMUXtoStr(uint32_t ccmux);
    static const char* ACMUXtoStr(uint32_t acmux);
    // Drops every texture of the cache; renderer ids are kept for reuse.
    void TextureCacheClear();

    // Texture import and the texture cache.

    // Binds the texture of texture slot `i` (0-1 textures, 2-3 masks, 4-5
    // blended replacements) for tile `tile`: a registered framebuffer, a
    // cached renderer texture, or a new one converted from the texels the
    // tile's last load recorded.
    void ImportTexture(int i, int tile, bool importReplacement);
    // The format converters: each decodes the texels of the tile's loaded
    // slot into mUploadBuffer and uploads them to the texture bound last.
    // None reads past the bytes the load recorded (or past the resource the
    // texels lie in) nor writes past the upload buffer.
    void ImportTextureRgba16(int tile, bool importReplacement);
    void ImportTextureRgba32(int tile, bool importReplacement);
    void ImportTextureIA4(int tile, bool importReplacement);
    void ImportTextureIA8(int tile, bool importReplacement);
    void ImportTextureIA16(int tile, bool importReplacement);
    void ImportTextureI4(int tile, bool importReplacement);
    void ImportTextureI8(int tile, bool importReplacement);
    void ImportTextureCi4(int tile, bool importReplacement);
    void ImportTextureCi8(int tile, bool importReplacement);
    // A ready RGBA8 image resource.
    void ImportTextureImg(int tile, bool importReplacement);
    // A PC texture resource (or its palette types through the CI converters).
    void ImportTextureRaw(int tile, bool importReplacement);
    // The registered mask of the tile's resource texture into slot 2 or 3.
    void ImportTextureMask(int i, int tile);
    // Binds the cached texture of the key to texture slot `i`; true on a hit.
    // On a miss a renderer texture (recycled or new) is bound for the caller
    // to upload into; past 1024 entries the least recently used one goes.
    bool TextureCacheLookup(int i, const TextureCacheKey& key);
    // Drops every cached texture whose first texel lies at the address.
    void TextureCacheDelete(const uint8_t* address);
    // Uploads a width x height RGBA8 texture into the renderer texture of
    // the last cache miss, counting its bytes in the cache; past
    // kTextureCacheBytes the least recently used other entries go.
    void UploadCachedTexture(const uint8_t* rgba32, uint32_t width, uint32_t height);
    // Drops the least recently used entry, recycling its renderer texture.
    void TextureCacheEvictOldest();
    // The end of Run and RunGuiOnly: hands the game framebuffer to the GUI
    // (resolving anti-aliasing) or drops a leftover framebuffer redirect.
    void FinishFrameTarget();
    // Current height over native height, handed to the renderer's noise.
    float NoiseScale() const;
    // Lines a frame's content causes (the faults of FrameLimits.h): true
    // when the line of the fault and key should be written, that is when
    // neither this frame nor the one before had it; counts it otherwise.
    bool FirstListFault(uint64_t fault, uint64_t key = 0);
    // The data a command's address names: SegAddr's result, or null when that
    // is still odd. An odd result names no data of any command: an unset
    // segment, a number past the table, or a segment whose base is odd.
    // Every handler that resolves an address reads through this; `command`
    // names it in the line logged for a refused address (none when null).
    // It reads without a size, so a list resource's own text (whose end it
    // would not see) is refused too: texts go through ResolveText, sized
    // reads and writes through ResolveData.
    void* ResolveAddress(uint64_t w1, const char* command);
    // What an address names, with how many bytes of it may be written: the
    // rest of the list's own text before its zero for an address into a
    // display-list resource's data, SIZE_MAX for the game's memory (a host pointer in a
    // list the game built, or a segment the game set). A command that lies in
    // a display-list resource's own commands (DisplayList::Holding) takes an
    // address only through a segment or into that list's own texts: an
    // archive cannot know a host address, so any other is refused with one
    // line. ResolveAddress is this without the size.
    struct ResolvedData {
        void* data = nullptr;
        size_t size = 0;
    };
    ResolvedData ResolveData(uint64_t w1, const char* command);
    // The same for a word read from `holder` rather than from the command
    // (an address inside a record the command names): the rule follows
    // where the word lies.
    ResolvedData ResolveData(uint64_t w1, const char* command, const void* holder);
    // A text operand (a resource path, a source file name), resolved as an
    // address is: a segmented one (bit 0 set, 32 bits) through the segment
    // table, any other as a host pointer, which may be odd (a game's string
    // literal). Null, silently, for 0 and for numbers that are no pointer
    // (below 0x10000, past 48 bits); null with the resolver's line for an
    // address it refuses. A text in a list's own data ends inside it.
    const char* ResolveText(uint64_t w1, const char* command);
    // The same for a word read from `holder`: the rule follows where it lies.
    const char* ResolveText(uint64_t w1, const char* command, const void* holder);
    // Whether ResolveText reads w1 as the address of a text (when it then
    // returns null, it refused the address with its line).
    static bool IsTextAddress(uint64_t w1);
    // Writes entry `segment` (below 16) of the segment table for a command;
    // every command that sets a segment's base comes here. A base is a host
    // address that later commands read through, so a command that lies in a
    // display-list resource sets one only as ResolveData takes it and only
    // into the game's memory: through a segment the game set, or 0 to unset
    // it. A raw host address (which an archive cannot know) or the list's
    // own texts (whose end a segment would not keep) leave the segment as it
    // is, with one line naming `command`; false then.
    bool SetSegmentBase(uint64_t segment, uint64_t base, const char* command);
    // An address a command keeps past its own run (a segment's base, a
    // registered mask or replacement): what ResolveData gives (ResolveText
    // for a `text`), but for a command that lies in a display-list resource
    // only the game's memory: the list's own texts end where a kept pointer
    // cannot see, and go with the list. Refused ones come back null with one line.
    ResolvedData ResolveKept(uint64_t w1, const char* command, bool text = false);
    // Whether a framebuffer id names one the interpreter made: 0 (the window),
    // the game framebuffer and its resolve target, or one of mFramebuffers.
    // Every id a list gives is checked here before the renderer sees it; an
    // unknown one skips its command with one line naming `command`.
    bool KnownFramebuffer(int64_t id, const char* command);

    // Extra framebuffers, pixel depth and registered textures.

    // Creates a renderer framebuffer of the requested size (scaled from the
    // native size to the current render size when `resize` is not 0) and
    // records it; returns its id.
    int CreateFrameBuffer(uint32_t width, uint32_t height, uint32_t nativeWidth, uint32_t nativeHeight, uint8_t resize,
                          bool skipAspectAdjust);
    // Draws into framebuffer `id` (depth cleared) without changing which
    // framebuffer the interpreter's coordinates refer to.
    void SetFrameBuffer(int id, float noiseScale);
    // Draws into the window again.
    void ResetFrameBuffer();
    // Copies the window (or the game framebuffer that stands for it) or
    // framebuffer `sourceId` over the whole of `destinationId`. With `copyOnce`
    // a true `*hasCopied` skips the copy; a non-null flag is set afterwards.
    void CopyFrameBuffer(int destinationId, int sourceId, bool copyOnce, bool* hasCopied);
    // Triangles whose texture lies at `address` sample framebuffer `id` instead.
    void RegisterFbTexture(const void* address, int id);
    void UnregisterFbTexture(const void* address);
    // Registers a mask (one byte per texel, non-zero inside) and a replacement
    // (RGBA8 pixels, or a texture resource path) for the resource texture
    // `name`, with or without its resource signature. Neither is copied: the
    // caller keeps both alive. Loads made afterwards use them.
    void RegisterBlendedTexture(const char* name, uint8_t* mask, uint8_t* replacement);
    void UnregisterBlendedTexture(const char* name);
    // Queues a point (native coordinates) for the next depth read-back.
    void GetPixelDepthPrepare(float x, float y);
    // The depth at a point (native coordinates): read this frame already, or
    // read now with every queued point in one renderer call.
    uint16_t GetPixelDepth(float x, float y);
    // Native coordinates to the pixels of the framebuffer being drawn into.
    void AdjustPixelDepthCoordinates(float& x, float& y);
    // The display-list forms: G_SETFB (id 0 returns to the window), G_RESETFB,
    // G_READFB (a null buffer reads nothing) and G_SETTIMG_FB. Each draws the
    // buffered triangles first.
    void GfxDpSetFramebuffer(int id);
    void GfxDpResetFramebuffer();
    void GfxDpReadFramebuffer(int id, bool byteSwap, uint16_t* buffer, uint32_t width, uint32_t height);
    void GfxDpSetTextureImageFramebuffer(int id);

    std::unique_ptr<RspState> mRsp;
    std::unique_ptr<RdpState> mRdp;
    RenderingState mRenderingState;
    GfxTextureCache mTextureCache;
    std::unordered_map<const char*, std::shared_ptr<Vorn::IResource>> mResolvedResources;
    bool mResolvedResourceCacheEnabled = false;
    std::map<ColorCombinerKey, ColorCombiner> mColorCombinerPool;
    std::map<ColorCombinerKey, ColorCombiner>::iterator mPrevCombiner = mColorCombinerPool.end();
    // Programs built since the renderer's programs were last dropped.
    size_t mProgramCount = 0;
    uint8_t* mUploadBuffer = nullptr;
    size_t mUploadBufferSize = 0;
    WindowDimensions mWindowDimensions = {};
    RenderDimensions mCurDimensions = {};
    RenderDimensions mPrevDimensions = {};
    XYWidthHeight mGameWindowViewport = {};
    XYWidthHeight mNativeDimensions = {};
    XYWidthHeight mPrevNativeDimensions = {};
    uint64_t mGfxFrameBuffer = 0;
    uint32_t mMsaaLevel = 1;
    float* mBufVbo = nullptr;
    size_t mBufVboLen = 0;
    size_t mBufVboNumTris = 0;
    GfxWindowBackend* mWindowBackend = nullptr;
    // The renderer the interpreter draws through: mMeteredApi in front of
    // the one Init was given, so the work each frame hands over is counted.
    GfxRenderingAPI* mRenderingApi = nullptr;
    MeteredRenderingAPI mMeteredApi;
    std::shared_ptr<GfxDebugger> mGfxDebugger;
    uintptr_t mSegmentPointers[16] = {};
    bool mDrawingToFramebuffer = false;
    bool mUseGameFramebuffer = false;
    std::map<int, FBInfo>::iterator mActiveFramebuffer;
    std::map<int, FBInfo> mFramebuffers;
    int mGameFb = 0;
    int mGameFbMsaaResolved = 0;
    std::set<std::pair<float, float>> mPixelDepthQueries;
    std::unordered_map<std::pair<float, float>, uint16_t, hash_pair_ff> mPixelDepthResults;
    std::map<std::string, MaskedTextureEntry, std::less<>> mMaskedTextures;
    std::unordered_map<const void*, int> mFbTextures;
    const std::unordered_map<MtxS*, MtxF>* mCurMtxReplacements = nullptr;
    bool mMarkerOn = false;
    // The most distinct custom shader names G_PUSH_SHADER registers in a run;
    // a port pushes a handful.
    static constexpr size_t kMaxCustomShaders = 4096;
    std::unordered_map<uint64_t, std::string> mCustomShaders;
    // The id of each name in mCustomShaders: the two change together.
    std::unordered_map<std::string, uint64_t> mCustomShaderIds;
    std::stack<uint64_t> mShaderStack;
    uint64_t mNextShaderId = 0;
    uint8_t mInterpolationIndex = 0;
    uint32_t mInterpolationIndexTarget = 0; // all 32 bits of G_SETTARGETINTERPINDEX
    float mTileSizeLerpWeight = 1.0f;
    ListFaultLog mListFaults;
    // Shader pushes dropped at the store's limit, each undone by a pop before
    // the stack is.
    size_t mShaderPushesDropped = 0;
    // The renderer's largest texture side, read by Init.
    int32_t mMaxTextureSide = 0;
    bool mResolutionClampLogged = false;
    // The last game image size FitGameImage shrank and said so.
    uint32_t mImageFitLoggedWidth = 0;
    uint32_t mImageFitLoggedHeight = 0;
    TextureAreaMemo mTextureAreaMemo[2];
    // Checked against the state on each triangle; clearing the caches of
    // programs or textures, Init and Destroy also drop it.
    TriangleSetup mTriangleSetup;

private:
    // ResolveData of an address that is not segmented.
    ResolvedData ResolveHostAddress(uint64_t w1, const char* command, const void* holder);
};

// Floats the triangle buffer holds (0x18000 bytes).
constexpr size_t kMaxBufferedFloats = 0x18000 / sizeof(float);
// Commands one Run executes at most, far above what any real frame
// executes; a list that loops for ever ends its frame here.
constexpr size_t kMaxCommandsPerFrame = size_t{1} << 24;
// The internal resolution multiplier's range, before the renderer's own limit.
constexpr float kMinResolutionMultiplier = 0.1f;
constexpr float kMaxResolutionMultiplier = 64.0f;

// Makes the interpreter the process-wide current one (held weakly).
QNZ_API void GfxSetInstance(std::shared_ptr<Interpreter> gfx);
// The current interpreter, or empty.
QNZ_API std::shared_ptr<Interpreter> GfxGetInstance();
// The resource name the current interpreter registered for a custom shader
// id, or null (also without a current interpreter).
QNZ_API const char* gfx_get_shader(int16_t id);

} // namespace Fast

// On the current interpreter: CreateFrameBuffer, RegisterFbTexture and
// UnregisterFbTexture. Without one they do nothing; creating returns -1.
QNZ_C_API int gfx_create_framebuffer(uint32_t width, uint32_t height, uint32_t nativeWidth, uint32_t nativeHeight,
                                     uint8_t resize, bool skipAspectAdjust);
QNZ_C_API void gfx_register_fb_texture(const void* address, int id);
QNZ_C_API void gfx_unregister_fb_texture(const void* address);
// On the current interpreter: forgets every combiner and program.
QNZ_C_API void gfx_shader_cache_clear();
// On the current interpreter: drops every texture of its cache.
QNZ_C_API void gfx_texture_cache_clear();
