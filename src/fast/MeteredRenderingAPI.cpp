/*
 * Passes rendering calls on to an inner renderer while adding up an estimate of the work they
 * cause, so that drawing can stop at a limit. Weights are multiplied by texture, target and
 * triangle sizes, which are remembered from earlier calls. Programs, render modes and bound
 * textures are recorded as they arrive, but a program's switch and variant are charged at the next
 * draw, when all of these form one state key. DrawTriangles then weighs its triangles against the
 * limit and forwards those that fit. Wrap has to come first, because it stores the renderer that
 * the calls go to.
 */
#include "vorn/fast/MeteredRenderingAPI.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "fast/CustomShaderChoice.h"
#include "fast/PushedShaderTime.h"
#include "fast/TemplateGenerationWork.h"
#include "vorn/fast/ColorCombiner.h"

namespace Fast {

// Counts the pixels of a rectangle, capped at what the target holds: 100 by 50 on a target of 4000
// pixels gives 4000, not 5000.
uint64_t ClampedArea(int64_t width, int64_t height, uint64_t targetArea) {
    // Tested before the casts below, since a negative side would turn into a huge unsigned one.
    if (width <= 0 || height <= 0) {
        return 0;
    }
    // Sides past 2^31 each cannot overflow the product; the clamp follows.
    const auto w = static_cast<uint64_t>(std::min<int64_t>(width, int64_t{1} << 31));
    const auto h = static_cast<uint64_t>(std::min<int64_t>(height, int64_t{1} << 31));
    return std::min(w * h, targetArea);
}

// Estimates the pixels a triangle costs as its projected area, plus an allowance along its
// perimeter, plus a constant. The triangle is not clipped to the viewport; the cap at the target's
// area bounds large ones. Each vertex must begin with four floats, of which x, y and w are read.
uint64_t TriangleShadedPixels(const float* vertices, size_t stride, int32_t viewportWidth, int32_t viewportHeight,
                              uint64_t targetArea) {
    double x[3];
    double y[3];
    for (size_t v = 0; v < 3; v++) {
        const float* position = vertices + v * stride;
        const double w = position[3];
        // Written as a negated comparison so that a NaN w is caught too. Such a vertex has no
        // usable pixel position after the divide, so the triangle counts as covering the whole
        // target.
        if (!(w > 0.0) || !std::isfinite(w) || !std::isfinite(position[0]) || !std::isfinite(position[1])) {
            return targetArea;
        }
        // Clip space to pixels of the viewport: [-1, 1] spans its sides.
        x[v] = position[0] / w * 0.5 * std::abs(viewportWidth);
        y[v] = position[1] / w * 0.5 * std::abs(viewportHeight);
    }
    // Half the cross product of two sides; the absolute value makes the winding irrelevant. In a
    // 200 by 100 viewport, clip points (-1,-1), (1,-1) and (-1,1) with w 1 become sides of 200 and
    // 100 pixels, an area of 10000.
    const double area = std::abs((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0])) * 0.5;
    // Points on one line cover nothing. Returning here keeps the edge allowance and the constant
    // below from being charged for them.
    if (area == 0.0) {
        return 0;
    }
    double edges = 0.0;
    for (size_t v = 0; v < 3; v++) {
        // The remainder wraps the last vertex back to the first, closing the perimeter.
        edges += std::hypot(x[(v + 1) % 3] - x[v], y[(v + 1) % 3] - y[v]);
    }
    const double pixels = std::ceil(area + edges * kEdgeShadedPixels + kBlockShadedPixels);
    // Compared as doubles before the cast, because converting a double too large for 64 bits is
    // undefined.
    return pixels < static_cast<double>(targetArea) ? static_cast<uint64_t>(pixels) : targetArea;
}

// Starts over with another renderer. The ids and program pointers recorded so far belong to the
// previous one and would describe the wrong objects, so all of that bookkeeping is dropped with
// the totals.
void MeteredRenderingAPI::Wrap(GfxRenderingAPI* inner) {
    mInner = inner;
    mWork = 0;
    mProgramWork = 0;
    // The largest value stands for no limit, as the saturating sums in DrawTriangles can never
    // exceed it.
    mDrawLimit = UINT64_MAX;
    mTextured = false;
    mPixelTextBytes = 0;
    mVertexOperationWork = 0;
    mPixelOperationWork = 0;
    mPlacesVertices = false;
    mPrograms.clear();
    mProgram = nullptr;
    // With no program there is no switch waiting to be charged.
    mProgramDrawn = true;
    mState = 0;
    mDrawnState = 0;
    std::fill(std::begin(mBoundTextures), std::end(mBoundTextures), kNoTexture);
    std::fill(std::begin(mSlotShapes), std::end(mSlotShapes), uint8_t{0});
    std::fill(std::begin(mSlotSamplers), std::end(mSlotSamplers), uint8_t{0});
    mTextureShapes.clear();
    mTextureSamplers.clear();
    mSelectedSlot = 0;
    mSampledTiles = 0;
    mRecentCount = 0;
    mTargets.clear();
    mCurrentTarget = 0;
    mViewportWidth = 0;
    mViewportHeight = 0;
}

// A time record set on this object takes precedence over the one shared by the process.
PushedShaderTime& MeteredRenderingAPI::PushedTime() const {
    return mPushedShaderTime != nullptr ? *mPushedShaderTime : PushedShaderTime::Process();
}

// Looks up with find so that asking about an unknown id adds no record. The default it falls back
// on is static, so the returned reference stays valid.
const MeteredRenderingAPI::Target& MeteredRenderingAPI::TargetOf(int32_t fbId) const {
    static const Target kUnknown;
    const auto found = mTargets.find(fbId);
    return found != mTargets.end() ? found->second : kUnknown;
}

// Stops at the largest value instead of wrapping, since a wrapped total would look like very
// little work and pass any limit. The test subtracts from the maximum because the sum itself could
// overflow.
void MeteredRenderingAPI::Add(uint64_t work) {
    mWork = work > std::numeric_limits<uint64_t>::max() - mWork ? std::numeric_limits<uint64_t>::max() : mWork + work;
}

const char* MeteredRenderingAPI::GetName() {
    return mInner->GetName();
}

int32_t MeteredRenderingAPI::GetMaxTextureSize() {
    return mInner->GetMaxTextureSize();
}

GfxClipParameters MeteredRenderingAPI::GetClipParameters() {
    return mInner->GetClipParameters();
}

void MeteredRenderingAPI::UnloadShader(ShaderProgram* oldPrg) {
    mInner->UnloadShader(oldPrg);
}

namespace {

// Gives fixed + count * each, or the largest value if that does not fit: 10, 3 and 5 give 25. A
// count of 1 makes it a plain saturating sum.
uint64_t SaturatingAdd(uint64_t fixed, uint64_t count, uint64_t each) {
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    // Dividing the remaining room avoids forming a product that might overflow; the zero test
    // guards the division.
    if (count != 0 && each > (max - fixed) / count) {
        return max;
    }
    return fixed + count * each;
}

} // namespace

// Caches what later draws need to weigh this program, so that DrawTriangles need not ask the
// renderer each time. A null program samples no texture, and one without a record in mPrograms is
// weighed from a default record.
void MeteredRenderingAPI::NoteProgram(ShaderProgram* program) {
    uint8_t inputs = 0;
    bool textures[2] = {};
    if (program != nullptr) {
        mInner->ShaderGetInfo(program, &inputs, textures);
    }
    mTextured = textures[0] || textures[1];
    // Bit 0 stands for tile 0 and bit 1 for tile 1, as VariantState tests them.
    mSampledTiles = (textures[0] ? 1u : 0u) | (textures[1] ? 2u : 0u);
    const auto found = mPrograms.find(program);
    const KnownProgram known = found != mPrograms.end() ? found->second : KnownProgram{};
    mPixelTextBytes = known.custom ? known.textBytes : 0;
    mVertexOperationWork = ProgramOperationWork(known.operations.vertex);
    mPixelOperationWork = ProgramOperationWork(known.operations.pixel);
    mPlacesVertices = known.custom && known.operations.placesVertices;
}

// Marks a switch as pending without charging it, so programs loaded but not drawn with cost no
// switch. Loading the current program again changes nothing.
void MeteredRenderingAPI::SwitchTo(ShaderProgram* program) {
    if (program != mProgram) {
        mProgram = program;
        mProgramDrawn = false;
    }
}

// Drops the program's variants in all states. The survivors keep their order, which
// DrawWithProgram relies on to replace the least recent one.
void MeteredRenderingAPI::ForgetRecent(ShaderProgram* program) {
    Variant* end = mRecent + mRecentCount;
    mRecentCount = static_cast<size_t>(
        std::remove_if(mRecent, end, [program](const Variant& v) { return v.program == program; }) - mRecent);
}

namespace {

// A texture's shape as llvmpipe's variant key reads it: whether its width
// (bit 0) and its height (bit 1) are not powers of two.
uint8_t TextureShape(uint32_t width, uint32_t height) {
    // Taking the lowest set bit away leaves zero for a power of two: 64 & 63 is 0, but 96 & 95 is
    // 64. So 96 by 64 gives 1 and 64 by 48 gives 2. A side of 0 counts as a power of two.
    return static_cast<uint8_t>(((width & (width - 1)) != 0 ? 1u : 0u) | ((height & (height - 1)) != 0 ? 2u : 0u));
}

} // namespace

// Builds the key that tells one compiled variant of a program from another: the render modes in
// the low bits, then the sampler and shape bits of the slots in use.
uint64_t MeteredRenderingAPI::VariantState() const {
    uint64_t state = mState;
    for (uint32_t tile = 0; tile < 2; tile++) {
        // Slots of a tile the program does not sample stay out of the key, so changing their
        // textures does not count as a new variant.
        if ((mSampledTiles & (1u << tile)) == 0) {
            continue;
        }
        // The tile, its mask and its blended replacement: seven bits each.
        for (const uint32_t slot : {tile, tile + 2, tile + 4}) {
            const uint64_t bits = uint64_t{mSlotSamplers[slot]} | uint64_t{mSlotShapes[slot]} << 5;
            // Slot 0 starts at bit 14, just above the modes in mState, and slot 5 at bit 49,
            // ending at bit 55, so the fields neither overlap nor leave the 64 bits. Five bits are
            // the sampler's and two the shape's.
            state |= bits << (14 + 7 * slot);
        }
    }
    return state;
}

// Charges the pending switch and, if this program and state are not among the recent ones, a
// variant's compilation. Returns true when that new variant belongs to a custom program, which
// tells DrawTriangles to time the draw.
bool MeteredRenderingAPI::DrawWithProgram(uint64_t state) {
    mProgramDrawn = true;
    if (mProgram == nullptr) {
        return false;
    }
    Add(kWorkPerProgramSwitch);
    mDrawnState = state;
    // Most recent first: a game's few variants are found in the first slots.
    const Variant drawn{mProgram, state};
    Variant* end = mRecent + mRecentCount;
    Variant* found = std::find_if(
        mRecent, end, [&](const Variant& v) { return v.program == drawn.program && v.state == drawn.state; });
    bool pushedVariant = false;
    if (found == end) {
        const auto known = mPrograms.find(mProgram);
        pushedVariant = known != mPrograms.end() && known->second.custom;
        // A custom program's size was stored when it was built; for others the renderer is asked.
        const uint64_t text = pushedVariant ? WeighedTextBytes(known->second.textBytes, true)
                                            : WeighedTextBytes(mInner->ShaderTextSize(mProgram), false);
        Add(ProgramVariantWork(text));
        // While there is room the list grows by a slot; once full, its last slot, the least
        // recently drawn, is overwritten.
        if (mRecentCount < kRecentPrograms) {
            mRecentCount++;
        }
        found = mRecent + mRecentCount - 1;
    }
    // Moves the entries before the found one up by a place, over it, freeing the front. With A, B,
    // C and C drawn, the list becomes C, A, B. Copying from the back keeps overlapping entries
    // from being overwritten before they are read.
    std::copy_backward(mRecent, found, found + 1);
    mRecent[0] = drawn;
    return pushedVariant;
}

void MeteredRenderingAPI::LoadShader(ShaderProgram* newPrg) {
    mInner->LoadShader(newPrg);
    NoteProgram(newPrg);
    SwitchTo(newPrg);
}

// Program pointers are worthless after this, so their records go and no program is current until
// the next load. Texture and target records stay, as they do not depend on programs.
void MeteredRenderingAPI::ClearShaderCache() {
    mInner->ClearShaderCache();
    mPrograms.clear();
    mProgram = nullptr;
    mProgramDrawn = true;
    mRecentCount = 0;
}

// Builds a program, charges both the generation of its text and its build, and leaves it current
// with its switch pending. A custom program is built only while its time allowance lasts.
ShaderProgram* MeteredRenderingAPI::CreateAndLoadNewShader(uint64_t shaderId0, uint64_t shaderId1) {
    // Generating the program's texts from its template is this thread's
    // work, before the renderer's build.
    const uint64_t generatedBefore = TemplateGenerationWork::Total();
    CCFeatures features{};
    gfx_cc_get_features(shaderId0, shaderId1, &features);
    // A pushed shader's build is timed: past the time such builds may take,
    // its program is built from the default templates instead.
    ShaderProgram* program = nullptr;
    // Remembers the fallback, so that a program built from default templates is not weighed as
    // custom although its ids name a custom one.
    bool refused = false;
    if (ShaderTemplate::UsesCustom(features)) {
        PushedShaderTime& time = PushedTime();
        const std::string refusal = time.Refusal();
        if (refusal.empty()) {
            program = time.Count([&] { return mInner->CreateAndLoadNewShader(shaderId0, shaderId1); });
        } else {
            refused = true;
            ShaderTemplate::ReportCustomFailure(ShaderTemplate::PathFor(features, "", ""), refusal);
            // Named so that it lives through the build on the next line; an unnamed temporary
            // would already be gone.
            const ShaderTemplate::DefaultTemplatesOnly defaults;
            program = mInner->CreateAndLoadNewShader(shaderId0, shaderId1);
        }
    } else {
        program = mInner->CreateAndLoadNewShader(shaderId0, shaderId1);
    }
    // The difference of the two totals is what this build added to the generation work.
    ChargeWork(TemplateGenerationWork::Total() - generatedBefore);
    // A null program has no text to weigh, but the fixed build cost is still charged below.
    const size_t textBytes = program != nullptr ? mInner->ShaderTextSize(program) : 0;
    // The ids name the custom template that wrote the program, if any; its
    // text is then content's, not the default templates'.
    const bool custom = program != nullptr && features.shader_id >= 0 && !refused;
    Add(SaturatingAdd(kWorkPerProgramBuild, WeighedTextBytes(textBytes, custom), kWorkPerProgramTextByte));
    if (program != nullptr) {
        // Has to come before NoteProgram, which reads this record.
        mPrograms[program] = {custom, textBytes, mInner->ShaderOperations(program)};
    }
    NoteProgram(program);
    // A program built anew has no variant, whatever its address held before.
    ForgetRecent(program);
    // Makes SwitchTo see a change even when the new program got the old one's address; otherwise
    // its first draw might go uncharged.
    mProgram = nullptr;
    SwitchTo(program);
    return program;
}

// A plain query that records nothing; a program found here takes effect in the weighing once
// LoadShader is called with it.
ShaderProgram* MeteredRenderingAPI::LookupShader(uint64_t shaderId0, uint64_t shaderId1) {
    return mInner->LookupShader(shaderId0, shaderId1);
}

void MeteredRenderingAPI::ShaderGetInfo(ShaderProgram* prg, uint8_t* numInputs, bool usedTextures[2]) {
    mInner->ShaderGetInfo(prg, numInputs, usedTextures);
}

uint32_t MeteredRenderingAPI::NewTexture() {
    return mInner->NewTexture();
}

// Brings the texture's remembered shape and sampler modes into the slot, since both belong to the
// texture and not to the slot. A texture without records reads as 0.
void MeteredRenderingAPI::SelectTexture(int32_t tile, uint32_t textureId) {
    mInner->SelectTexture(tile, textureId);
    mSelectedSlot = tile;
    if (tile >= 0 && static_cast<size_t>(tile) < kTextureSlots) {
        mBoundTextures[tile] = textureId;
        const auto shape = mTextureShapes.find(textureId);
        mSlotShapes[tile] = shape != mTextureShapes.end() ? shape->second : 0;
        const auto sampler = mTextureSamplers.find(textureId);
        mSlotSamplers[tile] = sampler != mTextureSamplers.end() ? sampler->second : 0;
    }
}

void MeteredRenderingAPI::UploadTexture(const uint8_t* rgba32Buf, uint32_t width, uint32_t height) {
    Add(kWorkPerUploadCall + uint64_t{width} * height * kWorkPerTexel);
    mInner->UploadTexture(rgba32Buf, width, height);
    // An empty upload, or one to a slot that is not tracked, is forwarded and charged but leaves
    // the recorded shapes alone.
    if (width == 0 || height == 0 || mSelectedSlot < 0 || static_cast<size_t>(mSelectedSlot) >= kTextureSlots) {
        return;
    }
    NoteBoundTexture(static_cast<size_t>(mSelectedSlot), TextureShape(width, height), mSlotShapes, mTextureShapes);
}

// Records a property, shape or sampler modes, for the texture in a slot and copies it to the other
// slots holding that texture.
void MeteredRenderingAPI::NoteBoundTexture(size_t slot, uint8_t value, uint8_t (&slots)[kTextureSlots],
                                           std::unordered_map<uint32_t, uint8_t>& textures) {
    slots[slot] = value;
    const uint32_t texture = mBoundTextures[slot];
    // Slots without a known texture share this marker. Going on would give the value to all of
    // them, as if they held the same texture.
    if (texture == kNoTexture) {
        return;
    }
    // Every slot the texture is bound in takes it.
    textures[texture] = value;
    for (size_t other = 0; other < kTextureSlots; other++) {
        if (mBoundTextures[other] == texture) {
            slots[other] = value;
        }
    }
}

void MeteredRenderingAPI::SetSamplerParameters(int32_t sampler, bool linearFilter, uint32_t cms, uint32_t cmt) {
    mInner->SetSamplerParameters(sampler, linearFilter, cms, cmt);
    if (sampler < 0 || static_cast<size_t>(sampler) >= kTextureSlots) {
        return;
    }
    // The modes are the bound texture's, wherever it is bound.
    const uint8_t bits = static_cast<uint8_t>((linearFilter ? 1u : 0u) | (cms & 3u) << 1 | (cmt & 3u) << 3);
    // The modes pack into the five bits VariantState reserves: linear filtering with cms 2 and cmt
    // 1 gives 1 + 4 + 8 = 13.
    NoteBoundTexture(static_cast<size_t>(sampler), bits, mSlotSamplers, mTextureSamplers);
}

void MeteredRenderingAPI::SetDepthTestAndMask(bool depthTest, bool depthMask) {
    mInner->SetDepthTestAndMask(depthTest, depthMask);
    // Bits 10 and 11 are cleared before being set, so that switching a mode off takes effect and
    // the other modes are untouched.
    mState =
        (mState & ~(uint64_t{3} << 10)) | (depthTest ? uint64_t{1} << 10 : 0) | (depthMask ? uint64_t{1} << 11 : 0);
}

void MeteredRenderingAPI::SetZmodeDecal(bool zmodeDecal) {
    mInner->SetZmodeDecal(zmodeDecal);
    // The depth test's function, which llvmpipe's variant key holds too.
    mState = (mState & ~(uint64_t{1} << 13)) | (zmodeDecal ? uint64_t{1} << 13 : 0);
}

// The size alone is kept, because the area estimate does not depend on where the viewport lies.
void MeteredRenderingAPI::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    mViewportWidth = width;
    mViewportHeight = height;
    mInner->SetViewport(x, y, width, height);
}

void MeteredRenderingAPI::SetScissor(int32_t x, int32_t y, int32_t width, int32_t height) {
    mInner->SetScissor(x, y, width, height);
}

void MeteredRenderingAPI::SetUseAlpha(bool useAlpha) {
    mInner->SetUseAlpha(useAlpha);
    mState = (mState & ~(uint64_t{1} << 12)) | (useAlpha ? uint64_t{1} << 12 : 0);
}

// Charges a pending program or state change, then weighs the triangles in order and forwards the
// leading ones that fit the limit. The renderer is not called if none of a non-empty batch fits.
void MeteredRenderingAPI::DrawTriangles(float bufVbo[], size_t bufVboLen, size_t numTris) {
    const Target& target = TargetOf(mCurrentTarget);
    bool pushedVariant = false;
    // The triangles' room under the limit: what the program's switch and
    // compilation weigh is not theirs to give.
    uint64_t limit = mDrawLimit;
    // Worked out at the draw, because textures and modes may have changed since the program was
    // loaded.
    const uint64_t state = VariantState();
    if (!mProgramDrawn || state != mDrawnState) {
        const uint64_t before = mWork;
        pushedVariant = DrawWithProgram(state);
        // What DrawWithProgram added. It is totalled apart and also raises this draw's limit, so
        // it takes no room from the triangles.
        const uint64_t program = mWork - before;
        mProgramWork = SaturatingAdd(mProgramWork, 1, program);
        limit = SaturatingAdd(limit, 1, program);
    }
    // A custom template's program runs its text at each vertex too; any
    // program its operations, when they weigh more.
    const uint64_t perVertex = std::max(ProgramVertexWork(mPixelTextBytes), mVertexOperationWork);
    const uint64_t vertices = SaturatingAdd(0, 3, perVertex);
    // Each vertex starts with its clip position; the rest of its floats
    // depend on the program.
    const size_t stride = numTris > 0 ? bufVboLen / (numTris * 3) : 0;
    // A custom template's program weighs its instructions at every pixel;
    // any program its operations, when they weigh more than its pixel.
    const uint64_t perSample = std::max(
        ProgramPixelWork(mTextured ? kWorkPerTexturedPixel : kWorkPerFlatPixel, mPixelTextBytes), mPixelOperationWork);
    // The pixel weight is paid per sample, so a target with 4 samples costs four times as much.
    const uint64_t perPixel = SaturatingAdd(0, target.samples, perSample);
    uint64_t work = kWorkPerDrawCall;
    size_t kept = numTris;
    for (size_t t = 0; t < numTris; t++) {
        uint64_t triangle = vertices;
        // A vertex stage that puts its vertices itself may cover the whole
        // target with three vertices the interpreter put at one point.
        if (mPlacesVertices) {
            // Charged as the full target for each triangle, since the positions in the buffer say
            // nothing about where such a program puts them.
            triangle = SaturatingAdd(SaturatingAdd(triangle, 1, kWorkPerTriangle), target.Area(), perPixel);
        } else if (stride >= 4) {
            const uint64_t area =
                TriangleShadedPixels(bufVbo + t * 3 * stride, stride, mViewportWidth, mViewportHeight, target.Area());
            triangle = SaturatingAdd(SaturatingAdd(triangle, 1, kWorkPerTriangle), area, perPixel);
        }
        const uint64_t next = SaturatingAdd(work, 1, triangle);
        // With a limit of 100, 40 already used, 10 for the call and 20 per triangle, the totals
        // are 70, 90 and 110: the third does not fit, so two are kept.
        if (SaturatingAdd(mWork, 1, next) > limit) {
            kept = t;
            break;
        }
        work = next;
    }
    Add(work);
    if (kept < numTris) {
        // What asked for more than the limit allows is charged past it.
        mWork = std::max(mWork, SaturatingAdd(limit, 1, 1));
        numTris = kept;
        // The length has to match the cut: two triangles with a stride of 8 leave 48 floats.
        bufVboLen = kept * 3 * stride;
        if (kept == 0) {
            return;
        }
    }
    if (pushedVariant) {
        // The driver compiles a pushed program's variant for this state as
        // it draws: that is its build's time too, and counts with it.
        PushedTime().Count([&] { mInner->DrawTriangles(bufVbo, bufVboLen, numTris); });
    } else {
        mInner->DrawTriangles(bufVbo, bufVboLen, numTris);
    }
}

void MeteredRenderingAPI::Init() {
    mInner->Init();
}

void MeteredRenderingAPI::OnResize() {
    mInner->OnResize();
}

void MeteredRenderingAPI::StartFrame() {
    mInner->StartFrame();
}

void MeteredRenderingAPI::EndFrame() {
    mInner->EndFrame();
}

void MeteredRenderingAPI::FinishRender() {
    mInner->FinishRender();
}

// The new target has a default record until UpdateFramebufferParameters gives its size; assigning
// it also replaces whatever a reused id had.
int32_t MeteredRenderingAPI::CreateFramebuffer() {
    Add(kWorkPerSync);
    const int32_t id = mInner->CreateFramebuffer();
    mTargets[id] = {};
    return id;
}

void MeteredRenderingAPI::UpdateFramebufferParameters(int32_t fbId, uint32_t width, uint32_t height, uint32_t msaaLevel,
                                                      bool openglInvertY, bool renderTarget, bool hasDepthBuffer,
                                                      bool canExtractDepth) {
    // New storage when the size or samples change: its allocation and first
    // clear touch every sample.
    const Target next{std::max(width, 1u), std::max(height, 1u), std::max(msaaLevel, 1u)};
    Target& target = mTargets[fbId];
    // Repeating the same parameters costs nothing. The comparison uses sides and samples raised to
    // at least 1, while the renderer receives the values as given.
    if (next.width != target.width || next.height != target.height || next.samples != target.samples) {
        Add(kWorkPerSync + next.Area() * next.samples * kWorkPerClearedPixel);
        target = next;
    }
    mInner->UpdateFramebufferParameters(fbId, width, height, msaaLevel, openglInvertY, renderTarget, hasDepthBuffer,
                                        canExtractDepth);
}

void MeteredRenderingAPI::StartDrawToFramebuffer(int32_t fbId, float noiseScale) {
    Add(kWorkPerSync);
    // The id is kept, not the size, so later draws and clears use the target's size at that time.
    mCurrentTarget = fbId;
    mInner->StartDrawToFramebuffer(fbId, noiseScale);
}

// Sides are taken as absolute differences, so a flipped rectangle, with X from 640 to 0, still
// counts 640. They are widened to 64 bits first, because the subtraction could overflow 32.
void MeteredRenderingAPI::CopyFramebuffer(int32_t fbDstId, int32_t fbSrcId, int32_t srcX0, int32_t srcY0, int32_t srcX1,
                                          int32_t srcY1, int32_t dstX0, int32_t dstY0, int32_t dstX1, int32_t dstY1) {
    // The written rectangle, read from a stretched source: its pixels, and
    // the source's when it is the larger.
    const uint64_t written =
        ClampedArea(std::abs(int64_t{dstX1} - dstX0), std::abs(int64_t{dstY1} - dstY0), TargetOf(fbDstId).Area());
    const uint64_t read =
        ClampedArea(std::abs(int64_t{srcX1} - srcX0), std::abs(int64_t{srcY1} - srcY0), TargetOf(fbSrcId).Area());
    Add(kWorkPerSync + std::max(written, read) * kWorkPerCopiedPixel);
    mInner->CopyFramebuffer(fbDstId, fbSrcId, srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1);
}

void MeteredRenderingAPI::ClearFramebuffer(bool color, bool depth) {
    const Target& target = TargetOf(mCurrentTarget);
    // Clearing both colour and depth counts double, and clearing neither adds nothing.
    const uint64_t planes = (color ? 1 : 0) + (depth ? 1 : 0);
    Add(target.Area() * target.samples * planes * kWorkPerClearedPixel);
    mInner->ClearFramebuffer(color, depth);
}

// The position does not enter the estimate: a rectangle partly off the target is weighed by its
// whole size, up to the target's area.
void MeteredRenderingAPI::ClearDepthRegion(int32_t x, int32_t y, int32_t width, int32_t height) {
    const Target& target = TargetOf(mCurrentTarget);
    // A scissored clear writes pixel by pixel, unlike a whole one; a renderer
    // without a rectangle clear clears the whole depth buffer, for less.
    Add(kWorkPerSync + ClampedArea(width, height, target.Area()) * target.samples * kWorkPerRegionClearedPixel);
    mInner->ClearDepthRegion(x, y, width, height);
}

void MeteredRenderingAPI::ReadFramebufferToCPU(int32_t fbId, uint32_t width, uint32_t height, uint16_t* rgba16Buf) {
    Add(kWorkPerSync + ClampedArea(width, height, TargetOf(fbId).Area()) * kWorkPerReadPixel);
    mInner->ReadFramebufferToCPU(fbId, width, height, rgba16Buf);
}

// Weighed by the source, whose samples all have to be read to make the target's pixels.
void MeteredRenderingAPI::ResolveMSAAColorBuffer(int32_t fbIdTarget, int32_t fbIdSrc) {
    const Target& source = TargetOf(fbIdSrc);
    Add(kWorkPerSync + source.Area() * source.samples * kWorkPerResolvedSample);
    mInner->ResolveMSAAColorBuffer(fbIdTarget, fbIdSrc);
}

std::unordered_map<std::pair<float, float>, uint16_t, hash_pair_ff>
MeteredRenderingAPI::GetPixelDepth(int32_t fbId, const std::set<std::pair<float, float>>& coordinates) {
    // One synchronisation for the call and one per coordinate: three coordinates weigh as four.
    Add(kWorkPerSync * (1 + coordinates.size()));
    return mInner->GetPixelDepth(fbId, coordinates);
}

void* MeteredRenderingAPI::GetFramebufferTextureId(int32_t fbId) {
    return mInner->GetFramebufferTextureId(fbId);
}

void MeteredRenderingAPI::SelectTextureFb(int32_t fbId) {
    mInner->SelectTextureFb(fbId);
    // Slot 0 samples the framebuffer's colour, of its size.
    const Target& target = TargetOf(fbId);
    // Detaches the slot from its former texture. Otherwise a later upload or sampler change
    // through this slot would be recorded for a texture that is no longer there.
    mBoundTextures[0] = kNoTexture;
    mSlotShapes[0] = TextureShape(target.width, target.height);
}

// Erased so that a reused id does not inherit the old shape and modes. Slots still holding the id
// keep their values until something else is selected.
void MeteredRenderingAPI::DeleteTexture(uint32_t texId) {
    mInner->DeleteTexture(texId);
    mTextureShapes.erase(texId);
    mTextureSamplers.erase(texId);
}

void MeteredRenderingAPI::SetTextureFilter(FilteringMode mode) {
    mInner->SetTextureFilter(mode);
}

FilteringMode MeteredRenderingAPI::GetTextureFilter() {
    return mInner->GetTextureFilter();
}

void MeteredRenderingAPI::SetSrgbMode() {
    mInner->SetSrgbMode();
}

void* MeteredRenderingAPI::GetTextureById(int32_t id) {
    return mInner->GetTextureById(id);
}

void MeteredRenderingAPI::SetCurrentPrimDepth(float primDepth) {
    mInner->SetCurrentPrimDepth(primDepth);
}

// Takes work done outside the inner renderer, such as GfxSpVertex loading vertices. It enters the
// overall total and a separate one, and each saturates on its own, as they can differ.
void MeteredRenderingAPI::ChargeWork(uint64_t picoseconds) {
    Add(picoseconds);
    mCharged = picoseconds > std::numeric_limits<uint64_t>::max() - mCharged ? std::numeric_limits<uint64_t>::max()
                                                                             : mCharged + picoseconds;
}

} // namespace Fast
