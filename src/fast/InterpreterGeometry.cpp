#include "vorn/fast/Interpreter.h"

#include <cmath>

namespace Fast {

namespace {

// A light's direction turned by the top modelview matrix, as a unit vector.
void CalculateNormalDir(const RspState& rsp, const F3DLight_t* light, float coeffs[3]) {
    const float(&m)[4][4] = rsp.modelview_matrix_stack[rsp.modelview_matrix_stack_size - 1];
    const float d[3] = {light->dir[0] / 127.0f, light->dir[1] / 127.0f, light->dir[2] / 127.0f};
    float length = 0.0f;
    for (int i = 0; i < 3; i++) {
        coeffs[i] = m[i][0] * d[0] + m[i][1] * d[1] + m[i][2] * d[2];
        length += coeffs[i] * coeffs[i];
    }
    length = std::sqrt(length);
    if (length > 0.0f) {
        for (int i = 0; i < 3; i++) {
            coeffs[i] /= length;
        }
    }
}

} // namespace

void Interpreter::SpReset() {
    while (!mShaderStack.empty()) {
        mShaderStack.pop();
    }
    mRsp->modelview_matrix_stack_size = 1;
    mRsp->current_num_lights = 2;
    mRsp->lights_changed = true;
    mRsp->lookat[0].dir[0] = 0;
    mRsp->lookat[0].dir[1] = 127;
    mRsp->lookat[0].dir[2] = 0;
    mRsp->lookat[1].dir[0] = 127;
    mRsp->lookat[1].dir[1] = 0;
    mRsp->lookat[1].dir[2] = 0;
    CalculateNormalDir(*mRsp, &mRsp->lookat[0], mRsp->current_lookat_coeffs[0]);
    CalculateNormalDir(*mRsp, &mRsp->lookat[1], mRsp->current_lookat_coeffs[1]);
}

} // namespace Fast
