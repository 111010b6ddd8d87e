/*
 * Sets up and tears down the interpreter of display lists, keeps the drawn image within the
 * texture and framebuffer limits, and turns the addresses in commands into host pointers. Init
 * must run before the calls that use the window backend or the renderer; it wraps the renderer in
 * a meter that later calls go through. Resolution and sample count share one memory budget, so
 * each is fitted against the other's current value. Address lookups ask which list is executing,
 * because a list held by a display list resource may reach less memory than one of the game's own.
 */
#include "vorn/fast/Interpreter.h"

#include <algorithm>
#include <cmath>

#include <spdlog/spdlog.h>

#include "fast/GfxCommandDecoder.h"
#include "fast/GfxCurrent.h"
#include "fast/window/FramebufferBudget.h"
#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/fast/FrameLimits.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/GfxExecStack.h"
#include "vorn/fast/GfxRenderingAPI.h"
#include "vorn/fast/GfxWindowBackend.h"
#include "vorn/fast/resource/DisplayList.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/utils/LogText.h"
#include "platform/crash/ExceptionFilter.h"

namespace Fast {

namespace {

// Weak, so this doesn't keep an interpreter alive: whoever passed it to GfxSetInstance must hold
// it, and GfxGetInstance gives null once it is gone.
std::weak_ptr<Interpreter> gCurrentInstance;

constexpr uint32_t kNativeWidth = 320;
constexpr uint32_t kNativeHeight = 240;
// Bounds the upload buffer: 8192 x 8192 texels of 4 bytes are 268435456 bytes, whatever larger
// side the renderer reports.
constexpr int32_t kMaxUploadSide = 8192;
constexpr std::string_view kAltAssetPrefix = "alt/";

} // namespace

Interpreter* gFrameInterpreter = nullptr;

void GfxSetInstance(std::shared_ptr<Interpreter> gfx) {
    gCurrentInstance = gfx;
    // A frame that changes the current interpreter no longer holds it: its
    // handlers lock the new one.
    gFrameInterpreter = nullptr;
}

std::shared_ptr<Interpreter> GfxGetInstance() {
    return gCurrentInstance.lock();
}

Interpreter::Interpreter()
    : mRsp(std::make_unique<RspState>()), mRdp(std::make_unique<RdpState>()),
      mBufVbo(new float[kMaxBufferedFloats + kMaxVertexFloats]) {
    // The room past the end lets a triangle copy a whole vertex record whatever its length.
    mActiveFramebuffer = mFramebuffers.end();
}

// Frees the two raw buffers; closing the window backend is left to Destroy.
Interpreter::~Interpreter() {
    delete[] mUploadBuffer;
    delete[] mBufVbo;
}

// Starts the window before the renderer and makes the game's framebuffers only after both. `wapi`
// is kept as a plain pointer, so it must stay valid for as long as the interpreter uses it.
void Interpreter::Init(GfxWindowBackend* wapi, GfxRenderingAPI* rapi, const char* gameName, bool startFullScreen,
                       uint32_t width, uint32_t height, int32_t posX, int32_t posY) {
    mWindowBackend = wapi;
    // The wrapper must hold the renderer before mRenderingApi points at it, since the calls below
    // already go through it.
    mMeteredApi.Wrap(rapi);
    mRenderingApi = &mMeteredApi;
    // Init may follow a Destroy, and a triangle setup left from the earlier run must not be taken
    // as current.
    mTriangleSetup.valid = false;
    mWindowBackend->Init(gameName, mRenderingApi->GetName(), startFullScreen, width, height, posX, posY);
    mRenderingApi->Init();
    mRenderingApi->UpdateFramebufferParameters(0, width, height, 1, false, true, true, true);

    float multiplier = 1.0f;
    int32_t msaa = 1;
    if (auto cvars = Vorn::ActiveConsoleVariables()) {
        multiplier = cvars->GetFloat("gSettings.InternalResolution", 1.0f);
        msaa = cvars->GetInteger("gSettings.MSAAValue", 1);
    }
    mCurDimensions.width = width;
    mCurDimensions.height = height;
    // The window as opened, until the first frame asks the backend.
    mWindowDimensions = {width, height, posX, posY};
    mMaxTextureSide = mRenderingApi->GetMaxTextureSize();
    // The framebuffer budget: the multiplier first, then the samples with it.
    mMsaaLevel = 1;
    // Clamping reads the window size, the largest texture side and the sample count, so those are
    // set above.
    mCurDimensions.internal_mul = ClampResolutionMultiplier(multiplier);
    mMsaaLevel =
        FramebufferBudget::FitSamples(width, height, FramebufferBudget::ScaledSide(width, mCurDimensions.internal_mul),
                                      FramebufferBudget::ScaledSide(height, mCurDimensions.internal_mul), msaa);

    mGameFb = mRenderingApi->CreateFramebuffer();
    mGameFbMsaaResolved = mRenderingApi->CreateFramebuffer();

    mNativeDimensions.width = kNativeWidth;
    mNativeDimensions.height = kNativeHeight;
    std::fill(std::begin(mSegmentPointers), std::end(mSegmentPointers), 0);

    // A second Init without a Destroy keeps the buffer it has. A side reported below 0 counts as
    // 0.
    if (mUploadBuffer == nullptr) {
        const size_t side = static_cast<size_t>(std::clamp(mRenderingApi->GetMaxTextureSize(), 0, kMaxUploadSide));
        mUploadBufferSize = side * side * 4;
        // Left uninitialised: up to 256 MiB that the importers overwrite.
        mUploadBuffer = new uint8_t[mUploadBufferSize];
    }
    gfx_set_target_ucode(ucode_f3dex2);
    mTextureCache.map.reserve(kTextureCacheCapacity);
}

void Interpreter::Destroy() {
    delete[] mUploadBuffer;
    // Init after Destroy allocates a new one.
    mUploadBuffer = nullptr;
    mUploadBufferSize = 0;
    if (mWindowBackend != nullptr) {
        mWindowBackend->Destroy();
    }
    TextureCacheClear();
    // Texture metadata holds shared references to resources; dropping them here lets the textures
    // go even while the interpreter object lives on.
    mRdp->texture_image.raw_tex_metadata.resource.reset();
    for (LoadedTexture& loaded : mRdp->loaded_textures) {
        loaded.raw_tex_metadata.resource.reset();
    }
    // The renderer's framebuffers go with it; Init creates the game's again.
    mFramebuffers.clear();
    // Clearing the map invalidates iterators into it, so the active one goes back to end(), as the
    // constructor left it.
    mActiveFramebuffer = mFramebuffers.end();
    mFbTextures.clear();
    mDrawingToFramebuffer = false;
    mUseGameFramebuffer = false;
    mGameFb = 0;
    mGameFbMsaaResolved = 0;
    mGfxFrameBuffer = 0;
}

// This and the other plain window calls below use the backend unchecked, so Init has to come
// first.
bool Interpreter::IsFrameReady() {
    return mWindowBackend->IsFrameReady();
}

void Interpreter::HandleWindowEvents() {
    mWindowBackend->HandleEvents();
}

int32_t Interpreter::GetTargetFps() {
    return mWindowBackend->GetTargetFps();
}

void Interpreter::SetTargetFps(int32_t fps) {
    mWindowBackend->SetTargetFps(fps);
}

void Interpreter::SetMaxFrameLatency(int32_t latency) {
    mWindowBackend->SetMaxFrameLatency(latency);
}

void Interpreter::GetDimensions(uint32_t* width, uint32_t* height, int32_t* posX, int32_t* posY) {
    mWindowBackend->GetDimensions(width, height, posX, posY);
}

// The size of the drawn image, which FitGameImage may have made smaller than asked; GetDimensions
// asks the backend instead.
void Interpreter::GetCurDimensions(uint32_t* width, uint32_t* height) {
    *width = mCurDimensions.width;
    *height = mCurDimensions.height;
}

// Gives the renderer inside the meter, so calls made on it bypass the meter; null before Init.
GfxRenderingAPI* Interpreter::GetCurrentRenderingAPI() {
    return mRenderingApi != nullptr ? mMeteredApi.Inner() : nullptr;
}

// Keeps the multiplier and fits the samples to it, so the level stored may differ from the one
// asked for.
void Interpreter::SetMsaaLevel(uint32_t level) {
    const float multiplier = mCurDimensions.internal_mul;
    mMsaaLevel =
        FramebufferBudget::FitSamples(mWindowDimensions.width, mWindowDimensions.height,
                                      FramebufferBudget::ScaledSide(mWindowDimensions.width, multiplier),
                                      FramebufferBudget::ScaledSide(mWindowDimensions.height, multiplier), level);
}

void Interpreter::SetResolutionMultiplier(float multiplier) {
    mCurDimensions.internal_mul = ClampResolutionMultiplier(multiplier);
}

// Holds the multiplier between kMinResolutionMultiplier and a limit found in two steps: first the
// window's longer side, scaled, must fit the renderer's largest texture, then the framebuffer
// budget at the current samples applies. A largest texture of 4096 over a 2560-wide window allows
// 4096 / 2560 = 1.6. Sizes still at 0 skip the first step, which would divide by zero.
float Interpreter::ClampResolutionMultiplier(float multiplier) {
    const uint32_t windowSide = std::max(mWindowDimensions.width, mWindowDimensions.height);
    float limit = kMaxResolutionMultiplier;
    if (mMaxTextureSide > 0 && windowSide > 0) {
        // The texture limit doesn't go below 1.0: 2048 over 2560 is 0.8 and counts as 1.0.
        limit = std::clamp(static_cast<float>(mMaxTextureSide) / static_cast<float>(windowSide), 1.0f, limit);
    }
    limit = FramebufferBudget::MaxMultiplier(mWindowDimensions.width, mWindowDimensions.height, mMsaaLevel,
                                             kMinResolutionMultiplier, limit);
    // NaN would pass through std::clamp unchanged, so it is caught first and becomes 1.0, or the
    // limit where that is smaller.
    const float clamped =
        std::isnan(multiplier) ? std::min(1.0f, limit) : std::clamp(multiplier, kMinResolutionMultiplier, limit);
    // NaN compares unequal to everything, so it is logged as well. Once the flag is set, later
    // clamps are silent.
    if (clamped != multiplier && !mResolutionClampLogged) {
        mResolutionClampLogged = true;
        SPDLOG_WARN("\"gSettings.InternalResolution\" {} is outside {} to {} (the renderer's largest texture, {}, "
                    "over the window's {}, and {} MiB of framebuffers for a {}x{} window with {} samples); using {}",
                    multiplier, kMinResolutionMultiplier, limit, mMaxTextureSide, windowSide,
                    FramebufferBudget::kBytes >> 20, mWindowDimensions.width, mWindowDimensions.height, mMsaaLevel,
                    clamped);
    }
    return clamped;
}

// Brings the image in mCurDimensions under the budget by giving up samples first and size second.
// `width` and `height` are references, so the fitted size lands in mCurDimensions directly; the
// asked size is copied beforehand, for the log and to recognise a repeat.
void Interpreter::FitGameImage() {
    const uint32_t windowWidth = mWindowDimensions.width;
    const uint32_t windowHeight = mWindowDimensions.height;
    uint32_t& width = mCurDimensions.width;
    uint32_t& height = mCurDimensions.height;
    if (FramebufferBudget::ImageBytes(windowWidth, windowHeight, width, height, mMsaaLevel) <=
        FramebufferBudget::kBytes) {
        return;
    }
    mMsaaLevel = FramebufferBudget::FitSamples(windowWidth, windowHeight, width, height, mMsaaLevel);
    const uint32_t askedWidth = width;
    const uint32_t askedHeight = height;
    if (FramebufferBudget::FitImage(windowWidth, windowHeight, width, height, mMsaaLevel)) {
        return;
    }
    // The GUI asks for the same size every frame: one line for each size.
    if (askedWidth != mImageFitLoggedWidth || askedHeight != mImageFitLoggedHeight) {
        mImageFitLoggedWidth = askedWidth;
        mImageFitLoggedHeight = askedHeight;
        SPDLOG_WARN("A {}x{} game image (\"gSettings.InternalResolution\" {}, or the advanced resolution's "
                    "\"gSettings.AdvancedResolution.VerticalPixelCount\") asks for more framebuffer memory than the "
                    "{} MiB a {}x{} window may use; drawing {}x{}",
                    askedWidth, askedHeight, mCurDimensions.internal_mul, FramebufferBudget::kBytes >> 20, windowWidth,
                    windowHeight, width, height);
    }
}

void Interpreter::SetNativeDimensions(float width, float height) {
    // Negative, NaN or past 32 bits has no unsigned value, and less than one
    // pixel divides by zero when lists are scaled: the size stays.
    constexpr float kPastUint32 = 4294967296.0f;
    // Written as what must hold and then negated: comparisons with NaN are false, so NaN lands in
    // the refusal.
    if (!(width >= 1.0f && width < kPastUint32 && height >= 1.0f && height < kPastUint32)) {
        SPDLOG_ERROR("Native dimensions {}x{} refused; they stay {}x{}", width, height, mNativeDimensions.width,
                     mNativeDimensions.height);
        return;
    }
    // The fraction is cut off: 320.9 becomes 320. The check above keeps the result at 1 or more.
    mNativeDimensions.width = static_cast<uint32_t>(width);
    mNativeDimensions.height = static_cast<uint32_t>(height);
}

void Interpreter::SetGfxDebugger(std::shared_ptr<GfxDebugger> debugger) {
    mGfxDebugger = std::move(debugger);
}

std::shared_ptr<GfxDebugger> Interpreter::GetGfxDebugger() {
    return mGfxDebugger;
}

bool Interpreter::ViewportMatchesRendererResolution() {
    return mCurDimensions.width == mGameWindowViewport.width && mCurDimensions.height == mGameWindowViewport.height;
}

// Scales a size given in native pixels to the drawn image, changing the arguments in place. With
// an image of 1280x960 and a native size of 320x240, 64x32 becomes 1280 / 320 x 64 = 256 by 960 /
// 240 x 32 = 128.
void Interpreter::AdjustWidthHeightForScale(uint32_t& width, uint32_t& height, uint32_t nativeWidth,
                                            uint32_t nativeHeight) const {
    // An odd native side counts as the even one below; a native side of 0 or
    // 1 has no scale, so that side keeps the size it was given.
    const uint32_t evenWidth = (nativeWidth >> 1) * 2;
    const uint32_t evenHeight = (nativeHeight >> 1) * 2;
    if (evenWidth != 0) {
        width = static_cast<uint32_t>(
            std::lround(static_cast<float>(mCurDimensions.width) / static_cast<float>(evenWidth) * width));
    }
    if (evenHeight != 0) {
        height = static_cast<uint32_t>(
            std::lround(static_cast<float>(mCurDimensions.height) / static_cast<float>(evenHeight) * height));
    }
    // Small sizes can round to nothing: 1 pixel scaled by 0.25 gives 0, and is raised to 1.
    width = std::max(width, 1u);
    height = std::max(height, 1u);
}

// Switching the cache off also drops what it holds, so old entries can't come back when it is
// switched on again.
void Interpreter::SetResolvedResourceCacheEnabled(bool enabled) {
    mResolvedResourceCacheEnabled = enabled;
    if (!enabled) {
        mResolvedResources.clear();
    }
}

// With the cache on, a name found once is answered from the map, whose shared pointer keeps the
// resource alive while the entry stays.
std::shared_ptr<Vorn::IResource> Interpreter::ResolveResourceCached(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    if (mResolvedResourceCacheEnabled) {
        auto found = mResolvedResources.find(name);
        if (found != mResolvedResources.end()) {
            return found->second;
        }
    }
    auto manager = Vorn::ActiveResourceManager();
    auto resource = manager ? manager->LoadResourceProcess(std::string(name)) : nullptr;
    // Failures aren't kept, so a name that loads nothing is tried again on the next call.
    if (mResolvedResourceCacheEnabled && resource != nullptr) {
        mResolvedResources[name] = resource;
    }
    return resource;
}

void Interpreter::ShaderCacheClear() {
    // The pool holds the renderer's programs: they go together.
    mColorCombinerPool.clear();
    // The remembered combiner is an iterator into the pool just cleared, so it goes back to end().
    mPrevCombiner = mColorCombinerPool.end();
    ForgetPrograms();
}

bool Interpreter::FirstListFault(uint64_t fault, uint64_t key) {
    return mListFaults.First(fault, key);
}

// `alt/a/b` gives `a/b`; one prefix is taken off, not repeated ones. The result is a view into the
// caller's text and lasts no longer than that.
std::string_view Interpreter::GetBaseTexturePath(std::string_view path) {
    if (path.starts_with(kAltAssetPrefix)) {
        path.remove_prefix(kAltAssetPrefix.size());
    }
    return path;
}

// Adds a segment's base to the offset in the address: base 0x200000 and offset 0x40 give 0x200040.
// An address that isn't segmented, an unset segment or a number past the table gives `w1` back
// unchanged; ResolveData notices the last two because the result is then still in segmented form.
void* Interpreter::SegAddr(uint64_t w1) {
    if (!GfxDecode::IsSegmented(w1)) {
        return reinterpret_cast<void*>(w1);
    }
    const uint64_t segment = GfxDecode::SegmentNumber(w1);
    if (segment >= GfxDecode::kSegmentCount || mSegmentPointers[segment] == 0) {
        return reinterpret_cast<void*>(w1);
    }
    return reinterpret_cast<void*>(mSegmentPointers[segment] + GfxDecode::SegmentOffset(w1));
}

// Decides how much of a host address the list at `holder` may use. Outside a display list
// resource, or for 0, the address passes with SIZE_MAX, meaning no known bound. A resource's list
// may name only its own bytes this way; anything else gives an empty result, logged only if
// `command` is given.
Interpreter::ResolvedData Interpreter::ResolveHostAddress(uint64_t w1, const char* command, const void* holder) {
    void* address = reinterpret_cast<void*>(w1);
    DisplayList* list = w1 != 0 ? DisplayList::Holding(static_cast<const F3DGfx*>(holder)) : nullptr;
    if (list == nullptr) {
        return {address, SIZE_MAX};
    }
    // When OwnBytesAt gives 12, the size handed on is 11; 0 means that the address isn't the
    // list's own.
    if (const size_t own = list->OwnBytesAt(address); own != 0) {
        // A write stops before the text's zero, so that it stays a text.
        return {address, own - 1};
    }
    if (command != nullptr) {
        const std::string& path = list->GetInitData()->Path;
        if (FirstListFault(kListFaultOddAddress, ListFaultKey(path))) {
            SPDLOG_ERROR("{}: the display list resource {} gives the host address 0x{:X}, which an archive cannot "
                         "know (a resource's list names data by segment or by resource); the command is skipped",
                         command, Vorn::LogText(path), w1);
        }
    }
    return {};
}

Interpreter::ResolvedData Interpreter::ResolveData(uint64_t w1, const char* command) {
    return ResolveData(w1, command, g_exec_stack.executing);
}

Interpreter::ResolvedData Interpreter::ResolveData(uint64_t w1, const char* command, const void* holder) {
    if (!GfxDecode::IsSegmented(w1)) {
        return ResolveHostAddress(w1, command, holder);
    }
    void* resolved = SegAddr(w1);
    const auto address = reinterpret_cast<uintptr_t>(resolved);
    // One test catches several failures: SegAddr hands back the segmented address itself when the
    // segment is unset or past the table, and an odd base shows up as an odd result.
    if (!GfxDecode::IsSegmented(address)) {
        // A segment's base is the game's memory.
        return {resolved, SIZE_MAX};
    }
    if (command != nullptr && FirstListFault(kListFaultOddAddress)) {
        SPDLOG_ERROR("{}: address 0x{:X} resolves to the odd address 0x{:X} (segment 0x{:X} unset, past the table or "
                     "with an odd base); the command is skipped",
                     command, w1, address, GfxDecode::SegmentNumber(w1));
    }
    return {};
}

// For readers that take a bare pointer and no size. SIZE_MAX passes; any smaller size marks the
// list's own text, which is refused.
void* Interpreter::ResolveAddress(uint64_t w1, const char* command) {
    const ResolvedData resolved = ResolveData(w1, command);
    if (resolved.data == nullptr || resolved.size == SIZE_MAX) {
        return resolved.data;
    }
    // A reader without a size would run past the text's end.
    if (command != nullptr && FirstListFault(kListFaultOddAddress, ListFaultKey(command))) {
        SPDLOG_ERROR("{}: the display list resource's own text at 0x{:X} is no {} data (a text holds only a name); "
                     "the command is skipped",
                     command, w1, command);
    }
    return nullptr;
}

// Judges an address by its value, without reading it. Odd addresses count as segmented only up to
// 32 bits; above that they pass as host pointers, because a text may start at any byte. Even
// addresses below 0x10000 are refused, and so is everything past 48 bits.
bool Interpreter::IsTextAddress(uint64_t w1) {
    // Segmented addresses are 32-bit; an odd host pointer lies far above.
    return (GfxDecode::IsSegmented(w1) && w1 <= 0xFFFF'FFFFULL) || (w1 >= 0x10000 && w1 <= 0xFFFF'FFFF'FFFFULL);
}

const char* Interpreter::ResolveText(uint64_t w1, const char* command) {
    return ResolveText(w1, command, g_exec_stack.executing);
}

const char* Interpreter::ResolveText(uint64_t w1, const char* command, const void* holder) {
    if (!IsTextAddress(w1)) {
        return nullptr;
    }
    // An odd host pointer above 32 bits must not reach ResolveData, which would take it for a
    // segmented address.
    if (GfxDecode::IsSegmented(w1) && w1 <= 0xFFFF'FFFFULL) {
        return static_cast<const char*>(ResolveData(w1, command, holder).data);
    }
    return static_cast<const char*>(ResolveHostAddress(w1, command, holder).data);
}

// False means that the segment number is past the table or the base was refused; the segment then
// keeps its earlier base. A nonzero base from a display list resource goes through ResolveKept,
// since the table outlasts this command.
bool Interpreter::SetSegmentBase(uint64_t segment, uint64_t base, const char* command) {
    if (segment >= std::size(mSegmentPointers)) {
        return false;
    }
    DisplayList* list = DisplayList::Holding(g_exec_stack.executing);
    if (list == nullptr || base == 0) {
        // The game's own lists set any base, as the hardware does.
        mSegmentPointers[segment] = static_cast<uintptr_t>(base);
        return true;
    }
    const ResolvedData resolved = ResolveKept(base, command);
    if (resolved.data == nullptr) {
        return false;
    }
    mSegmentPointers[segment] = reinterpret_cast<uintptr_t>(resolved.data);
    return true;
}

// Resolves an address that will be stored for later use. The list's own text is refused here
// although ResolveData allows it; only addresses without a size bound get through. `text` also
// admits odd host pointers, as ResolveText does.
Interpreter::ResolvedData Interpreter::ResolveKept(uint64_t w1, const char* command, bool text) {
    const void* holder = g_exec_stack.executing;
    ResolvedData resolved;
    if (text && !(GfxDecode::IsSegmented(w1) && w1 <= 0xFFFF'FFFFULL)) {
        if (!IsTextAddress(w1)) {
            return {};
        }
        resolved = ResolveHostAddress(w1, command, holder);
    } else {
        resolved = ResolveData(w1, command, holder);
    }
    if (resolved.data == nullptr || resolved.size == SIZE_MAX) {
        return resolved;
    }
    DisplayList* list = DisplayList::Holding(static_cast<const F3DGfx*>(holder));
    const std::string path = list != nullptr ? list->GetInitData()->Path : std::string();
    if (command != nullptr && FirstListFault(kListFaultOddAddress, ListFaultKey(command) ^ ListFaultKey(path))) {
        SPDLOG_ERROR("{}: the display list resource {} gives its own text at 0x{:X} to be kept past the command, "
                     "which it would outlive; the command is skipped",
                     command, Vorn::LogText(path), w1);
    }
    return {};
}

bool Interpreter::KnownFramebuffer(int64_t id, const char* command) {
    // The range check comes before the narrowing cast: 4294967297 would otherwise become 1 and
    // match framebuffer 1. Id 0 and the two framebuffers that Init makes for the game pass without
    // being in the map.
    if (id == 0 || (id > 0 && (id == mGameFb || id == mGameFbMsaaResolved)) ||
        (id >= INT32_MIN && id <= INT32_MAX && mFramebuffers.contains(static_cast<int>(id)))) {
        return true;
    }
    if (FirstListFault(kListFaultFramebuffer, ListFaultKey(command) ^ static_cast<uint64_t>(id))) {
        SPDLOG_ERROR("{}: framebuffer {} was never made (gfx_create_framebuffer); the command is skipped", command, id);
    }
    return false;
}

} // namespace Fast

// The shared pointer held here keeps the interpreter alive until its pool is cleared; without a
// current interpreter nothing is cleared.
void gfx_shader_cache_clear() {
    Platform::PrepareThreadForCrashes();
    auto gfx = Fast::GfxGetInstance();
    if (gfx == nullptr) {
        return;
    }
    gfx->ShaderCacheClear();
}
