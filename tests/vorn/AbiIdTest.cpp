/*
 * Checks the library's ABI id: repeated calls give the same pointer, the text has a fixed shape,
 * and it matches the constant in the generated header.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "vorn/AbiId.h"
#include "vorn/AbiId.gen.h"

TEST(AbiId, IsStableFortyHexHyphenTwelveHex) {
    const char* first = QNZ_GetAbiId();
    const char* second = QNZ_GetAbiId();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second) << "two calls must return the same pointer";
    ASSERT_EQ(std::strlen(first), 53u) << first;
    // 40 + 1 + 12 gives the 53 characters; uppercase hex digits fail.
    for (size_t i = 0; i < 53; i++) {
        if (i == 40) {
            EXPECT_EQ(first[i], '-');
            continue;
        }
        const char c = first[i];
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'))
            << "character " << i << " of " << first;
    }
    EXPECT_STREQ(first, QNZ_ABI_ID) << "the build header and the library must agree";
}
