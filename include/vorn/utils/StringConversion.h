#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"

// Parse-with-default conversions. None of them throws: a text that does not
// convert, or converts to a value out of range, is logged at debug level and
// gives `defaultValue`. Leading white space is skipped and text after the
// number is ignored ("12abc" is 12).
namespace Vorn {

QNZ_API int32_t stoi(const std::string& text, int defaultValue = 0);
QNZ_API int64_t stoll(const std::string& text, int64_t defaultValue = 0);
QNZ_API float stof(const std::string& text, float defaultValue = 0.0f);
// "0"/"1" first, then "true"/"false".
QNZ_API bool stob(const std::string& text, bool defaultValue = false);

} // namespace Vorn
