#pragma once

// The binary interface between tolvane and its engine plug-ins. Plug-ins are
// built apart from the host, so every offset here is fixed: little-endian,
// 64-bit pointers, plain C calls. Every record carries its own size first.

#include <stddef.h>
#include <stdint.h>

#include "TvEngineKind.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { TvEngineKindKelv = 1, TvEngineKindDorr = 2 };

// What TvEngine_RunFrame returns; values outside the list count as Continue.
enum TvFrameResult {
    TvFrameResultContinue = 0,
    TvFrameResultTransfer = 1,
    TvFrameResultExited = 2,
    TvFrameResultFatal = 3,
};

// The engine interface version this host speaks (TvEngineAbi::api_version).
#define TV_ENGINE_API_VERSION 2u
// The version of TvHostServices this host fills in.
#define TV_HOST_SERVICES_VERSION 2u

struct TvTransferRequest;
struct TvSharedSave;
struct TvRelayApi;

// The description TvEngine_GetAbi returns. Owned by the plug-in and kept by
// the host for the process's life; records below 32 bytes are refused.
typedef struct TvEngineAbi {
    uint32_t size;
    uint32_t api_version;
    TvEngineKind kind;
    uint32_t reserved0;
    const char* display_name;   // UTF-8, may be null
    const char* runtime_abi_id; // QNZ_GetAbiId of the runtime the plug-in was built against
} TvEngineAbi;

// The host's services, passed to every TvEngine_Init. It lives as long as the
// process, so an engine may keep its address. Every callback takes `host`
// first and is to be called on the host's main thread, inside a call of the
// host into the engine; none takes a lock.
typedef struct TvHostServices {
    uint32_t size;    // 104
    uint32_t version; // 2
    uint32_t muted;   // 1 when --muted was given
    uint32_t reserved0;
    void* host;
    // Null during the first engine's Init; for each later engine, the first
    // engine's TvEngine_GetContext result.
    void* first_context;
    // Asks for a transfer to another engine after the current frame.
    void (*request_transfer)(void* host, const struct TvTransferRequest* request);
    // One line of the host's log, also on its standard output: level 2 and
    // above begin "ERROR: ", 1 "warning: ", 0 nothing. The text is one line
    // without its newline (null logs an empty line). An engine whose
    // TvEngine_Init fails says why here before it returns: the host's own
    // line only names the engine ("ERROR: NAME failed to initialize").
    void (*log)(void* host, int level, const char* text);
    // The slot's shared save record, owned by the host; never null.
    struct TvSharedSave* (*get_shared_save)(void* host, int slot);
    // Writes the slot's shared save record to its file.
    void (*commit_shared_save)(void* host, int slot);
    const struct TvRelayApi* relay;
    // TvEngine_GetContext of the first loaded engine of that kind; null when none.
    void* (*get_engine_context)(void* host, TvEngineKind kind);
    // Runs the extractor of the first loaded engine of that kind: −1 when there
    // is none or it has no extractor; a null source only asks whether it has one.
    int (*extract_rom)(void* host, TvEngineKind kind, const char* source, const char* destination, uint64_t value,
                       void* pointer);
    // Four process-wide pointer slots, indices 0 to 3, shared by the engines.
    void (*set_shared_pointer)(void* host, int index, void* value);
    void* (*get_shared_pointer)(void* host, int index);
} TvHostServices;

// The exports of a plug-in, found by these names.
typedef const TvEngineAbi* (*TvEngine_GetAbiFn)(void);
typedef int (*TvEngine_InitFn)(const TvHostServices* services, int argc, char** argv); // 0 = success
typedef int (*TvEngine_RunFrameFn)(void);                                              // a TvFrameResult
typedef void (*TvEngine_SuspendFn)(void);
typedef void (*TvEngine_ResumeFn)(const struct TvTransferRequest* request); // request may be null
typedef void (*TvEngine_ShutdownFn)(void);
typedef void* (*TvEngine_GetContextFn)(void);
typedef int (*TvEngine_ExtractRomFn)(const char* source, const char* destination, uint64_t value,
                                     void* pointer); // optional; 0 = success

#ifdef __cplusplus
} // extern "C"

static_assert(sizeof(TvEngineKind) == 4);
static_assert(sizeof(void*) == 8, "the plug-in interface is 64-bit");

static_assert(offsetof(TvEngineAbi, size) == 0);
static_assert(offsetof(TvEngineAbi, api_version) == 4);
static_assert(offsetof(TvEngineAbi, kind) == 8);
static_assert(offsetof(TvEngineAbi, display_name) == 16);
static_assert(offsetof(TvEngineAbi, runtime_abi_id) == 24);
static_assert(sizeof(TvEngineAbi) == 32);

static_assert(offsetof(TvHostServices, size) == 0);
static_assert(offsetof(TvHostServices, version) == 4);
static_assert(offsetof(TvHostServices, muted) == 8);
static_assert(offsetof(TvHostServices, reserved0) == 12);
static_assert(offsetof(TvHostServices, host) == 16);
static_assert(offsetof(TvHostServices, first_context) == 24);
static_assert(offsetof(TvHostServices, request_transfer) == 32);
static_assert(offsetof(TvHostServices, log) == 40);
static_assert(offsetof(TvHostServices, get_shared_save) == 48);
static_assert(offsetof(TvHostServices, commit_shared_save) == 56);
static_assert(offsetof(TvHostServices, relay) == 64);
static_assert(offsetof(TvHostServices, get_engine_context) == 72);
static_assert(offsetof(TvHostServices, extract_rom) == 80);
static_assert(offsetof(TvHostServices, set_shared_pointer) == 88);
static_assert(offsetof(TvHostServices, get_shared_pointer) == 96);
static_assert(sizeof(TvHostServices) == 104);
#endif
