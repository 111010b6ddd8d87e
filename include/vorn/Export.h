#pragma once

// Symbols are hidden by default; whatever the engines may call is marked with
// QNZ_API (classes, members) or QNZ_C_API (plain C exports, undecorated names).
#if defined(_WIN32)
#if defined(QNZ_BUILDING_RUNTIME)
#define QNZ_API __declspec(dllexport)
#else
#define QNZ_API __declspec(dllimport)
#endif
#else
#define QNZ_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define QNZ_C_API extern "C" QNZ_API
#else
#define QNZ_C_API QNZ_API
#endif
