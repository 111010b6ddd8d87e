#pragma once

#include <span>

#include "TvEngineKind.h"
#include "TvTransferRequest.h"

// What the host does to a transfer request record, apart from the run loop. Every function
// returns a new record and only reads its argument, so the argument may be any record of the
// host's own (the pending one, or the one a target engine is reading inside TvEngine_Resume)
// and assigning the result over one record never disturbs another.

// The host's copy of an engine's request: the request's first `size` bytes (`size` read as
// unsigned, at most kTransferRequestSize), zeros after them, then the defaults of the fields
// a shorter record lacks: `file_slot` -1 under 40 bytes; `age` and `form` -1 and
// kTransferFlagLongRecordOnly cleared under 60 bytes. Both names end in a NUL and `size`
// is kTransferRequestSize. `request` must be non-null and readable for its `size` bytes,
// or for 4 when `size` is smaller.
TvTransferRequest NormalizeTransferRequest(const TvTransferRequest* request);

// The record sent back to the requesting engine when a request cannot be served: the
// request with `from` and `to` exchanged and `entrance` kBouncedEntrance.
TvTransferRequest BounceTransferRequest(const TvTransferRequest& request);

// The record the target engine receives: the request carrying the slot's shared save.
TvTransferRequest DeliverTransferRequest(const TvTransferRequest& request, TvSharedSave* sharedSave);

// Index of the last engine in load order whose kind is `to`, or -1 when none is loaded.
int TransferTargetIndex(std::span<const TvEngineKind> kindsInLoadOrder, TvEngineKind to);
