#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fast/GfxCommandDecoder.h"
#include "fast/GfxDispatch.h"
#include "fast/kit/InterpreterFixture.h"
#include "fast/kit/RdpCodes.h"
#include "support/LogCapture.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/GfxExecStack.h"

using namespace FastKit;
namespace Gbi = FastKit::Gbi;
using Fast::F3DGfx;

namespace {

constexpr uint8_t kTaken = 77;

class SegmentedAddresses : public InterpreterFixture {
protected:
    // Memory a segment with an odd base points into: from byte 1 on, at
    // every offset the cases use, a list that sets the primitive colour (and
    // so also serves as vertex, matrix, viewport, image and name bytes).
    alignas(16) uint8_t mMemory[0x400] = {};

    void FillMemory() {
        const std::vector<F3DGfx> list = List(Gbi::DPSetPrimColor(0, 0, 1, 2, 3, kTaken), Gbi::SPEndDisplayList(kEx2));
        for (size_t at = 1; at + list.size() * sizeof(F3DGfx) <= sizeof(mMemory); at += 0x40) {
            std::memcpy(mMemory + at, list.data(), list.size() * sizeof(F3DGfx));
        }
    }
};

} // namespace

TEST_F(SegmentedAddresses, EveryHandlerRefusesAnAddressThatResolvesOdd) {
    // A segment whose base is odd: every address through it resolves odd,
    // which no command's data lies at (an unset segment leaves the address
    // odd the same way). Each handler that resolves an address skips the
    // command with one line, whatever the segment and the offset.
    FillMemory();
    using Rdp = Fast::RdpState;
    struct Case {
        const char* name;
        UcodeHandlers ucode;
        std::function<std::vector<F3DGfx>(uint64_t address, uint32_t segment, uint32_t index)> commands;
        std::function<bool(const Fast::Interpreter&)> took; // whether the command took the data
    };
    const auto primSet = [](const Fast::Interpreter& gfx) { return gfx.mRdp->prim_color.a == kTaken; };
    const Case cases[] = {
        {"G_SETTIMG", kEx2, [](uint64_t a, uint32_t, uint32_t) { return List(Gbi::DPSetTextureImage(0, 2, 16, a)); },
         [](const Fast::Interpreter& gfx) { return gfx.mRdp->texture_image.addr != nullptr; }},
        {"G_SETCIMG", kEx2, [](uint64_t a, uint32_t, uint32_t) { return List(Gbi::DPSetColorImage(0, 2, 320, a)); },
         [](const Fast::Interpreter& gfx) { return gfx.mRdp->color_image_address != nullptr; }},
        {"G_SETZIMG", kEx2, [](uint64_t a, uint32_t, uint32_t) { return List(Gbi::DPSetDepthImage(a)); },
         [](const Fast::Interpreter& gfx) { return gfx.mRdp->z_buf_address != nullptr; }},
        {"G_DL", kEx2, [](uint64_t a, uint32_t, uint32_t) { return List(Gbi::SPDisplayList(kEx2, a)); }, primSet},
        {"G_DL", ucode_f3d, [](uint64_t a, uint32_t, uint32_t) { return List(Gbi::SPBranchList(ucode_f3d, a)); },
         primSet},
        {"G_DL_KVA_HASH", kEx2, [](uint64_t a, uint32_t, uint32_t) { return List(Gbi::DLKvaHashBranch(a)); }, primSet},
        {"G_DL_INDEX", kEx2, [](uint64_t, uint32_t s, uint32_t i) { return List(Gbi::DLIndex(s, i)); }, primSet},
        {"G_DL_INDEX", kEx2, [](uint64_t, uint32_t s, uint32_t i) { return List(Gbi::DLIndex(s, i, true)); }, primSet},
        {"G_VTX", kEx2, [](uint64_t a, uint32_t, uint32_t) { return List(Gbi::SPVertex(kEx2, a, 2, 0)); },
         [](const Fast::Interpreter& gfx) { return gfx.mRsp->loaded_vertices[0].x != -999.0f; }},
        {"G_VTX", ucode_f3dex, [](uint64_t a, uint32_t, uint32_t) { return List(Gbi::SPVertex(ucode_f3dex, a, 2, 0)); },
         [](const Fast::Interpreter& gfx) { return gfx.mRsp->loaded_vertices[0].x != -999.0f; }},
        {"G_MTX", kEx2,
         [](uint64_t a, uint32_t, uint32_t) {
             return List(Gbi::SPMatrix(kEx2, a, Gbi::F3DEX2_MTX_LOAD | Gbi::F3DEX2_MTX_PROJECTION));
         },
         [](const Fast::Interpreter& gfx) { return gfx.mRsp->P_matrix[0][0] != -999.0f; }},
        {"G_MOVEMEM", kEx2, [](uint64_t a, uint32_t, uint32_t) { return List(Gbi::SPViewport(kEx2, a)); },
         [](const Fast::Interpreter& gfx) { return gfx.mRdp->viewport_or_scissor_changed; }},
        {"G_MOVEMEM", ucode_f3d, [](uint64_t a, uint32_t, uint32_t) { return List(Gbi::SPViewport(ucode_f3d, a)); },
         [](const Fast::Interpreter& gfx) { return gfx.mRdp->viewport_or_scissor_changed; }},
        {"G_PUSH_SHADER", kEx2, [](uint64_t a, uint32_t, uint32_t) { return List(Gbi::PushShader(a)); },
         [](const Fast::Interpreter& gfx) { return !gfx.mShaderStack.empty(); }},
    };
    auto clean = List(Gbi::SPEndDisplayList(kEx2));
    for (const Case& c : cases) {
        for (const uint32_t segment : {1u, 6u, 15u}) {
            for (const uint32_t offset : {0u, 0x40u, 0x100u}) {
                SCOPED_TRACE(std::string(c.name) + " ucode " + std::to_string(c.ucode) + " segment " +
                             std::to_string(segment) + " offset " + std::to_string(offset));
                // Two frames without the fault, so that this one logs afresh.
                Fast::gfx_set_target_ucode(kEx2);
                Frame(clean.data());
                Frame(clean.data());
                *mGfx->mRdp = Rdp{};
                mGfx->mSegmentPointers[segment] = Gbi::Ptr(mMemory) + 1;
                const uint64_t address = Gbi::SegmentAddress(segment, offset);
                // The list sets the state the handler would replace, then the command, then ends.
                auto root = List(Gbi::SPEndDisplayList(c.ucode));
                root.insert(root.begin(), c.commands(address, segment, offset / 16)[0]);
                for (auto& vertex : mGfx->mRsp->loaded_vertices) {
                    vertex.x = -999.0f;
                }
                Fast::gfx_set_target_ucode(c.ucode);
                LogCapture log(spdlog::level::err);
                mGfx->StartFrame();
                // Run without the frame's reset of the geometry state, so
                // that untouched values stay as set here.
                mGfx->mRsp->P_matrix[0][0] = -999.0f;
                mGfx->mRdp->viewport_or_scissor_changed = false;
                Fast::g_exec_stack.start(root.data());
                while (!Fast::g_exec_stack.cmd_stack.empty()) {
                    Fast::gfx_step();
                }
                EXPECT_FALSE(c.took(*mGfx)) << "the data at the odd address was taken";
                EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
                EXPECT_TRUE(log.Contains(std::string(c.name) + ": address ")) << log.Text();
                EXPECT_TRUE(log.Contains("resolves to the odd address")) << log.Text();
                mGfx->mSegmentPointers[segment] = 0;
                mGfx->SpReset();
            }
        }
    }
}

TEST_F(SegmentedAddresses, EvenBasesStillResolve) {
    // The same memory through an even base: the handlers take it.
    FillMemory();
    auto callee = List(Gbi::DPSetPrimColor(0, 0, 1, 2, 3, kTaken), Gbi::SPEndDisplayList(kEx2));
    std::vector<F3DGfx> table(8, Gbi::SPEndDisplayList(kEx2));
    table[4] = Gbi::SPDisplayList(kEx2, Gbi::Ptr(callee.data()));
    for (const uint32_t segment : {2u, 9u, 14u}) {
        SCOPED_TRACE(segment);
        mGfx->mSegmentPointers[segment] = Gbi::Ptr(table.data());
        *mGfx->mRdp = Fast::RdpState{};
        auto root = List(Gbi::DLIndex(segment, 4), Gbi::DPSetTextureImage(0, 2, 16, Gbi::SegmentAddress(segment, 0x20)),
                         Gbi::SPEndDisplayList(kEx2));
        LogCapture log(spdlog::level::err);
        Frame(root.data());
        EXPECT_EQ(mGfx->mRdp->prim_color.a, kTaken);
        EXPECT_EQ(mGfx->mRdp->texture_image.addr, reinterpret_cast<const uint8_t*>(table.data()) + 0x20);
        EXPECT_TRUE(log.Lines().empty()) << log.Text();
        mGfx->mSegmentPointers[segment] = 0;
    }
}

TEST_F(SegmentedAddresses, EveryAddressRowOfEveryTableRefusesAnOddAddress) {
    // Driven from the dispatch tables: a row added later is covered as it is.
    // w1 is odd three ways: an unset segment, a set one whose base is odd,
    // and a segment past the table. None names readable memory (the odd base
    // is 1), so a handler that read through it would crash here. A row whose
    // w1 is an address skips its command with the resolver's line, once
    // while consecutive frames repeat it; a value row takes the number.
    struct Variant {
        const char* name;
        uint32_t segment;
        uintptr_t base;
    };
    const Variant variants[] = {{"unset segment", 3, 0}, {"odd base", 5, 1}, {"past the table", 0x1F, 0}};
    const auto pad = F3DGfx{uint64_t{Fast::Op::G_RDPPIPESYNC} << 24, 0};
    auto clean = List(Gbi::SPEndDisplayList(kEx2));
    size_t addressRows = 0;
    for (const UcodeHandlers ucode : {ucode_f3d, ucode_f3dex, ucode_f3dex2, ucode_s2dex}) {
        const Fast::GfxOpcodeTable& table = Fast::GfxDispatchTable(ucode);
        for (size_t opcode = 0; opcode < table.size(); opcode++) {
            const Fast::GfxOpcodeEntry& row = table[opcode];
            if (row.name == nullptr || row.operand == Fast::GfxOperand::Text) {
                continue;
            }
            const bool address = row.operand != Fast::GfxOperand::Value;
            addressRows += address ? 1 : 0;
            for (const Variant& v : variants) {
                SCOPED_TRACE(std::string(row.name) + " ucode " + std::to_string(ucode) + ", " + v.name);
                Fast::gfx_set_target_ucode(kEx2);
                Frame(clean.data());
                Frame(clean.data());
                if (v.segment < Fast::GfxDecode::kSegmentCount) {
                    mGfx->mSegmentPointers[v.segment] = v.base;
                }
                uint64_t w0 = opcode << 24;
                if (row.operand == Fast::GfxOperand::BranchAddress) {
                    w0 |= uint64_t{1} << 16;
                }
                auto root = List(F3DGfx{w0, (uint64_t{v.segment} << 24) | 0x101}, pad, pad, pad, pad,
                                 Gbi::SPEndDisplayList(ucode));
                for (const size_t expected : {1u, 0u}) {
                    Fast::gfx_set_target_ucode(ucode);
                    LogCapture log(spdlog::level::err);
                    Frame(root.data());
                    if (address) {
                        EXPECT_EQ(log.Lines().size(), expected) << log.Text();
                        EXPECT_EQ(log.Contains("resolves to the odd address") &&
                                      log.Contains(fmt::format("(segment 0x{:X} ", v.segment)),
                                  expected == 1)
                            << log.Text();
                    }
                }
                if (v.segment < Fast::GfxDecode::kSegmentCount) {
                    mGfx->mSegmentPointers[v.segment] = 0;
                }
            }
        }
    }
    // The tables hold address rows at all: G_DL alone is one in each.
    EXPECT_GE(addressRows, 4u);
}
