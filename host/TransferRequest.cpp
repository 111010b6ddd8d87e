#include "TransferRequest.h"

#include <algorithm>
#include <cstring>

namespace {

// Older engines wrote shorter records: one under 40 bytes has no `file_slot`, one under 60
// no `age` and `form`.
constexpr uint32_t kSizeWithFileSlot = 40;
constexpr uint32_t kSizeWithAgeAndForm = 60;

} // namespace

TvTransferRequest NormalizeTransferRequest(const TvTransferRequest* request) {
    uint32_t size;
    std::memcpy(&size, request, sizeof(size));

    // Built apart from every record of the host and only then handed back: the request may
    // be the very record the caller assigns the result to.
    TvTransferRequest copy{};
    std::memcpy(&copy, request, std::min(size, kTransferRequestSize));

    if (size < kSizeWithFileSlot) {
        copy.file_slot = -1;
    }
    if (size < kSizeWithAgeAndForm) {
        copy.flags &= ~kTransferFlagLongRecordOnly;
        copy.age = -1;
        copy.form = -1;
    }
    copy.file_name[sizeof(copy.file_name) - 1] = '\0';
    copy.seed_file_name[sizeof(copy.seed_file_name) - 1] = '\0';
    copy.size = kTransferRequestSize;
    return copy;
}

TvTransferRequest BounceTransferRequest(const TvTransferRequest& request) {
    TvTransferRequest bounced = request;
    bounced.from = request.to;
    bounced.to = request.from;
    bounced.entrance = kBouncedEntrance;
    return bounced;
}

TvTransferRequest DeliverTransferRequest(const TvTransferRequest& request, TvSharedSave* sharedSave) {
    TvTransferRequest delivered = request;
    delivered.shared_save = sharedSave;
    delivered.shared_save_size = sizeof(TvSharedSave);
    return delivered;
}

int TransferTargetIndex(std::span<const TvEngineKind> kindsInLoadOrder, TvEngineKind to) {
    for (size_t i = kindsInLoadOrder.size(); i-- > 0;) {
        if (kindsInLoadOrder[i] == to) {
            return static_cast<int>(i);
        }
    }
    return -1;
}
