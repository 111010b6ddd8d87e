#pragma once

#include <cstddef>
#include <cstdint>

#include "TvEngineKind.h"
#include "TvSharedSave.h"

// What an engine hands to `request_transfer`, and what the target engine receives in
// TvEngine_Resume (valid during that call only). Little-endian, 64-bit pointers.
// Older engines send shorter records; `size` says how many bytes the writer filled.
// The fields marked "host" are filled by the host; the host passes all others through,
// apart from the defaults it gives a short record.
struct TvTransferRequest {
    uint32_t size;     // bytes filled by the writer; 1136 in the host's copies
    TvEngineKind from; // requesting engine
    TvEngineKind to;   // target engine
    uint32_t entrance; // for the target engine; 0xFFFFFFFF when bounced back
    uint32_t flags;    // kTransferFlagUnifiedSeed, kTransferFlagLongRecordOnly, engine bits
    uint8_t passed_through[4];
    TvSharedSave* shared_save; // host: the shared save of file_slot
    uint32_t shared_save_size; // host: sizeof(TvSharedSave)
    int32_t file_slot;         // -1: no slot (also the default of records under 40 bytes)
    char file_name[12];        // NUL-terminated
    int32_t age;               // -1 in records under 60 bytes
    int32_t form;              // -1 in records under 60 bytes
    uint8_t engine_defined_60[28];
    uint32_t unified_seed;     // meaningful with kTransferFlagUnifiedSeed
    char seed_file_name[1024]; // NUL-terminated; meaningful with kTransferFlagUnifiedSeed
    uint8_t engine_defined_1116[20];
};

inline constexpr uint32_t kTransferRequestSize = 1136;
// `unified_seed` and `seed_file_name` are meaningful.
inline constexpr uint32_t kTransferFlagUnifiedSeed = 0x1000;
// Engine-defined, but only a record of 60 bytes or more may carry it.
inline constexpr uint32_t kTransferFlagLongRecordOnly = 0x4;
inline constexpr uint32_t kBouncedEntrance = 0xFFFFFFFF;

static_assert(offsetof(TvTransferRequest, size) == 0);
static_assert(offsetof(TvTransferRequest, from) == 4);
static_assert(offsetof(TvTransferRequest, to) == 8);
static_assert(offsetof(TvTransferRequest, entrance) == 12);
static_assert(offsetof(TvTransferRequest, flags) == 16);
static_assert(offsetof(TvTransferRequest, passed_through) == 20);
static_assert(offsetof(TvTransferRequest, shared_save) == 24);
static_assert(offsetof(TvTransferRequest, shared_save_size) == 32);
static_assert(offsetof(TvTransferRequest, file_slot) == 36);
static_assert(offsetof(TvTransferRequest, file_name) == 40);
static_assert(offsetof(TvTransferRequest, age) == 52);
static_assert(offsetof(TvTransferRequest, form) == 56);
static_assert(offsetof(TvTransferRequest, engine_defined_60) == 60);
static_assert(offsetof(TvTransferRequest, unified_seed) == 88);
static_assert(offsetof(TvTransferRequest, seed_file_name) == 92);
static_assert(offsetof(TvTransferRequest, engine_defined_1116) == 1116);
static_assert(sizeof(void*) == 8);
static_assert(sizeof(TvTransferRequest) == kTransferRequestSize);
