// StormLib decompresses bzip2 sectors in a loop that only ends on the end of
// the stream or an error: a damaged sector whose output does not fit, or whose
// input ends early, makes every further call return BZ_OK without progress, and
// the load never returns. This definition stands in front of libbz2's and turns
// a repeated call that can make no progress into the data error it is. A
// caller that works correctly never repeats such a call unchanged, so every
// other user of libbz2 in the process sees no difference.

#include <dlfcn.h>

#include <bzlib.h>

#include "vorn/Export.h"
#include "platform/crash/ExceptionFilter.h"

namespace {

using DecompressFn = int (*)(bz_stream*);

struct StalledCall {
    bz_stream* stream = nullptr;
    char* nextIn = nullptr;
    unsigned int availIn = 0;
    char* nextOut = nullptr;
    unsigned int availOut = 0;
};

bool Same(const StalledCall& call, const bz_stream* s) {
    return call.stream == s && call.nextIn == s->next_in && call.availIn == s->avail_in &&
           call.nextOut == s->next_out && call.availOut == s->avail_out;
}

DecompressFn RealDecompress() {
    static const DecompressFn real = reinterpret_cast<DecompressFn>(dlsym(RTLD_NEXT, "BZ2_bzDecompress"));
    return real;
}

} // namespace

namespace Vorn {
// Referenced by the MPQ archive so that static links keep this file.
bool Bzip2StallGuardLinked() {
    return RealDecompress() != nullptr;
}
} // namespace Vorn

extern "C" QNZ_API int BZ2_bzDecompress(bz_stream* strm) {
    Platform::PrepareThreadForCrashes();
    thread_local StalledCall stalled;
    const DecompressFn real = RealDecompress();
    if (real == nullptr || strm == nullptr) {
        return BZ_PARAM_ERROR;
    }
    if (Same(stalled, strm)) {
        stalled = {};
        return BZ_DATA_ERROR;
    }
    const StalledCall before{strm, strm->next_in, strm->avail_in, strm->next_out, strm->avail_out};
    const int result = real(strm);
    stalled = (result == BZ_OK && Same(before, strm)) ? before : StalledCall{};
    return result;
}
