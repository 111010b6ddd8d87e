#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "vorn/Export.h"

namespace Vorn {

// A failed Windows (COM) call: the Direct3D renderer and the DXGI window
// back end let it reach the engine's call; the WASAPI player catches and
// logs its own. The HRESULT is kept as its 32 bits.
class QNZ_API HResultException : public std::runtime_error {
public:
    // Message "HRESULT failure: 0x%08X".
    explicit HResultException(int32_t result);
    // Message: the text, one blank, then "HRESULT failure: 0x%08X".
    HResultException(int32_t result, const std::string& text);

    int32_t GetErrorCode() const noexcept;

private:
    int32_t mResult;
};

} // namespace Vorn
