#pragma once

#include <cstdint>
#include <memory>

#include "vorn/Export.h"
#include "vorn/config/ConsoleVariable.h"

// Console variables of the active context, for the engines. Each call takes
// the active context afresh. Without an active context or before its console
// variables exist, getters return their default and the other calls do
// nothing.

// The stored variable itself (shared with the store), null when there is none.
QNZ_API std::shared_ptr<Vorn::CVar> CVarGet(const char* name);

QNZ_C_API int32_t CVarGetInteger(const char* name, int32_t defaultValue);
QNZ_C_API float CVarGetFloat(const char* name, float defaultValue);
// The store's own text, valid until the variable changes or goes.
QNZ_C_API const char* CVarGetString(const char* name, const char* defaultValue);
QNZ_C_API Color_RGBA8 CVarGetColor(const char* name, Color_RGBA8 defaultValue);
QNZ_C_API Color_RGB8 CVarGetColor24(const char* name, Color_RGB8 defaultValue);

QNZ_C_API void CVarSetInteger(const char* name, int32_t value);
QNZ_C_API void CVarSetFloat(const char* name, float value);
QNZ_C_API void CVarSetString(const char* name, const char* value);
QNZ_C_API void CVarSetColor(const char* name, Color_RGBA8 value);
QNZ_C_API void CVarSetColor24(const char* name, Color_RGB8 value);

QNZ_C_API void CVarRegisterInteger(const char* name, int32_t defaultValue);
QNZ_C_API void CVarRegisterFloat(const char* name, float defaultValue);
QNZ_C_API void CVarRegisterString(const char* name, const char* defaultValue);
QNZ_C_API void CVarRegisterColor(const char* name, Color_RGBA8 defaultValue);
QNZ_C_API void CVarRegisterColor24(const char* name, Color_RGB8 defaultValue);

QNZ_C_API void CVarClear(const char* name);
QNZ_C_API void CVarClearBlock(const char* name);
QNZ_C_API void CVarCopy(const char* from, const char* to);
QNZ_C_API void CVarLoad();
QNZ_C_API void CVarSave();
