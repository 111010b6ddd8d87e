#pragma once

#include <string>
#include <vector>

#include "vorn/Export.h"

namespace Vorn {

// Splits at `separator` outside double quotes and drops empty segments. When
// `keepQuotes` is false, a segment that starts and ends with '"' loses those
// two quotes (a segment of just "" then disappears).
QNZ_API std::vector<std::string> splitText(const std::string& text, char separator, bool keepQuotes);

// A copy with 'A' to 'Z' lower-cased; other bytes stay as they are, whatever
// the locale.
QNZ_API std::string toLowerCase(std::string text);

} // namespace Vorn
