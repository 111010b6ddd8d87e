#include "Recorder.h"

// Until capture lands, recording does nothing.
void Recorder::Configure(const std::string&, const std::string&) {}

void Recorder::Frame(uint64_t, const char*) {}

bool Recorder::StartPipe(int, int) {
    return false;
}

void Recorder::Stop() {}
