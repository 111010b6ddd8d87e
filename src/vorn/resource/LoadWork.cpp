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
    return *this;
}

LoadWork LoadWork::Since(const LoadWork& earlier) const {
    // A count of another thread is no earlier count of this one: nothing is taken from it.
    const auto less = [](uint64_t now, uint64_t then) { return now > then ? now - then : 0; };
    return LoadWork{less(Bytes, earlier.Bytes), less(XmlElements, earlier.XmlElements),
                    less(XmlAttributes, earlier.XmlAttributes)};
}

LoadWork ThreadLoadWork() {
    return ThreadCount();
}

void CountLoadWork(const LoadWork& work) {
    ThreadCount() += work;
}

} // namespace Vorn
