#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TransferRequest.h"

namespace {

// A request of the current size with every byte set, the engine fields given values that
// normalisation must either keep or replace.
TvTransferRequest FullRequest() {
    TvTransferRequest request;
    auto* bytes = reinterpret_cast<unsigned char*>(&request);
    for (size_t i = 0; i < sizeof(request); ++i) {
        bytes[i] = static_cast<unsigned char>(i % 251 + 1);
    }
    request.size = sizeof(request);
    request.from = 1;
    request.to = 2;
    request.entrance = 0x1234;
    request.flags = 0x1000 | 0x4 | 0x80000;
    request.file_slot = 2;
    std::memcpy(request.file_name, "ABCDEFGHIJKL", 12);
    request.age = 3;
    request.form = 4;
    request.unified_seed = 77;
    return request;
}

bool SameBytes(const TvTransferRequest& a, const TvTransferRequest& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

TEST(TransferRequest, ShortAndLongRecordsAreNormalised) {
    struct Case {
        uint32_t size;
        int32_t fileSlot;
        int32_t age;
        int32_t form;
        uint32_t flags;
    };
    // Sizes an older or newer engine may write; flags 0x1000 and 0x80000 are only copied.
    const Case cases[] = {
        {0, -1, -1, -1, 0},        {4, -1, -1, -1, 0},       {20, -1, -1, -1, 0x81000}, {36, -1, -1, -1, 0x81000},
        {39, -1, -1, -1, 0x81000}, {40, 2, -1, -1, 0x81000}, {59, 2, -1, -1, 0x81000},  {60, 2, 3, 4, 0x81004},
        {1135, 2, 3, 4, 0x81004},  {1136, 2, 3, 4, 0x81004}, {2000, 2, 3, 4, 0x81004},
    };
    const TvTransferRequest full = FullRequest();
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        // Exactly as long as the engine says (at least the size field): reading past it
        // is caught by the address sanitizer.
        const size_t length = std::max<size_t>(c.size, 4);
        auto buffer = std::make_unique<unsigned char[]>(length);
        for (size_t i = 0; i < length; ++i) {
            buffer[i] = i < sizeof(full) ? reinterpret_cast<const unsigned char*>(&full)[i] : 0xEE;
        }
        std::memcpy(buffer.get(), &c.size, sizeof(c.size));

        const TvTransferRequest copy =
            NormalizeTransferRequest(reinterpret_cast<const TvTransferRequest*>(buffer.get()));

        TvTransferRequest expected{};
        std::memcpy(&expected, &full, std::min<size_t>(c.size, sizeof(full)));
        expected.size = 1136;
        expected.file_slot = c.fileSlot;
        expected.age = c.age;
        expected.form = c.form;
        expected.flags = c.flags;
        expected.file_name[11] = '\0';
        expected.seed_file_name[1023] = '\0';
        EXPECT_TRUE(SameBytes(copy, expected));
        EXPECT_EQ(copy.size, 1136u);
        EXPECT_EQ(copy.file_slot, c.fileSlot);
        EXPECT_EQ(copy.age, c.age);
        EXPECT_EQ(copy.form, c.form);
        EXPECT_EQ(copy.flags, c.flags);
        if (c.size >= 52) {
            EXPECT_EQ(std::strlen(copy.file_name), 11u) << "twelve non-zero bytes keep eleven";
        }
        if (c.size >= 1116) {
            EXPECT_EQ(std::strlen(copy.seed_file_name), 1023u);
        }
    }
}

TEST(TransferRequest, RequestMayBeTheRecordItIsCopiedInto) {
    // An engine that hands back the record it received (forwarding it, or answering from
    // inside TvEngine_Resume) must not see it cleared before it is read.
    TvTransferRequest pending = FullRequest();
    pending.size = 48;
    pending = NormalizeTransferRequest(&pending);

    EXPECT_EQ(pending.from, 1);
    EXPECT_EQ(pending.to, 2);
    EXPECT_EQ(pending.entrance, 0x1234u);
    EXPECT_EQ(pending.file_slot, 2);
    EXPECT_STREQ(pending.file_name, "ABCDEFGH");
    EXPECT_EQ(pending.age, -1);
    EXPECT_EQ(pending.unified_seed, 0u) << "bytes past the record's size are not taken over";
}

TEST(TransferRequest, RequestDuringDeliveryLeavesTheDeliveredRecordAlone) {
    // The host keeps the pending request and the record the target reads apart: a new request
    // made inside TvEngine_Resume, even through the very pointer the target received, only
    // becomes the next pending request.
    TvSharedSave save{};
    TvTransferRequest engineRequest = FullRequest();
    TvTransferRequest pending = NormalizeTransferRequest(&engineRequest);
    const TvTransferRequest delivered = DeliverTransferRequest(pending, &save);
    const TvTransferRequest deliveredBefore = delivered;

    pending = NormalizeTransferRequest(&delivered);

    EXPECT_TRUE(SameBytes(delivered, deliveredBefore));
    EXPECT_TRUE(SameBytes(pending, delivered));
    EXPECT_EQ(delivered.shared_save, &save);
    EXPECT_EQ(delivered.shared_save_size, 66252u);
}

TEST(TransferRequest, DeliveryCarriesTheSharedSaveAndNothingElseChanges) {
    TvSharedSave save{};
    const TvTransferRequest full = FullRequest();
    const TvTransferRequest request = NormalizeTransferRequest(&full);
    TvTransferRequest delivered = DeliverTransferRequest(request, &save);
    EXPECT_EQ(delivered.shared_save, &save);
    EXPECT_EQ(delivered.shared_save_size, sizeof(TvSharedSave));
    delivered.shared_save = request.shared_save;
    delivered.shared_save_size = request.shared_save_size;
    EXPECT_TRUE(SameBytes(delivered, request));
}

TEST(TransferRequest, BouncedCopyExchangesKindsAndMarksTheEntrance) {
    const TvTransferRequest full = FullRequest();
    const TvTransferRequest request = NormalizeTransferRequest(&full);
    const TvTransferRequest before = request;
    TvTransferRequest bounced = BounceTransferRequest(request);

    EXPECT_TRUE(SameBytes(request, before)) << "the pending request was changed";
    EXPECT_EQ(bounced.from, 2);
    EXPECT_EQ(bounced.to, 1);
    EXPECT_EQ(bounced.entrance, 0xFFFFFFFFu);
    bounced.from = request.from;
    bounced.to = request.to;
    bounced.entrance = request.entrance;
    EXPECT_TRUE(SameBytes(bounced, request)) << "a field besides from, to and entrance changed";
}

TEST(TransferRequest, TargetIsTheLastEngineOfTheKind) {
    const TvEngineKind kelvThenDorr[] = {1, 2};
    const TvEngineKind twoKelvs[] = {1, 1};
    EXPECT_EQ(TransferTargetIndex(kelvThenDorr, 2), 1);
    EXPECT_EQ(TransferTargetIndex(kelvThenDorr, 1), 0);
    EXPECT_EQ(TransferTargetIndex(twoKelvs, 1), 1);
    EXPECT_EQ(TransferTargetIndex(kelvThenDorr, 3), -1);
    EXPECT_EQ(TransferTargetIndex(kelvThenDorr, 0), -1);
    EXPECT_EQ(TransferTargetIndex({}, 1), -1);
}

} // namespace
