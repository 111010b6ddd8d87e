/*
 * Reads an XWD screen dump into memory and decodes single pixels from it. Load takes the layout
 * from the header and checks that the pixel rows fit in the file; At relies on that layout, so it
 * needs a Load that returned true and a position inside the screen.
 */
#include "support/XwdScreen.h"

#include "support/Files.h"

namespace {

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint8_t Channel(uint32_t pixel, uint32_t mask) {
    if (mask == 0) {
        return 0;
    }
    const int shift = __builtin_ctz(mask);
    const uint32_t top = mask >> shift;
    // Scales the channel from its own width to 0..255: with mask 0xF800, top is 31, and a field of
    // 16 gives 16 * 255 / 31 = 131.
    return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / top);
}

} // namespace

bool XwdScreen::Load(const std::filesystem::path& file) {
    const std::string bytes = ReadFileBytes(file);
    mBytes.assign(bytes.begin(), bytes.end());
    if (mBytes.size() < 100) {
        return false;
    }
    const auto field = [this](int i) { return BigEndian32(&mBytes[static_cast<size_t>(i) * 4]); };
    const uint32_t headerSize = field(0);
    const uint32_t bitsPerPixel = field(11);
    mWidth = static_cast<int>(field(4));
    mHeight = static_cast<int>(field(5));
    mLsbFirst = field(7) == 0;
    mBytesPerLine = field(12);
    mBytesPerPixel = bitsPerPixel / 8;
    mMasks[0] = field(14);
    mMasks[1] = field(15);
    mMasks[2] = field(16);
    const uint32_t colours = field(19);
    // The pixels follow the header and a colour map of 12 bytes an entry.
    mPixels = headerSize + static_cast<size_t>(colours) * 12;
    return (bitsPerPixel == 32 || bitsPerPixel == 24) && field(13) == 4 /* TrueColor */ &&
           mPixels + static_cast<size_t>(mBytesPerLine) * mHeight <= mBytes.size();
}

XwdScreen::Rgb XwdScreen::At(int x, int y) const {
    const uint8_t* p =
        &mBytes[mPixels + static_cast<size_t>(y) * mBytesPerLine + static_cast<size_t>(x) * mBytesPerPixel];
    uint32_t pixel = 0;
    for (uint32_t i = 0; i < mBytesPerPixel; i++) {
        const uint32_t shift = mLsbFirst ? 8 * i : 8 * (mBytesPerPixel - 1 - i);
        pixel |= uint32_t{p[i]} << shift;
    }
    return {Channel(pixel, mMasks[0]), Channel(pixel, mMasks[1]), Channel(pixel, mMasks[2])};
}
