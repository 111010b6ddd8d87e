#include "vorn/fast/Interpreter.h"

#include "vorn/fast/GfxRenderingAPI.h"

namespace Fast {

void Interpreter::Flush() {
    if (mBufVboLen == 0) {
        return;
    }
    mRenderingApi->SetCurrentPrimDepth(static_cast<float>(mRdp->prim_depth_z) / 32767.0f);
    mRenderingApi->DrawTriangles(mBufVbo, mBufVboLen, mBufVboNumTris);
    mBufVboLen = 0;
    mBufVboNumTris = 0;
}

void Interpreter::GfxSpTri1(uint8_t, uint8_t, uint8_t, bool) {
    // Triangles are not drawn yet.
}

} // namespace Fast
