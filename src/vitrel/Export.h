#pragma once

// vitrel is built into libquenzel, whose symbols are hidden by default. The
// processor, the error types (whose type information must match across the
// library boundary for a catch to work) and the host-facing helpers are
// visible to the renderers and the engines.
#if defined(_WIN32)
#if defined(VITREL_BUILDING)
#define VITREL_API __declspec(dllexport)
#else
#define VITREL_API __declspec(dllimport)
#endif
#else
#define VITREL_API __attribute__((visibility("default")))
#endif
