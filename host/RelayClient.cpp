#include "RelayClient.h"

#include <cstring>

// Until the network client lands, the table answers as one with no client
// registered: nothing happens and every call returns 0 (claim 1).
namespace {

int Connect(const TvRelayApi*, const char*, uint16_t, const void*, uint32_t) {
    return 0;
}
void Disconnect(const TvRelayApi*) {}
void SetHello(const TvRelayApi*, const void*, uint32_t) {}
int Send(const TvRelayApi*, const void*, uint32_t) {
    return 0;
}
int Receive(const TvRelayApi*, TvEngineKind, void*, uint32_t, uint64_t*, int32_t*) {
    return 0;
}
void Status(const TvRelayApi*, TvRelayStatus* status) {
    if (!status) {
        return;
    }
    const uint32_t size = status->size;
    const size_t count = (size == 0 || size > sizeof(TvRelayStatus)) ? sizeof(TvRelayStatus) : size;
    std::memset(status, 0, count);
    status->size = size;
}
int Claim(const TvRelayApi*, uint64_t, int32_t) {
    return 1;
}
void SetValue(const TvRelayApi*, const char*, const void*, uint32_t) {}
int GetValue(const TvRelayApi*, const char*, void*, uint32_t) {
    return 0;
}

} // namespace

RelayClient::RelayClient()
    : mApi{sizeof(TvRelayApi), 0, Connect, Disconnect, SetHello, Send, Receive, Status, Claim, SetValue, GetValue} {
}

void RelayClient::Start(const std::vector<TvEngineKind>&, std::function<void(const char*)>) {}

void RelayClient::Stop() {}

void RelayClient::SetActiveEngine(TvEngineKind) {}

const TvRelayApi* RelayClient::Api() const {
    return &mApi;
}
