/*
 * Turns a JSON scene into interpreter state by replaying it as F3DEX2 geometry calls. The reset
 * comes first, then matrices, lights, fog, mode and texture scale, and the vertices last, so that
 * they are loaded under the complete state.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "vorn/fast/Interpreter.h"

namespace FastKit {

// Loads a scene written by the geometry oracle (tests/fast/geometry_oracle.py)
// into `gfx` through the geometry calls: matrices, lights and look-at, fog,
// geometry mode, texture scale and the vertices, which it returns.
inline std::vector<Fast::F3DVtx> LoadOracleScene(Fast::Interpreter& gfx, const nlohmann::json& scene) {
    constexpr uint8_t kLoad = 0x02, kProjection = 0x04; // F3DEX2 matrix parameter bits

    gfx.SpReset();
    MtxS projection;
    MtxS modelview;
    const std::vector<int32_t> p = scene["projection"];
    const std::vector<int32_t> mv = scene["modelview"];
    // MtxS is filled byte for byte, so each array must hold at least sizeof(MtxS) bytes of
    // integers in host byte order.
    std::memcpy(&projection, p.data(), sizeof(projection));
    std::memcpy(&modelview, mv.data(), sizeof(modelview));
    gfx.GfxSpMatrix(kProjection | kLoad, &projection);
    gfx.GfxSpMatrix(kLoad, &modelview);

    const auto& lights = scene["lights"];
    for (size_t i = 0; i < lights.size(); i++) {
        const std::vector<uint8_t> record = lights[i];
        // The two look-at records own offsets 0 and 24, so light 0 starts at 48.
        gfx.GfxSpMovememF3dex2(10, static_cast<uint8_t>((i + 2) * 24), record.data());
    }
    for (int i = 0; i < 2; i++) {
        const std::vector<uint8_t> record = scene["lookat"][i];
        gfx.GfxSpMovememF3dex2(10, static_cast<uint8_t>(i * 24), record.data());
    }
    // The count includes the ambient light: 3 lights store 48, two directional records.
    gfx.GfxSpMovewordF3dex2(2, 0, (scene["num_lights"].get<uint32_t>() - 1) * 24);
    // Passing through uint16_t keeps a negative offset from sign-extending over the multiplier: -1
    // becomes 0x0000FFFF.
    const auto fogMul = static_cast<uint16_t>(scene["fog"][0].get<int16_t>());
    const auto fogOffset = static_cast<uint16_t>(scene["fog"][1].get<int16_t>());
    gfx.GfxSpMovewordF3dex2(8, 0, (uint32_t{fogMul} << 16) | fogOffset);
    gfx.GfxSpGeometryMode(~0u, scene["mode"].get<uint32_t>());
    gfx.GfxSpTexture(scene["tex_scale"][0], scene["tex_scale"][1], 0, 0, 1);

    std::vector<Fast::F3DVtx> vertices;
    for (const auto& raw : scene["vertices"]) {
        const std::vector<uint8_t> bytes = raw;
        Fast::F3DVtx v;
        std::memcpy(&v, bytes.data(), sizeof(v));
        vertices.push_back(v);
    }
    gfx.GfxSpVertex(vertices.size(), 0, vertices.data());
    return vertices;
}

} // namespace FastKit
