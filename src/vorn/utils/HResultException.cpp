/*
 * Carries a failed HRESULT as a runtime_error whose message ends in the code, and keeps the signed
 * value for the catcher.
 */
#include "vorn/utils/HResultException.h"

#include <fmt/format.h>

namespace Vorn {
namespace {

std::string HResultFailureText(int32_t result) {
    // The cast shows the bit pattern instead of a minus sign: -2147467259 prints as 0x80004005.
    return fmt::format("HRESULT failure: 0x{:08X}", static_cast<uint32_t>(result));
}

} // namespace

HResultException::HResultException(int32_t result) : std::runtime_error(HResultFailureText(result)), mResult(result) {}

HResultException::HResultException(int32_t result, const std::string& text)
    : std::runtime_error(text + " " + HResultFailureText(result)), mResult(result) {}

int32_t HResultException::GetErrorCode() const noexcept {
    return mResult;
}

} // namespace Vorn
