#pragma once

#include <cstddef>
#include <cstdint>

#include "TvEngineKind.h"

// The shared save record of one save slot, shared by both engines. Little-endian, and the
// same bytes in memory and on disk ("Save/tolvane_shared_<slot + 1>.bin"). The host owns
// every record and keeps it at one address until the process ends; the engines decide
// what the payload means and when `generation` and `last_writer` change.
struct TvSharedSave {
    char magic[4];       // "TVSV"
    uint32_t version;    // kSharedSaveVersion
    uint32_t size;       // kSharedSaveSize
    uint32_t generation; // write counter kept by the engines
    TvEngineKind last_writer;
    int32_t slot;
    uint8_t payload[66228];
};

inline constexpr char kSharedSaveMagic[4] = {'T', 'V', 'S', 'V'};
inline constexpr uint32_t kSharedSaveVersion = 5;
inline constexpr uint32_t kSharedSaveSize = 66252;

static_assert(offsetof(TvSharedSave, magic) == 0);
static_assert(offsetof(TvSharedSave, version) == 4);
static_assert(offsetof(TvSharedSave, size) == 8);
static_assert(offsetof(TvSharedSave, generation) == 12);
static_assert(offsetof(TvSharedSave, last_writer) == 16);
static_assert(offsetof(TvSharedSave, slot) == 20);
static_assert(offsetof(TvSharedSave, payload) == 24);
static_assert(sizeof(TvSharedSave::payload) == 66228);
static_assert(sizeof(TvSharedSave) == kSharedSaveSize);
static_assert(alignof(TvSharedSave) == 4);
