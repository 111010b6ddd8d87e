#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

// The screen of an Xvfb started with a screen folder (-fbdir): an XWD file
// the server keeps up to date, read here apart from the program that draws
// on it and from the project's code.
class XwdScreen {
public:
    using Rgb = std::array<uint8_t, 3>;

    // Reads the file; false when it is not (yet) a 24- or 32-bit true-colour XWD.
    bool Load(const std::filesystem::path& file);
    // The colour at (x, y) of the screen, y from the top.
    Rgb At(int x, int y) const;
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }

private:
    std::vector<uint8_t> mBytes;
    size_t mPixels = 0;
    int mWidth = 0;
    int mHeight = 0;
    uint32_t mBytesPerLine = 0;
    uint32_t mBytesPerPixel = 0;
    bool mLsbFirst = true;
    uint32_t mMasks[3] = {};
};
