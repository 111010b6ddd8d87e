#pragma once

// The relay client's table at the head of RelayClient, handed to the engines
// through TvHostServices::relay.

#include <stddef.h>
#include <stdint.h>

#include "TvEngineApi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TvRelayStatus {
    uint32_t size;
    uint32_t enabled;
    uint32_t connected;
    uint32_t connections;
    uint32_t active_engine;
    uint32_t reconnects;
    uint64_t packets_received;
    uint64_t packets_sent;
    char server_host[128];
    uint16_t port;
    uint8_t reserved0[6];
} TvRelayStatus;

typedef struct TvRelayApi {
    uint32_t size; // 80
    uint32_t reserved0;
    int (*connect)(const struct TvRelayApi* api, const char* host, uint16_t port, const void* hello,
                   uint32_t helloLength);
    void (*disconnect)(const struct TvRelayApi* api);
    void (*set_hello)(const struct TvRelayApi* api, const void* bytes, uint32_t length);
    int (*send)(const struct TvRelayApi* api, const void* bytes, uint32_t length);
    int (*receive)(const struct TvRelayApi* api, TvEngineKind kind, void* destination, uint32_t capacity,
                   uint64_t* sequence, int32_t* connection);
    void (*status)(const struct TvRelayApi* api, TvRelayStatus* status);
    int (*claim)(const struct TvRelayApi* api, uint64_t sequence, int32_t owner);
    void (*set_value)(const struct TvRelayApi* api, const char* key, const void* bytes, uint32_t length);
    int (*get_value)(const struct TvRelayApi* api, const char* key, void* destination, uint32_t capacity);
} TvRelayApi;

#ifdef __cplusplus
} // extern "C"

static_assert(offsetof(TvRelayStatus, enabled) == 4);
static_assert(offsetof(TvRelayStatus, connected) == 8);
static_assert(offsetof(TvRelayStatus, connections) == 12);
static_assert(offsetof(TvRelayStatus, active_engine) == 16);
static_assert(offsetof(TvRelayStatus, reconnects) == 20);
static_assert(offsetof(TvRelayStatus, packets_received) == 24);
static_assert(offsetof(TvRelayStatus, packets_sent) == 32);
static_assert(offsetof(TvRelayStatus, server_host) == 40);
static_assert(offsetof(TvRelayStatus, port) == 168);
static_assert(sizeof(TvRelayStatus) == 176);

static_assert(offsetof(TvRelayApi, connect) == 8);
static_assert(offsetof(TvRelayApi, disconnect) == 16);
static_assert(offsetof(TvRelayApi, set_hello) == 24);
static_assert(offsetof(TvRelayApi, send) == 32);
static_assert(offsetof(TvRelayApi, receive) == 40);
static_assert(offsetof(TvRelayApi, status) == 48);
static_assert(offsetof(TvRelayApi, claim) == 56);
static_assert(offsetof(TvRelayApi, set_value) == 64);
static_assert(offsetof(TvRelayApi, get_value) == 72);
static_assert(sizeof(TvRelayApi) == 80);
#endif
