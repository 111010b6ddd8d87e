#pragma once

// The relay records shared with the engine plug-ins. Plug-ins are built apart
// from the host, so every size and offset here is binding (little-endian,
// 64-bit pointers).

#include <cstddef>
#include <cstdint>

#include "TvEngineKind.h"

extern "C" {

// Filled by TvRelayApi::status.
struct TvRelayStatus {
    uint32_t size;           // set by the caller: at most this many bytes are written (176 when 0)
    uint32_t enabled;        // 1 while a connection is wanted
    uint32_t connected;      // 1 while wanted and the socket is up
    uint32_t connections;    // successful connects so far
    uint32_t active_engine;  // TvEngineKind of the host's active engine
    uint32_t reconnects;     // successful connects after the first
    uint64_t packets_received;
    uint64_t packets_sent;  // hello packets included
    char server_host[128];  // NUL-terminated, cut to 127 characters
    uint16_t port;
    uint8_t padding[6];
};

struct TvRelayApi;

// Every function ignores its table argument and acts on the process's relay
// client; with none running it does nothing and returns 0 (claim returns 1,
// status writes a zero record). All are safe to call from any thread.
struct TvRelayApi {
    uint32_t size;  // 80
    uint32_t padding;
    // Wants a connection to host:port; the hello (when given) is sent first
    // after every connect. 1 when that target is (now) wanted, 0 when another
    // one is wanted already or host is null.
    int32_t (*connect)(const TvRelayApi* api, const char* host, uint16_t port, const void* hello,
                       uint32_t helloLength);
    // Leaves the room: closes the connection, drops queued sends and every
    // engine's received packets.
    void (*disconnect)(const TvRelayApi* api);
    void (*set_hello)(const TvRelayApi* api, const void* bytes, uint32_t length);
    // Queues one packet (it must hold no NUL byte); 1 when queued, 0 while not connected.
    int32_t (*send)(const TvRelayApi* api, const void* bytes, uint32_t length);
    // Takes the kind's oldest packet into dst with a NUL after it and returns
    // its length; 0 when none waits; ~length (the packet stays) when dst is
    // null or capacity < length + 1.
    int32_t (*receive)(const TvRelayApi* api, TvEngineKind kind, void* dst, uint32_t capacity,
                       uint64_t* sequence, int32_t* connection);
    void (*status)(const TvRelayApi* api, TvRelayStatus* status);
    // The first claim of a sequence number with owner >= 0 wins (1), later ones
    // get 0; owner < 0 only asks.
    int32_t (*claim)(const TvRelayApi* api, uint64_t sequence, int32_t owner);
    // Local board shared by the engines; bytes null or length 0 removes the key.
    void (*set_value)(const TvRelayApi* api, const char* key, const void* bytes, uint32_t length);
    // The value into dst with a NUL after it: its length; 0 when missing;
    // ~length when dst is null or capacity < length + 1.
    int32_t (*get_value)(const TvRelayApi* api, const char* key, void* dst, uint32_t capacity);
};

}  // extern "C"

static_assert(sizeof(TvRelayStatus) == 176);
static_assert(offsetof(TvRelayStatus, size) == 0);
static_assert(offsetof(TvRelayStatus, enabled) == 4);
static_assert(offsetof(TvRelayStatus, connected) == 8);
static_assert(offsetof(TvRelayStatus, connections) == 12);
static_assert(offsetof(TvRelayStatus, active_engine) == 16);
static_assert(offsetof(TvRelayStatus, reconnects) == 20);
static_assert(offsetof(TvRelayStatus, packets_received) == 24);
static_assert(offsetof(TvRelayStatus, packets_sent) == 32);
static_assert(offsetof(TvRelayStatus, server_host) == 40);
static_assert(offsetof(TvRelayStatus, port) == 168);
static_assert(offsetof(TvRelayStatus, padding) == 170);

static_assert(sizeof(TvRelayApi) == 80);
static_assert(offsetof(TvRelayApi, size) == 0);
static_assert(offsetof(TvRelayApi, padding) == 4);
static_assert(offsetof(TvRelayApi, connect) == 8);
static_assert(offsetof(TvRelayApi, disconnect) == 16);
static_assert(offsetof(TvRelayApi, set_hello) == 24);
static_assert(offsetof(TvRelayApi, send) == 32);
static_assert(offsetof(TvRelayApi, receive) == 40);
static_assert(offsetof(TvRelayApi, status) == 48);
static_assert(offsetof(TvRelayApi, claim) == 56);
static_assert(offsetof(TvRelayApi, set_value) == 64);
static_assert(offsetof(TvRelayApi, get_value) == 72);
