/*
 * Keeps a running count, one per thread, of what loading has cost. Code that loads adds to it
 * through CountLoadWork; a caller takes a copy with ThreadLoadWork before a piece of work and
 * another after it, and Since gives the share in between. No lock is needed, as both functions
 * touch just the calling thread's count.
 */
#include "vorn/resource/LoadWork.h"

namespace Vorn {

namespace {

LoadWork& ThreadCount() {
    thread_local LoadWork count;
    return count;
}

} // namespace

LoadWork& LoadWork::operator+=(const LoadWork& other) {
    Bytes += other.Bytes;
    XmlElements += other.XmlElements;
    XmlAttributes += other.XmlAttributes;
    TextBytes += other.TextBytes;
    JsonValues += other.JsonValues;
    DecodedPixels += other.DecodedPixels;
    return *this;
}

LoadWork LoadWork::Since(const LoadWork& earlier) const {
    // A count of another thread is no earlier count of this one: nothing is taken from it.
    const auto less = [](uint64_t now, uint64_t then) { return now > then ? now - then : 0; };
    LoadWork work;
    work.Bytes = less(Bytes, earlier.Bytes);
    work.XmlElements = less(XmlElements, earlier.XmlElements);
    work.XmlAttributes = less(XmlAttributes, earlier.XmlAttributes);
    work.TextBytes = less(TextBytes, earlier.TextBytes);
    work.JsonValues = less(JsonValues, earlier.JsonValues);
    work.DecodedPixels = less(DecodedPixels, earlier.DecodedPixels);
    return work;
}

uint64_t LoadWork::ParseWeight() const {
    // Raw bytes and XML parts are left out of this weight; a caller that limits them has to look
    // at those fields itself.
    return TextBytes * kWorkPerParsedTextByte + JsonValues * kWorkPerJsonValue + DecodedPixels * kWorkPerDecodedPixel;
}

LoadWork ThreadLoadWork() {
    return ThreadCount();
}

void CountLoadWork(const LoadWork& work) {
    ThreadCount() += work;
}

} // namespace Vorn
