// The plug-in's exports: the eight calls the host makes, each forwarded to
// the one engine of this plug-in.
#include <type_traits>

#include "SampleEngine.h"

#define SAMPLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Never destroyed: the host ends the process without unloading plug-ins,
// and the engine does its teardown in TvEngine_Shutdown.
Sample::SampleEngine& Engine() {
    static auto* engine = new Sample::SampleEngine(Sample::ThisEngine());
    return *engine;
}

} // namespace

SAMPLE_EXPORT const TvEngineAbi* TvEngine_GetAbi(void) {
    return Engine().GetAbi();
}

SAMPLE_EXPORT int TvEngine_Init(const TvHostServices* services, int argc, char** argv) {
    return Engine().Init(services, argc, argv);
}

SAMPLE_EXPORT int TvEngine_RunFrame(void) {
    return Engine().RunFrame();
}

SAMPLE_EXPORT void TvEngine_Suspend(void) {
    Engine().Suspend();
}

SAMPLE_EXPORT void TvEngine_Resume(const TvTransferRequest* request) {
    Engine().Resume(request);
}

SAMPLE_EXPORT void TvEngine_Shutdown(void) {
    Engine().Shutdown();
}

SAMPLE_EXPORT void* TvEngine_GetContext(void) {
    return Engine().GetContext();
}

SAMPLE_EXPORT int TvEngine_ExtractRom(const char* source, const char* destination, uint64_t value, void* pointer) {
    return Engine().ExtractRom(source, destination, value, pointer);
}

static_assert(std::is_same_v<decltype(&TvEngine_GetAbi), TvEngine_GetAbiFn>);
static_assert(std::is_same_v<decltype(&TvEngine_Init), TvEngine_InitFn>);
static_assert(std::is_same_v<decltype(&TvEngine_RunFrame), TvEngine_RunFrameFn>);
static_assert(std::is_same_v<decltype(&TvEngine_Suspend), TvEngine_SuspendFn>);
static_assert(std::is_same_v<decltype(&TvEngine_Resume), TvEngine_ResumeFn>);
static_assert(std::is_same_v<decltype(&TvEngine_Shutdown), TvEngine_ShutdownFn>);
static_assert(std::is_same_v<decltype(&TvEngine_GetContext), TvEngine_GetContextFn>);
static_assert(std::is_same_v<decltype(&TvEngine_ExtractRom), TvEngine_ExtractRomFn>);
