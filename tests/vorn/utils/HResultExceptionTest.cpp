/*
 * Checks how a failed HRESULT is reported: first the exception's own text and code, then
 * ThrowIfFailed, which writes to standard error and throws that exception. The two texts differ in
 * form and length, so each failing case checks both. Standard error is captured anew for each
 * step, because reading the capture also ends it.
 */
#include "vorn/utils/HResultException.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "vorn/utils/ThrowIfFailed.h"

namespace {

TEST(HResultException, MessageAndCode) {
    // 0x887A0001 does not fit a positive int32_t, so the code is held as a negative number;
    // casting it back to uint32_t gives the same bits. The message pads the number to eight
    // digits, as 0x00ABCDEF shows.
    const Vorn::HResultException plain(static_cast<int32_t>(0x887A0001));
    EXPECT_STREQ(plain.what(), "HRESULT failure: 0x887A0001");
    EXPECT_EQ(static_cast<uint32_t>(plain.GetErrorCode()), 0x887A0001u);
    const Vorn::HResultException withText(0x00ABCDEF, "Vertex shader compilation failed");
    EXPECT_STREQ(withText.what(), "Vertex shader compilation failed HRESULT failure: 0x00ABCDEF");
    const std::runtime_error& base = withText;
    EXPECT_STREQ(base.what(), withText.what()) << "caught as the standard error it derives from";
}

// Successes (S_FALSE included) pass silently; a failure leaves a line on
// standard error, or shows its box, before it throws.
TEST(ThrowIfFailed, BothForms) {
    setenv("QNZ_NO_MESSAGE_BOX", "1", 1); // the box's text goes to standard error
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(ThrowIfFailed(S_OK));
    EXPECT_NO_THROW(ThrowIfFailed(S_FALSE, nullptr, "never shown"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    try {
        ThrowIfFailed(E_FAIL);
        // Reached only when the call returns. Without it a missing throw would pass the try block
        // unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const Vorn::HResultException& e) {
        EXPECT_STREQ(e.what(), "HRESULT failure: 0x80004005");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: 0x80004005\n");

    testing::internal::CaptureStderr();
    try {
        ThrowIfFailed(static_cast<HRESULT>(0x8007007E), nullptr, "d3d11.dll not found");
        ADD_FAILURE() << "no exception";
    } catch (const Vorn::HResultException& e) {
        EXPECT_STREQ(e.what(), "d3d11.dll not found HRESULT failure: 0x8007007E");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: d3d11.dll not found\n\nHRESULT: 0x8007007E\n");

    // The box holds at most 255 characters; the exception keeps the whole text.
    const std::string longText(300, 'x');
    testing::internal::CaptureStderr();
    try {
        ThrowIfFailed(E_FAIL, nullptr, longText.c_str());
        ADD_FAILURE() << "no exception";
    } catch (const Vorn::HResultException& e) {
        EXPECT_EQ(std::string(e.what()), longText + " HRESULT failure: 0x80004005");
    }
    // The 300 characters are cut to 255, which leaves no room for the blank line and the HRESULT
    // that follow a short text. The "Error: " prefix and the final newline are not part of the
    // 255.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: " + std::string(255, 'x') + "\n");
}

} // namespace
