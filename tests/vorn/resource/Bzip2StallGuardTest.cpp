#include <gtest/gtest.h>

#include <bzlib.h>

#include <string>
#include <vector>

// StormLib loops on BZ2_bzDecompress until the stream ends; the runtime's
// guard must turn a call that cannot progress into an error the second time,
// and leave well-behaved use of libbz2 alone.
TEST(Bzip2StallGuard, RepeatedStalledCallIsADataErrorAndNormalUseIsUntouched) {
    std::string text;
    for (int i = 0; i < 5000; i++) {
        text += "sector " + std::to_string(i) + "\n";
    }
    std::vector<char> packed(text.size() + 1024);
    unsigned int packedSize = static_cast<unsigned int>(packed.size());
    ASSERT_EQ(BZ2_bzBuffToBuffCompress(packed.data(), &packedSize, text.data(), static_cast<unsigned int>(text.size()),
                                       9, 0, 0),
              BZ_OK);

    std::vector<char> out(text.size());
    unsigned int outSize = static_cast<unsigned int>(out.size());
    ASSERT_EQ(BZ2_bzBuffToBuffDecompress(out.data(), &outSize, packed.data(), packedSize, 0, 0), BZ_OK);
    EXPECT_EQ(std::string(out.data(), outSize), text);

    // An output buffer too small for the data, as a damaged sector gives.
    bz_stream stream = {};
    ASSERT_EQ(BZ2_bzDecompressInit(&stream, 0, 0), BZ_OK);
    std::vector<char> small(100);
    stream.next_in = packed.data();
    stream.avail_in = packedSize;
    stream.next_out = small.data();
    stream.avail_out = static_cast<unsigned int>(small.size());
    int result = BZ_OK;
    int calls = 0;
    while (result == BZ_OK && calls < 1000) {
        result = BZ2_bzDecompress(&stream);
        calls++;
    }
    EXPECT_EQ(result, BZ_DATA_ERROR);
    EXPECT_LT(calls, 5) << "the loop StormLib runs must end";
    BZ2_bzDecompressEnd(&stream);
}
