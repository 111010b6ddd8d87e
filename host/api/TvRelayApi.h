#pragma once

// The relay records shared with the engine plug-ins. Plug-ins are built apart
// from the host, so every size and offset here is binding (little-endian,
// 64-bit pointers). Plain C, so plug-ins written in C can include it.

#include <stddef.h>
#include <stdint.h>

#include "TvEngineKind.h"

#ifdef __cplusplus
extern "C" {
#endif

// Filled by TvRelayApi::status.
typedef struct TvRelayStatus {
    uint32_t size;          // set by the caller: at most this many bytes are written (176 when 0)
    uint32_t enabled;       // 1 while a connection is wanted
    uint32_t connected;     // 1 while wanted and the socket is up
    uint32_t connections;   // successful connects so far
    uint32_t active_engine; // TvEngineKind of the host's active engine
    uint32_t reconnects;    // successful connects after the first
    uint64_t packets_received;
    uint64_t packets_sent; // hello packets included
    char server_host[128]; // NUL-terminated, cut to 127 characters
    uint16_t port;
    uint8_t padding[6];
} TvRelayStatus;

// Every function ignores its table argument and acts on the process's relay
// client; with none running it does nothing and returns 0 (claim returns 1,
// status writes a zero record). All are safe to call from any thread.
typedef struct TvRelayApi {
    uint32_t size; // 80
    uint32_t padding;
    // Wants a connection to host:port; the hello (when given) is sent first
    // after every connect. 1 when that target is (now) wanted, 0 when another
    // one is wanted already or host is null.
    int32_t (*connect)(const struct TvRelayApi* api, const char* host, uint16_t port, const void* hello,
                       uint32_t helloLength);
    // Leaves the room: closes the connection, drops queued sends and every
    // engine's received packets.
    void (*disconnect)(const struct TvRelayApi* api);
    void (*set_hello)(const struct TvRelayApi* api, const void* bytes, uint32_t length);
    // Queues one packet (it must hold no NUL byte); 1 when queued, 0 while not connected.
    int32_t (*send)(const struct TvRelayApi* api, const void* bytes, uint32_t length);
    // Takes the kind's oldest packet into dst with a NUL after it and returns
    // its length; 0 when none waits; ~length (the packet stays) when dst is
    // null or capacity < length + 1.
    int32_t (*receive)(const struct TvRelayApi* api, TvEngineKind kind, void* dst, uint32_t capacity,
                       uint64_t* sequence, int32_t* connection);
    void (*status)(const struct TvRelayApi* api, TvRelayStatus* status);
    // The first claim of a sequence number with owner >= 0 wins (1), later ones
    // get 0; owner < 0 only asks.
    int32_t (*claim)(const struct TvRelayApi* api, uint64_t sequence, int32_t owner);
    // Local board shared by the engines; bytes null or length 0 removes the key.
    void (*set_value)(const struct TvRelayApi* api, const char* key, const void* bytes, uint32_t length);
    // The value into dst with a NUL after it: its length; 0 when missing;
    // ~length when dst is null or capacity < length + 1.
    int32_t (*get_value)(const struct TvRelayApi* api, const char* key, void* dst, uint32_t capacity);
} TvRelayApi;

#ifdef __cplusplus
} // extern "C"
#define TV_RELAY_ASSERT(condition) static_assert(condition, #condition)
#else
#define TV_RELAY_ASSERT(condition) _Static_assert(condition, #condition)
#endif

TV_RELAY_ASSERT(sizeof(TvRelayStatus) == 176);
TV_RELAY_ASSERT(offsetof(TvRelayStatus, size) == 0);
TV_RELAY_ASSERT(offsetof(TvRelayStatus, enabled) == 4);
TV_RELAY_ASSERT(offsetof(TvRelayStatus, connected) == 8);
TV_RELAY_ASSERT(offsetof(TvRelayStatus, connections) == 12);
TV_RELAY_ASSERT(offsetof(TvRelayStatus, active_engine) == 16);
TV_RELAY_ASSERT(offsetof(TvRelayStatus, reconnects) == 20);
TV_RELAY_ASSERT(offsetof(TvRelayStatus, packets_received) == 24);
TV_RELAY_ASSERT(offsetof(TvRelayStatus, packets_sent) == 32);
TV_RELAY_ASSERT(offsetof(TvRelayStatus, server_host) == 40);
TV_RELAY_ASSERT(offsetof(TvRelayStatus, port) == 168);
TV_RELAY_ASSERT(offsetof(TvRelayStatus, padding) == 170);

TV_RELAY_ASSERT(sizeof(TvRelayApi) == 80);
TV_RELAY_ASSERT(offsetof(TvRelayApi, size) == 0);
TV_RELAY_ASSERT(offsetof(TvRelayApi, padding) == 4);
TV_RELAY_ASSERT(offsetof(TvRelayApi, connect) == 8);
TV_RELAY_ASSERT(offsetof(TvRelayApi, disconnect) == 16);
TV_RELAY_ASSERT(offsetof(TvRelayApi, set_hello) == 24);
TV_RELAY_ASSERT(offsetof(TvRelayApi, send) == 32);
TV_RELAY_ASSERT(offsetof(TvRelayApi, receive) == 40);
TV_RELAY_ASSERT(offsetof(TvRelayApi, status) == 48);
TV_RELAY_ASSERT(offsetof(TvRelayApi, claim) == 56);
TV_RELAY_ASSERT(offsetof(TvRelayApi, set_value) == 64);
TV_RELAY_ASSERT(offsetof(TvRelayApi, get_value) == 72);

#undef TV_RELAY_ASSERT
