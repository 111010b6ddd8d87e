#pragma once

#include "vorn/Export.h"

// Wildcard match, byte by byte and case-sensitive: '*' any run of bytes
// ('/' included), '?' one byte, "[...]" a class with ranges and '!' for
// negation (a ']' right after the '[' or '!' is a member), '\' takes the next
// byte literally. A class that never closes is matched as a literal '['.
QNZ_C_API bool glob_match(const char* pattern, const char* text);
