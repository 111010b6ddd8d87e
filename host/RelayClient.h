#pragma once

// The host's one connection to the Halyx relay, shared by both engines. The
// engines reach it only through the TvRelayApi table at its head; the host
// starts it, tells it the active engine and stops it at exit.
//
// Threads and locks
// -----------------
// Threads: the network thread (connects, writes the send queue, reads and
// splits, closes); the host's main thread (Start, SetActiveEngine, Stop); and
// any engine thread that calls the table, the main thread included. A name
// lookup runs on a thread of its own, sharing only its Lookup record.
//
// What each owns or guards:
// - The network thread alone: mSocket, the receive buffer and the other
//   members listed under "The network thread's own" below.
// - mMutex: the wanted target, generation, hello, send queue, sequence
//   numbers, claims, board and active engine; and the condition variable the
//   network thread waits on. The set of receive queues is made by Start and
//   never changes, so it is read without a lock.
// - mSendMutex: writing to the socket, and mDirectSocket with its generation.
//   Held by an engine's send while it writes its packet itself, and by the
//   network thread while it writes the queue it took and while it closes the
//   socket; after a failed write it is kept until the socket is closed, so no
//   packet lands behind a half-written one. An engine only ever tries it and
//   queues its packet when it is taken, so an engine never waits for the
//   socket.
// - Each Queue's own lock: that engine's runs and counts. An engine's receive
//   takes only this, once per packet; the network thread takes every queue's
//   at once, in ascending kind order, once per read; a disconnect takes them
//   one at a time to empty them.
// - Lookup::mutex: a lookup's result; never held with another lock.
// - Atomics, read without a lock: the connected flag, the counters, the drop
//   count and each queue's packet count.
//
// Lock order: mSendMutex, then mMutex, then the queue locks in ascending kind
// order. mMutex may be taken alone, and a queue lock alone.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "TvEngineKind.h"
#include "TvRelayApi.h"
#include "platform/winsock/Socket.h"

// The packets of one read: the read's own buffer when the packets fill at
// least half of it, else their bytes copied as they came, or back to back
// where delimiters and empty packets would make up more than half, so that
// the queues' byte caps (which count packet bytes only) bound the memory it
// keeps. Every engine's queue holds it by shared pointer until its last
// packet there is taken or dropped; the packets' sequence numbers run from
// firstSequence.
struct RelayBatch {
    struct Span {
        uint32_t offset;
        uint32_t length;
    };
    std::unique_ptr<char[]> bytes;
    std::vector<Span> spans;
    uint64_t firstSequence = 0;
    int32_t connection = 0; // the connection count when it arrived
};

// Internal knobs, for tests only; the host keeps the defaults. Set before Start.
struct RelayTuning {
    std::chrono::milliseconds backoffFirst{500};
    std::chrono::milliseconds backoffMax{5000};
    // How long one address may take to accept a connect.
    std::chrono::milliseconds connectTimeout{5000};
    // The server is outside input: besides the 20000-packet cap, each engine's
    // queue holds at most this many bytes (the oldest packets go first).
    size_t queueByteCap = size_t{64} << 20;
    // A server that floods an engine's queue gets one line about it per
    // engine at most this often, with the drops since the last one: a
    // reader sees the state refresh, and a flood writes a dozen lines a
    // minute instead of one per thousand packets.
    std::chrono::milliseconds queueFullLineInterval{5000};
    // Called on the network thread before each connect attempt; returning
    // false fails the attempt without touching the network.
    std::function<bool(const std::string& host, uint16_t port)> connectGate;
    // Called on the network thread with the wait that follows each failed
    // connect attempt, before the wait begins.
    std::function<void(std::chrono::milliseconds wait)> connectBackoff;
    // Stands in for the name lookup (Platform::SocketResolve) when set. It
    // runs on a thread of its own that a stop may leave behind, so it must
    // only touch what it holds itself.
    std::function<bool(const std::string& host, const std::string& service,
                       std::vector<Platform::SocketAddress>& addresses)>
        resolve;
    // Called on the network thread when writing the packets it took from the
    // send queue has failed, before the connection is closed.
    std::function<void()> sendFailed;
};

class RelayClient {
public:
    static constexpr size_t kQueuePacketCap = 20000;
    static constexpr size_t kMaxUndelimited = 16777216;

    RelayClient();
    ~RelayClient();
    RelayClient(const RelayClient&) = delete;
    RelayClient& operator=(const RelayClient&) = delete;

    // Makes a receive queue per kind, starts the socket library, registers
    // this client as the process's relay client and starts the network
    // thread. Every "net: " text goes through log.
    void Start(const std::vector<TvEngineKind>& kinds, std::function<void(const char*)> log);
    // Ends the network thread (closing the connection), unregisters the client
    // and releases the socket library. Safe when never started and when repeated.
    void Stop();
    void SetActiveEngine(TvEngineKind kind);
    const TvRelayApi* Api() const { return &mApi; }

    void SetTuningForTest(RelayTuning tuning);

    // The table's operations on this client.
    int32_t Connect(const char* host, uint16_t port, const void* hello, uint32_t helloLength);
    void Disconnect();
    void SetHello(const void* bytes, uint32_t length);
    int32_t Send(const void* bytes, uint32_t length);
    int32_t Receive(TvEngineKind kind, void* dst, uint32_t capacity, uint64_t* sequence, int32_t* connection);
    void Status(TvRelayStatus* status);
    // Packets dropped from full engine queues so far (each queue's drops count).
    uint64_t DroppedPackets();
    // Packets dropped from the engine's queue so far.
    uint64_t DroppedPackets(TvEngineKind kind);
    int32_t Claim(uint64_t sequence, int32_t owner);
    void SetValue(const char* key, const void* bytes, uint32_t length);
    int32_t GetValue(const char* key, void* dst, uint32_t capacity);

private:
    // An engine's packets as runs of batches: a read hands each queue one
    // run under the lock, whatever its number of packets, and taking a
    // packet moves an index. Packets leave in order, so the front run holds
    // the oldest packet.
    struct Queue {
        struct Run {
            std::shared_ptr<const RelayBatch> batch;
            uint32_t begin; // the next packet's index in the batch
            uint32_t end;
        };
        std::deque<Run> runs;
        size_t packets = 0;
        size_t bytes = 0;
        // Packets dropped from it, and when its last queue-full line was
        // written with how many dropped then (under mMutex).
        uint64_t dropped = 0;
        uint64_t droppedAtLine = 0;
        std::chrono::steady_clock::time_point lineTime;
        // packets, kept beside it under the lock, so that a receive on an
        // empty queue answers without taking it.
        std::atomic<size_t> count{0};
        // A standard mutex: on two cores a spin lock here delivered no more
        // packets a second to an engine (bench_relay).
        std::mutex lock;

        // Appends the batch's packet at index (the batch's packets arrive in order).
        void Append(const std::shared_ptr<const RelayBatch>& batch, uint32_t index);
        // Removes the oldest packet; the batch it emptied, if any, goes to released.
        void PopFront(std::shared_ptr<const RelayBatch>& released);
        void Clear();
    };

    void NetworkThread();
    bool OpenConnection(const std::string& host, uint16_t port, uint32_t generation);
    bool ConnectAbandoned(uint32_t generation);
    struct Lookup;
    bool Resolve(const std::string& host, uint16_t port, uint32_t generation,
                 std::vector<Platform::SocketAddress>& addresses);
    bool StopRequested();
    // Sends the packets taken from the queue, in order; false when a write failed.
    bool SendQueued(const std::vector<std::string>& packets);
    // Writes the bytes; with ends (offsets just past each packet's NUL), counts
    // each packet whose bytes all left in packets_sent.
    bool SendAll(const char* bytes, size_t length, const std::vector<size_t>* ends = nullptr);
    // Closes the socket under the send lock: the caller's hold of it when
    // given, which is given back once the socket is closed.
    void CloseSocket(const char* reason, std::unique_lock<std::mutex>* sendLock = nullptr);
    // Closes a connection lost to the server or the network.
    void DropConnection(const char* reason, std::unique_lock<std::mutex>* sendLock = nullptr);
    void ReadAndSplit();
    // Makes the receive buffer capacity bytes long, its first keep bytes kept.
    void GrowReceiveBuffer(size_t keep, size_t capacity);
    // Queues the batch's packets, bytes of them in all, for every engine.
    void Dispatch(std::shared_ptr<RelayBatch> batch, size_t bytes);
    // Puts bytes not yet written before everything queued, as one packet;
    // under mMutex.
    void QueueFirst(const char* bytes, size_t length);
    void DropOldest(TvEngineKind kind, Queue& queue);
    void Wake();
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    TvRelayApi mApi; // first member: engines hold its address as the client's identity

    std::mutex mMutex;
    std::condition_variable mWakeCondition;
    bool mStop = false;
    bool mWanted = false;
    uint32_t mGeneration = 0;
    std::string mHost;
    uint16_t mPort = 0;
    std::string mHello;
    std::vector<std::string> mSendQueue; // each packet with its NUL already appended
    std::map<TvEngineKind, Queue> mQueues;
    std::atomic<uint64_t> mDropped{0}; // changed under mMutex, read without it
    uint64_t mNextSequence = 0;
    std::unordered_map<uint64_t, int32_t> mClaims;
    std::map<std::string, std::string> mBoard;
    uint32_t mActiveEngine = 0;

    std::atomic<bool> mConnected{false};
    std::atomic<uint32_t> mConnections{0};
    std::atomic<uint32_t> mReconnects{0};
    std::atomic<uint64_t> mPacketsReceived{0};
    std::atomic<uint64_t> mPacketsSent{0};

    std::mutex mSendMutex;
    // The socket an engine's send may write to, once the hello is out, with
    // the generation it was opened for.
    Platform::SocketHandle mDirectSocket = Platform::kInvalidSocket;
    uint32_t mDirectGeneration = 0;

    // The network thread's own.
    Platform::SocketHandle mSocket = Platform::kInvalidSocket;
    // Bytes received and not yet split off are the first mReceiveUsed; the
    // rest is room for the next read, left uninitialised so that a read
    // clears no memory.
    std::unique_ptr<char[]> mReceiveBuffer;
    size_t mReceiveCapacity = 0;
    size_t mReceiveUsed = 0;
    size_t mScanned = 0;                  // bytes of mReceiveBuffer known to hold no NUL
    std::vector<RelayBatch::Span> mSpans; // the packets of the current read
    bool mReadFull = false;               // the last read took all it asked for
    // Small queued packets gathered for one write, and the offset past each.
    std::string mSendBatch;
    std::vector<size_t> mSendBatchEnds;
    uint32_t mSocketGeneration = 0; // the generation the socket was opened for
    std::chrono::steady_clock::time_point mConnectedAt;
    std::chrono::milliseconds mRetryWait{0};     // before the next connect, after a quick drop
    std::chrono::milliseconds mQuickDropWait{0}; // the next such wait; doubles per quick drop
    // The last name lookup started, which may still run after its connect
    // was given up; no other starts until it ends.
    std::shared_ptr<Lookup> mLookup;

    std::function<void(const char*)> mLog;
    std::thread mThread;
    bool mSocketLibraryStarted = false;
    // Wakes the network thread out of its readability wait, so a queued packet
    // leaves at once rather than after the wait.
    Platform::SocketEvent mWakeEvent = Platform::kInvalidSocketEvent;
    RelayTuning mTuning;
};
