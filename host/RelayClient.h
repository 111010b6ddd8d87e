#pragma once

#include <functional>
#include <vector>

#include "TvRelayApi.h"

// The relay connection the host keeps for both engines. Its TvRelayApi table is
// the first member, so the table's address is the client's.
class RelayClient {
public:
    RelayClient();

    void Start(const std::vector<TvEngineKind>& kinds, std::function<void(const char*)> log);
    // Safe when never started.
    void Stop();
    void SetActiveEngine(TvEngineKind kind);
    const TvRelayApi* Api() const;

private:
    TvRelayApi mApi;
};
