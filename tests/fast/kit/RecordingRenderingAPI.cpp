/*
 * Implements a renderer that draws nothing: it stores the state it is told, logs calls, and adds
 * up in mWork what they would cost by the meter's weights. Setters only store values;
 * DrawTriangles reads them together, prices the draw, checks its float count and, if wanted,
 * copies everything into a DrawRecord. Programs are ProgramInfo objects owned by mPrograms, and
 * the raw pointers to them last until their entry is replaced or the cache is cleared. A program
 * must be loaded before a draw, and a framebuffer must be known before it is used, or Fault is
 * told.
 */
#include "RecordingRenderingAPI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "vorn/fast/MeteredRenderingAPI.h"

namespace FastKit {

// Reads all 64 bits of id0 as sixteen codes and takes a few flags from id1. The result fixes how
// many floats DrawTriangles expects for each vertex.
ProgramInfo DescribeProgram(uint64_t id0, uint64_t id1) {
    ProgramInfo info;
    info.id0 = id0;
    info.id1 = id1;
    // Combiner codes: 4 bits per input a-d, colour then alpha, 32 bits per cycle.
    for (int cycle = 0; cycle < 2; cycle++) {
        for (int channel = 0; channel < 2; channel++) {
            for (int input = 0; input < 4; input++) {
                // The shift runs from 0 to 60. For example, cycle 1, alpha, input c is 32 + 16 + 8
                // = 56. Both cycles are read whatever id1 says.
                const uint32_t code = (id0 >> (32 * cycle + 16 * channel + 4 * input)) & 0xF;
                if (code >= 1 && code <= 7) {
                    // The highest code counts, not how many differ: a program that uses only codes
                    // 1 and 3 has 3 inputs, and its vertices carry all three. Code 0 and codes 12
                    // to 15 add nothing.
                    info.numInputs = std::max<uint8_t>(info.numInputs, static_cast<uint8_t>(code));
                } else if (code == 8 || code == 9) {
                    info.usedTextures[0] = true;
                } else if (code == 10 || code == 11) {
                    info.usedTextures[1] = true;
                }
            }
        }
    }
    const bool alpha = id1 & (1 << 0);
    const bool fog = id1 & (1 << 1);
    const bool grayscale = id1 & (1 << 7);
    size_t floats = 4; // position
    for (int t = 0; t < 2; t++) {
        if (info.usedTextures[t]) {
            floats += 2;
            // Each used texture takes two floats and one more for each of its two flags: bits 8
            // and 9 for texture 0, bits 10 and 11 for texture 1. The flags of an unused texture
            // are ignored.
            floats += (id1 >> (8 + 2 * t)) & 1;
            floats += (id1 >> (9 + 2 * t)) & 1;
        }
    }
    floats += fog ? 4 : 0;
    floats += grayscale ? 4 : 0;
    // With alpha every input has 4 floats, otherwise 3. One texture without flags, fog, alpha and
    // two inputs make 4 + 2 + 4 + 2 * 4 = 18 floats.
    floats += info.numInputs * (alpha ? 4 : 3);
    info.floatsPerVertex = floats;
    // Bits 17 to 31 hold the custom shader's id, a signed one: negative
    // (all ones) when no custom shader is pushed.
    info.customTemplate = ((id1 >> 31) & 1) == 0;
    return info;
}

// Neither path has to stop the caller: ADD_FAILURE marks the test as failed and execution goes on.
// A caller that cannot continue after a fault must return by itself.
void RecordingRenderingAPI::Fault(const std::string& what) {
    if (mOnFault) {
        mOnFault(what);
    } else {
        ADD_FAILURE() << what;
    }
}

ProgramInfo* RecordingRenderingAPI::Program(Fast::ShaderProgram* prg) {
    // The kit's programs stand behind the opaque pointers the interpreter keeps.
    return reinterpret_cast<ProgramInfo*>(prg);
}

void RecordingRenderingAPI::UnloadShader(Fast::ShaderProgram* oldPrg) {
    Log("UnloadShader({})", oldPrg != nullptr);
    // The program stays in mPrograms, so LookupShader still finds it. mWorkProgram is kept too, so
    // loading the same program again is not counted as a switch.
    if (Program(oldPrg) == mCurrentProgram) {
        mCurrentProgram = nullptr;
    }
}

void RecordingRenderingAPI::LoadShader(Fast::ShaderProgram* newPrg) {
    Log("LoadShader");
    mCurrentProgram = Program(newPrg);
    // Compared with mWorkProgram, not mCurrentProgram, which UnloadShader may have cleared in
    // between. The switch itself is priced at the next draw, so several loads without a draw
    // between them cost one.
    if (mCurrentProgram != mWorkProgram) {
        mWorkProgram = mCurrentProgram;
        mWorkProgramPending = true;
    }
}

void RecordingRenderingAPI::ClearShaderCache() {
    Log("ClearShaderCache");
    // This frees the objects that mCurrentProgram, mWorkProgram and mDrawnPrograms point to, so
    // all three must be reset along with it. Program pointers handed out earlier are invalid from
    // here on.
    mPrograms.clear();
    mCurrentProgram = nullptr;
    mWorkProgram = nullptr;
    mWorkProgramPending = false;
    mDrawnPrograms.clear();
}

Fast::ShaderProgram* RecordingRenderingAPI::CreateAndLoadNewShader(uint64_t shaderId0, uint64_t shaderId1) {
    Log("CreateAndLoadNewShader({:#x}, {:#x})", shaderId0, shaderId1);
    auto& slot = mPrograms[{shaderId0, shaderId1}];
    // If the ids were built before, the assignment destroys the old ProgramInfo, and pointers to
    // it become invalid. mCurrentProgram and mWorkProgram are set to the new one below.
    slot = std::make_unique<ProgramInfo>(DescribeProgram(shaderId0, shaderId1));
    // Text size and operations are fixed at the build: changing the two knobs later affects only
    // programs built after that.
    slot->textBytes = mProgramTextBytes;
    slot->operations = mProgramOperations;
    mWork += Fast::kWorkPerProgramBuild +
             Fast::WeighedTextBytes(mProgramTextBytes, slot->customTemplate) * Fast::kWorkPerProgramTextByte;
    mCurrentProgram = slot.get();
    // A new program has no variant yet, whatever its address held.
    mDrawnPrograms.remove_if([&](const auto& drawn) { return drawn.first == slot.get(); });
    mWorkProgram = slot.get();
    mWorkProgramPending = true;
    return reinterpret_cast<Fast::ShaderProgram*>(slot.get());
}

size_t RecordingRenderingAPI::ShaderTextSize(Fast::ShaderProgram* prg) {
    return Program(prg)->textBytes;
}

Fast::GfxRenderingAPI::ProgramOperations RecordingRenderingAPI::ShaderOperations(Fast::ShaderProgram* prg) {
    return Program(prg)->operations;
}

// Answers null for ids that were not built since the last clear. It loads nothing and leaves the
// current program as it is.
Fast::ShaderProgram* RecordingRenderingAPI::LookupShader(uint64_t shaderId0, uint64_t shaderId1) {
    auto found = mPrograms.find({shaderId0, shaderId1});
    return found == mPrograms.end() ? nullptr : reinterpret_cast<Fast::ShaderProgram*>(found->second.get());
}

void RecordingRenderingAPI::ShaderGetInfo(Fast::ShaderProgram* prg, uint8_t* numInputs, bool usedTextures[2]) {
    const ProgramInfo* info = Program(prg);
    *numInputs = info->numInputs;
    usedTextures[0] = info->usedTextures[0];
    usedTextures[1] = info->usedTextures[1];
}

uint32_t RecordingRenderingAPI::NewTexture() {
    // Ids count up from 1 and are not handed out again after DeleteTexture. The record stays at
    // size 0 x 0 until the first upload.
    const uint32_t id = mNextTexture++;
    mTextures[id] = {};
    Log("NewTexture() = {}", id);
    return id;
}

namespace {

// Whether a texture's width (bit 0) and height (bit 1) are not powers of
// two, as llvmpipe's variants and the meter tell them apart.
uint8_t ShapeOf(uint32_t width, uint32_t height) {
    // A power of two has a single bit set, so n & (n - 1) is 0; a side of 0 passes as one too. For
    // 64 x 48, 64 & 63 is 0 and 48 & 47 is 32, which gives 2: only the height is odd-shaped.
    return static_cast<uint8_t>(((width & (width - 1)) != 0 ? 1u : 0u) | ((height & (height - 1)) != 0 ? 2u : 0u));
}

} // namespace

void RecordingRenderingAPI::SelectTexture(int32_t tile, uint32_t textureId) {
    Log("SelectTexture({}, {})", tile, textureId);
    // UploadTexture has no slot argument and writes to the texture of the slot selected last. A
    // slot outside 0 to 5 throws from at(), a negative one too, since it becomes a huge size_t.
    mCurrentSlot = tile;
    mBound.at(static_cast<size_t>(tile)) = textureId;
    mShapeTextures.at(static_cast<size_t>(tile)) = textureId;
    const auto modes = mTextureSamplerBits.find(textureId);
    // The slot takes over the modes last set while this texture was in a slot, or 0 if there were
    // none. mSamplers is left alone and keeps what was last set for the slot itself.
    mSlotSamplerBits.at(static_cast<size_t>(tile)) = modes != mTextureSamplerBits.end() ? modes->second : 0;
    const auto found = mTextures.find(textureId);
    mSlotShapes.at(static_cast<size_t>(tile)) =
        found != mTextures.end() ? ShapeOf(found->second.width, found->second.height) : 0;
}

void RecordingRenderingAPI::UploadTexture(const uint8_t* rgba32Buf, uint32_t width, uint32_t height) {
    mWork += Fast::kWorkPerUploadCall + uint64_t{width} * height * Fast::kWorkPerTexel;
    Log("UploadTexture({}, {})", width, height);
    TextureRecord& texture = mTextures[mBound.at(static_cast<size_t>(mCurrentSlot))];
    // An empty upload is logged and priced as a call, but the texture keeps its former size,
    // pixels and upload count.
    if (width == 0 || height == 0) {
        return;
    }
    // The buffer is valid only during the call.
    texture.width = width;
    texture.height = height;
    const uint32_t id = mShapeTextures.at(static_cast<size_t>(mCurrentSlot));
    mSlotShapes.at(static_cast<size_t>(mCurrentSlot)) = ShapeOf(width, height);
    // The same texture may sit in several slots, and each of them must see the new shape.
    // UINT32_MAX stands for no texture, so slots that share it are not treated as sharing one.
    for (size_t slot = 0; slot < mShapeTextures.size() && id != UINT32_MAX; slot++) {
        if (mShapeTextures[slot] == id) {
            mSlotShapes[slot] = ShapeOf(width, height);
        }
    }
    texture.pixels.assign(rgba32Buf, rgba32Buf + static_cast<size_t>(width) * height * 4);
    texture.uploads++;
}

void RecordingRenderingAPI::SetSamplerParameters(int32_t sampler, bool linearFilter, uint32_t cms, uint32_t cmt) {
    Log("SetSamplerParameters({}, {}, {}, {})", sampler, linearFilter, cms, cmt);
    mSamplers.at(static_cast<size_t>(sampler)) = {linearFilter, cms, cmt};
    // Five bits: the filter in bit 0, cms in bits 1 and 2, cmt in bits 3 and 4. Linear with cms 2
    // and cmt 1 gives 1 + 4 + 8 = 13. Higher bits of cms and cmt are dropped here but kept in
    // mSamplers.
    const uint8_t bits = static_cast<uint8_t>((linearFilter ? 1u : 0u) | (cms & 3u) << 1 | (cmt & 3u) << 3);
    mSlotSamplerBits.at(static_cast<size_t>(sampler)) = bits;
    const uint32_t texture = mShapeTextures.at(static_cast<size_t>(sampler));
    // With no texture selected, or a framebuffer sampled in the slot, the modes belong to the slot
    // alone and must not be stored for a texture.
    if (texture == UINT32_MAX) {
        return;
    }
    mTextureSamplerBits[texture] = bits;
    for (size_t slot = 0; slot < mShapeTextures.size(); slot++) {
        if (mShapeTextures[slot] == texture) {
            mSlotSamplerBits[slot] = bits;
        }
    }
}

void RecordingRenderingAPI::SetDepthTestAndMask(bool depthTest, bool depthMask) {
    Log("SetDepthTestAndMask({}, {})", depthTest, depthMask);
    mCurrentDepthTest = depthTest;
    mCurrentDepthMask = depthMask;
}

void RecordingRenderingAPI::SetZmodeDecal(bool zmodeDecal) {
    Log("SetZmodeDecal({})", zmodeDecal);
    mCurrentZmodeDecal = zmodeDecal;
}

void RecordingRenderingAPI::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    Log("SetViewport({}, {}, {}, {})", x, y, width, height);
    // Viewport and scissor are not part of the variant state, so changing them never costs a
    // program switch. The viewport's width and height do scale the pixel count in TrianglePixels.
    mViewport = {x, y, width, height};
}

void RecordingRenderingAPI::SetScissor(int32_t x, int32_t y, int32_t width, int32_t height) {
    Log("SetScissor({}, {}, {}, {})", x, y, width, height);
    mScissor = {x, y, width, height};
}

void RecordingRenderingAPI::SetUseAlpha(bool useAlpha) {
    Log("SetUseAlpha({})", useAlpha);
    mUseAlpha = useAlpha;
}

RecordingRenderingAPI::VariantState RecordingRenderingAPI::CurrentVariantState() const {
    VariantState state = (mCurrentDepthTest ? uint64_t{1} << 10 : 0) | (mCurrentDepthMask ? uint64_t{1} << 11 : 0) |
                         (mUseAlpha ? uint64_t{1} << 12 : 0) | (mCurrentZmodeDecal ? uint64_t{1} << 13 : 0);
    // The modes and shapes of the textures the program samples: its
    // tiles', their masks' and their blended replacements'.
    for (uint32_t tile = 0; tile < 2; tile++) {
        // Textures the program does not sample are left out, so a change to their slots does not
        // make a new variant.
        if (mCurrentProgram != nullptr && mCurrentProgram->usedTextures[tile]) {
            for (const uint32_t slot : {tile, tile + 2, tile + 4}) {
                const uint64_t bits = uint64_t{mSlotSamplerBits[slot]} | uint64_t{mSlotShapes[slot]} << 5;
                // Each slot has 7 bits, five of sampler modes and two of shape, above the four
                // flags in bits 10 to 13. Slot 3 takes bits 35 to 41, and slot 5, the last, ends
                // at bit 55.
                state |= bits << (14 + 7 * slot);
            }
        }
    }
    return state;
}

void RecordingRenderingAPI::DrawTriangles(float bufVbo[], size_t bufVboLen, size_t numTris) {
    Log("DrawTriangles({}, {})", bufVboLen, numTris);
    // Counted before any check, so a draw that faults is included in both totals.
    mDrawCount++;
    mTriangleCount += numTris;
    if (mCurrentProgram == nullptr) {
        Fault("DrawTriangles with no program loaded");
        return;
    }
    mWork += Fast::kWorkPerDrawCall + numTris * Fast::kWorkPerTriangle;
    // A custom template's text runs at each vertex, and any program's
    // operations when they weigh more.
    mWork += numTris * 3 *
             std::max(Fast::ProgramVertexWork(mCurrentProgram->customTemplate ? mCurrentProgram->textBytes : 0),
                      Fast::ProgramOperationWork(mCurrentProgram->operations.vertex));
    const VariantState state = CurrentVariantState();
    // Setters between two draws cost nothing by themselves: only the state at the draw is compared
    // with that of the last priced switch. Setting a flag and putting it back before the draw is
    // free.
    if ((mWorkProgramPending || state != mWorkState) && mWorkProgram != nullptr) {
        // The first draw after a switch of program or state; a variant not
        // among the last kRecentPrograms drawn is compiled again.
        mWorkProgramPending = false;
        mWorkState = state;
        mWork += Fast::kWorkPerProgramSwitch;
        const std::pair<const ProgramInfo*, VariantState> variant{mWorkProgram, state};
        const auto drawn = std::find(mDrawnPrograms.begin(), mDrawnPrograms.end(), variant);
        if (drawn == mDrawnPrograms.end()) {
            mWork +=
                Fast::ProgramVariantWork(Fast::WeighedTextBytes(mWorkProgram->textBytes, mWorkProgram->customTemplate));
            // The list holds at most kRecentPrograms variants, the latest first. A new one pushes
            // out the one unused for longest; a known one is erased here and put back in front, so
            // returning to it costs only the switch.
            if (mDrawnPrograms.size() == Fast::kRecentPrograms) {
                mDrawnPrograms.pop_back();
            }
        } else {
            mDrawnPrograms.erase(drawn);
        }
        mDrawnPrograms.push_front(variant);
    }
    const size_t stride = mCurrentProgram->floatsPerVertex;
    // Only triangles that lie wholly inside the buffer are priced, so a wrong count cannot make
    // TrianglePixels read past the end. With 3 triangles, a stride of 10 and 70 floats, two are
    // priced (60 fits, 90 does not), and the check below then reports the draw.
    for (size_t t = 0; t < numTris && (t + 1) * 3 * stride <= bufVboLen; t++) {
        const bool textured = mCurrentProgram->usedTextures[0] || mCurrentProgram->usedTextures[1];
        // A custom template's text weighs at every pixel, and any program's
        // operations when they weigh more.
        const bool custom = mCurrentProgram->customTemplate;
        const uint64_t text = custom ? mCurrentProgram->textBytes : 0;
        const uint64_t operations = mCurrentProgram->operations.pixel;
        // A vertex stage that puts its vertices itself may cover the target.
        const uint64_t pixels = custom && mCurrentProgram->operations.placesVertices
                                    ? AreaOf(mCurrentFramebuffer)
                                    : TrianglePixels(bufVbo + t * 3 * stride, stride);
        // The pixel weight is the larger of the text's and the operations' work, not their sum,
        // and it is multiplied by the samples of the target.
        mWork +=
            pixels *
            std::max(Fast::ProgramPixelWork(textured ? Fast::kWorkPerTexturedPixel : Fast::kWorkPerFlatPixel, text),
                     Fast::ProgramOperationWork(operations)) *
            SamplesOf(mCurrentFramebuffer);
    }
    if (bufVboLen != numTris * 3 * mCurrentProgram->floatsPerVertex) {
        Fault(fmt::format("DrawTriangles: {} floats for {} triangles of program ({:#x}, {:#x}), which takes {} floats "
                          "per vertex",
                          bufVboLen, numTris, mCurrentProgram->id0, mCurrentProgram->id1,
                          mCurrentProgram->floatsPerVertex));
    }
    // A draw with the wrong float count gets this far and is recorded as well, with the floats it
    // really had.
    if (!mKeepDraws) {
        return;
    }
    DrawRecord draw;
    draw.floats.assign(bufVbo, bufVbo + bufVboLen);
    draw.numTris = numTris;
    // Copied by value, so the record stays readable after ClearShaderCache destroys the program.
    draw.program = *mCurrentProgram;
    draw.depthTest = mCurrentDepthTest;
    draw.depthMask = mCurrentDepthMask;
    draw.decal = mCurrentZmodeDecal;
    draw.useAlpha = mUseAlpha;
    draw.viewport = mViewport;
    draw.scissor = mScissor;
    draw.primDepth = mCurrentPrimDepth;
    draw.framebuffer = mCurrentFramebuffer;
    // Holds the ids given to SelectTexture. SelectTextureFb does not change them, so slot 0 still
    // shows its earlier texture while a framebuffer is sampled there.
    draw.textures = mBound;
    draw.samplers = mSamplers;
    mDraws.push_back(std::move(draw));
}

uint64_t RecordingRenderingAPI::AreaOf(int32_t fbId) const {
    const auto found = mFramebuffers.find(fbId);
    // One side is widened first so that the product is computed in 64 bits.
    return found == mFramebuffers.end() ? 1 : uint64_t{found->second.width} * found->second.height;
}

uint64_t RecordingRenderingAPI::SamplesOf(int32_t fbId) const {
    const auto found = mFramebuffers.find(fbId);
    return found == mFramebuffers.end() ? 1 : std::max(found->second.samples, 1u);
}

// Screen pixels a renderer shades for a triangle: its normalised device
// corners, scaled by the viewport's half sides, its area and the blocks
// along its edges; behind the eye or not a number, the whole target.
uint64_t RecordingRenderingAPI::TrianglePixels(const float* v, size_t stride) const {
    const uint64_t target = AreaOf(mCurrentFramebuffer);
    double corner[3][2];
    for (size_t i = 0; i < 3; i++) {
        const float* p = v + i * stride;
        // Written as a negation so that a w that is not a number is caught as well as zero and
        // negative ones. The depth p[2] plays no part.
        if (!(p[3] > 0.0f) || !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[3])) {
            return target;
        }
        // Half the side, because the normalised range of -1 to 1 spans the whole viewport: 0.5 in
        // a viewport 320 wide gives 80. The viewport's origin is left out, since only differences
        // between corners are used.
        corner[i][0] = double{p[0]} / p[3] * 0.5 * std::abs(mViewport[2]);
        corner[i][1] = double{p[1]} / p[3] * 0.5 * std::abs(mViewport[3]);
    }
    const double twice = (corner[1][0] - corner[0][0]) * (corner[2][1] - corner[0][1]) -
                         (corner[2][0] - corner[0][0]) * (corner[1][1] - corner[0][1]);
    // A triangle without area shades no pixels, not even the edge blocks; DrawTriangles still
    // charges it per triangle and per vertex.
    if (twice == 0.0) {
        return 0;
    }
    // The renderer shades whole blocks: along the edges, and one at least.
    double perimeter = 0.0;
    for (size_t i = 0; i < 3; i++) {
        perimeter += std::hypot(corner[(i + 1) % 3][0] - corner[i][0], corner[(i + 1) % 3][1] - corner[i][1]);
    }
    const double pixels =
        std::ceil(std::abs(twice) * 0.5 + perimeter * Fast::kEdgeShadedPixels + Fast::kBlockShadedPixels);
    // Half of a 320 x 240 viewport has area 38400 and perimeter 320 + 240 + 400 = 960 before the
    // weights. Parts outside the viewport are not clipped, only capped by the target. Comparing
    // before the cast keeps huge or infinite values from being converted to an integer.
    return pixels < static_cast<double>(target) ? static_cast<uint64_t>(pixels) : target;
}

void RecordingRenderingAPI::Init() {
    Log("Init");
    mInits++;
    // The window starts as 1 x 1 with one sample, until UpdateFramebufferParameters gives its
    // size.
    mFramebuffers[0] = {};
}

void RecordingRenderingAPI::StartFrame() {
    Log("StartFrame");
}

void RecordingRenderingAPI::EndFrame() {
    Log("EndFrame");
}

void RecordingRenderingAPI::FinishRender() {
    Log("FinishRender");
}

int32_t RecordingRenderingAPI::CreateFramebuffer() {
    mWork += Fast::kWorkPerSync;
    const int32_t id = mNextFramebuffer++;
    mFramebuffers[id] = {};
    Log("CreateFramebuffer() = {}", id);
    return id;
}

void RecordingRenderingAPI::UpdateFramebufferParameters(int32_t fbId, uint32_t width, uint32_t height,
                                                        uint32_t msaaLevel, bool openglInvertY, bool renderTarget,
                                                        bool hasDepthBuffer, bool canExtractDepth) {
    Log("UpdateFramebufferParameters({}, {}, {}, {}, {}, {}, {}, {})", fbId, width, height, msaaLevel, openglInvertY,
        renderTarget, hasDepthBuffer, canExtractDepth);
    // The old record must be copied before the next statement overwrites it, or no change could be
    // seen. An id not known yet is created here without a fault and compared with the defaults.
    const FramebufferRecord before = mFramebuffers.contains(fbId) ? mFramebuffers[fbId] : FramebufferRecord{};
    mFramebuffers[fbId] = {std::max(width, 1u), std::max(height, 1u), msaaLevel,      openglInvertY,
                           renderTarget,        hasDepthBuffer,       canExtractDepth};
    // Setting the same size and samples again costs nothing, and 0 and 1 samples count as equal. A
    // change to 320 x 240 with 4 samples is priced as 307200 cleared pixels, since AreaOf and
    // SamplesOf already read the new record.
    if (before.width != std::max(width, 1u) || before.height != std::max(height, 1u) ||
        std::max(before.samples, 1u) != std::max(msaaLevel, 1u)) {
        mWork += Fast::kWorkPerSync + AreaOf(fbId) * SamplesOf(fbId) * Fast::kWorkPerClearedPixel;
    }
}

// The real renderers index their framebuffers with the id: one they never
// made is a fault of the caller.
void RecordingRenderingAPI::CheckFramebuffer(int32_t fbId, const char* call) {
    if (!mFramebuffers.contains(fbId)) {
        Fault(fmt::format("{}: framebuffer {} was never created", call, fbId));
    }
}

void RecordingRenderingAPI::StartDrawToFramebuffer(int32_t fbId, float noiseScale) {
    mWork += Fast::kWorkPerSync;
    Log("StartDrawToFramebuffer({}, {})", fbId, noiseScale);
    CheckFramebuffer(fbId, "StartDrawToFramebuffer");
    mCurrentFramebuffer = fbId;
    // A scale of 0 leaves the previous noise scale in force.
    if (noiseScale != 0.0f) {
        mNoiseScale = noiseScale;
    }
}

void RecordingRenderingAPI::CopyFramebuffer(int32_t fbDstId, int32_t fbSrcId, int32_t srcX0, int32_t srcY0,
                                            int32_t srcX1, int32_t srcY1, int32_t dstX0, int32_t dstY0, int32_t dstX1,
                                            int32_t dstY1) {
    Log("CopyFramebuffer({}, {}, {}, {}, {}, {}, {}, {}, {}, {})", fbDstId, fbSrcId, srcX0, srcY0, srcX1, srcY1, dstX0,
        dstY0, dstX1, dstY1);
    CheckFramebuffer(fbDstId, "CopyFramebuffer");
    CheckFramebuffer(fbSrcId, "CopyFramebuffer");
    // Rectangles may run backwards, as in a flipped copy: 240 to 0 still measures 240. The
    // subtraction is done in 64 bits because the difference of two int32_t values can overflow 32.
    const auto side = [](int32_t a, int32_t b) { return static_cast<uint64_t>(std::abs(int64_t{b} - a)); };
    const uint64_t written = std::min(side(dstX0, dstX1) * side(dstY0, dstY1), AreaOf(fbDstId));
    const uint64_t read = std::min(side(srcX0, srcX1) * side(srcY0, srcY1), AreaOf(fbSrcId));
    // The larger side sets the price: 320 x 240 stretched to a full 640 x 480 target costs 307200
    // pixels.
    mWork += Fast::kWorkPerSync + std::max(written, read) * Fast::kWorkPerCopiedPixel;
    mCopies.push_back({fbDstId, fbSrcId, {srcX0, srcY0, srcX1, srcY1}, {dstX0, dstY0, dstX1, dstY1}});
}

void RecordingRenderingAPI::ClearFramebuffer(bool color, bool depth) {
    mWork += AreaOf(mCurrentFramebuffer) * SamplesOf(mCurrentFramebuffer) * ((color ? 1u : 0u) + (depth ? 1u : 0u)) *
             Fast::kWorkPerClearedPixel;
    Log("ClearFramebuffer({}, {})", color, depth);
}

void RecordingRenderingAPI::ClearDepthRegion(int32_t x, int32_t y, int32_t width, int32_t height) {
    // An empty or negative region has area 0 but still pays for the sync. Without the test a
    // negative side would turn into a huge unsigned one.
    const uint64_t area = width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) : 0;
    mWork += Fast::kWorkPerSync + std::min(area, AreaOf(mCurrentFramebuffer)) * SamplesOf(mCurrentFramebuffer) *
                                      Fast::kWorkPerRegionClearedPixel;
    Log("ClearDepthRegion({}, {}, {}, {})", x, y, width, height);
}

void RecordingRenderingAPI::ReadFramebufferToCPU(int32_t fbId, uint32_t width, uint32_t height, uint16_t* rgba16Buf) {
    Log("ReadFramebufferToCPU({}, {}, {})", fbId, width, height);
    mWork += Fast::kWorkPerSync + std::min(uint64_t{width} * height, AreaOf(fbId)) * Fast::kWorkPerReadPixel;
    CheckFramebuffer(fbId, "ReadFramebufferToCPU");
    // CheckFramebuffer may return after reporting, so this test is what leaves the caller's buffer
    // untouched for an unknown id.
    if (!mFramebuffers.contains(fbId)) {
        return;
    }
    // A pattern a test can predict (mPixelAt).
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            // Rows are packed without padding, so the buffer must hold width x height values. With
            // the default pattern, pixel (5, 2) at width 320 reads 645; values past 65535 wrap.
            rgba16Buf[y * width + x] = mPixelAt(fbId, x, y, width);
        }
    }
}

void RecordingRenderingAPI::ResolveMSAAColorBuffer(int32_t fbIdTarget, int32_t fbIdSrc) {
    mWork += Fast::kWorkPerSync + AreaOf(fbIdSrc) * SamplesOf(fbIdSrc) * Fast::kWorkPerResolvedSample;
    Log("ResolveMSAAColorBuffer({}, {})", fbIdTarget, fbIdSrc);
    CheckFramebuffer(fbIdTarget, "ResolveMSAAColorBuffer");
    CheckFramebuffer(fbIdSrc, "ResolveMSAAColorBuffer");
}

std::unordered_map<std::pair<float, float>, uint16_t, Fast::hash_pair_ff>
RecordingRenderingAPI::GetPixelDepth(int32_t fbId, const std::set<std::pair<float, float>>& coordinates) {
    Log("GetPixelDepth({}, {} points)", fbId, coordinates.size());
    // One sync for each point and one for the call, so an empty query still costs one.
    mWork += Fast::kWorkPerSync * (coordinates.size() + 1);
    mPixelDepthCalls++;
    mPixelDepthQueries.push_back(coordinates);
    std::unordered_map<std::pair<float, float>, uint16_t, Fast::hash_pair_ff> depths;
    for (const auto& point : coordinates) {
        depths[point] = mDepthAt(point.first, point.second);
    }
    return depths;
}

void* RecordingRenderingAPI::GetFramebufferTextureId(int32_t fbId) {
    Log("GetFramebufferTextureId({})", fbId);
    CheckFramebuffer(fbId, "GetFramebufferTextureId");
    return reinterpret_cast<void*>(TextureHandleOf(fbId));
}

void RecordingRenderingAPI::SelectTextureFb(int32_t fbId) {
    Log("SelectTextureFb({})", fbId);
    CheckFramebuffer(fbId, "SelectTextureFb");
    mTextureFb = fbId;
    // Slot 0 samples the framebuffer's colour, of its size.
    const auto framebuffer = mFramebuffers.find(fbId);
    // Unties the slot from its texture, so later uploads to that texture or modes set for it
    // elsewhere do not change what slot 0 reports. The next SelectTexture on slot 0 ties it again.
    mShapeTextures[0] = UINT32_MAX;
    mSlotShapes[0] = framebuffer != mFramebuffers.end() ? ShapeOf(framebuffer->second.width, framebuffer->second.height)
                                                        : ShapeOf(1, 1);
}

void RecordingRenderingAPI::DeleteTexture(uint32_t texId) {
    Log("DeleteTexture({})", texId);
    mTextures.erase(texId);
    // Slots that still hold the id are not touched. Selecting it again finds neither record nor
    // modes, and sets shape and sampler bits to 0.
    mTextureSamplerBits.erase(texId);
}

void* RecordingRenderingAPI::GetTextureById(int32_t id) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(id));
}

void RecordingRenderingAPI::SetCurrentPrimDepth(float primDepth) {
    // Only a real change raises mPrimDepthChanged; repeating the same depth leaves the flag as it
    // was.
    if (primDepth != mCurrentPrimDepth) {
        mCurrentPrimDepth = primDepth;
        mPrimDepthChanged = true;
    }
}

} // namespace FastKit
