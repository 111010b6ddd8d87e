#include "RelayClient.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/crash/ExceptionFilter.h"

namespace {

constexpr uint32_t kApiSize = 80;
constexpr uint32_t kStatusSize = 176;
constexpr uint32_t kKeepAliveIdleMs = 30000;
constexpr uint32_t kKeepAliveIntervalMs = 5000;
constexpr int kReadWaitMs = 4;
constexpr int kSendWaitMs = 1000;
// How often a running name lookup looks whether it is still wanted.
constexpr std::chrono::milliseconds kLookupLookMs{10};
constexpr size_t kReadSize = 65536;
constexpr size_t kSendPiece = 1048576;
// Packets up to this size (with their NUL) may be written by the engine's own
// send, from its stack.
constexpr size_t kDirectSendMax = 4096;
// Queued packets are gathered into writes of about this size.
constexpr size_t kSendBatchMax = 65536;
constexpr size_t kClaimPruneAt = 200000;
constexpr uint64_t kClaimKeep = 100000;

// The client the table's functions act on; set between Start and Stop.
std::atomic<RelayClient*> gRelayClient{nullptr};

// Copies the first min(caller's size, 176) bytes (176 when the caller's size
// is 0) and leaves the caller's size as it was.
void CopyStatus(const TvRelayStatus& full, TvRelayStatus* out) {
    uint32_t callerSize = out->size;
    size_t count = callerSize == 0 ? kStatusSize : std::min<size_t>(callerSize, kStatusSize);
    std::memcpy(out, &full, count);
    out->size = callerSize;
}

int32_t ApiConnect(const TvRelayApi*, const char* host, uint16_t port, const void* hello, uint32_t helloLength) {
    RelayClient* client = gRelayClient.load();
    return client ? client->Connect(host, port, hello, helloLength) : 0;
}

void ApiDisconnect(const TvRelayApi*) {
    if (RelayClient* client = gRelayClient.load()) {
        client->Disconnect();
    }
}

void ApiSetHello(const TvRelayApi*, const void* bytes, uint32_t length) {
    if (RelayClient* client = gRelayClient.load()) {
        client->SetHello(bytes, length);
    }
}

int32_t ApiSend(const TvRelayApi*, const void* bytes, uint32_t length) {
    RelayClient* client = gRelayClient.load();
    return client ? client->Send(bytes, length) : 0;
}

int32_t ApiReceive(const TvRelayApi*, TvEngineKind kind, void* dst, uint32_t capacity, uint64_t* sequence,
                   int32_t* connection) {
    RelayClient* client = gRelayClient.load();
    return client ? client->Receive(kind, dst, capacity, sequence, connection) : 0;
}

void ApiStatus(const TvRelayApi*, TvRelayStatus* status) {
    if (RelayClient* client = gRelayClient.load()) {
        client->Status(status);
    } else if (status) {
        CopyStatus(TvRelayStatus{}, status);
    }
}

int32_t ApiClaim(const TvRelayApi*, uint64_t sequence, int32_t owner) {
    RelayClient* client = gRelayClient.load();
    return client ? client->Claim(sequence, owner) : 1;
}

void ApiSetValue(const TvRelayApi*, const char* key, const void* bytes, uint32_t length) {
    if (RelayClient* client = gRelayClient.load()) {
        client->SetValue(key, bytes, length);
    }
}

int32_t ApiGetValue(const TvRelayApi*, const char* key, void* dst, uint32_t capacity) {
    RelayClient* client = gRelayClient.load();
    return client ? client->GetValue(key, dst, capacity) : 0;
}

// Copies bytes and a NUL into dst when they fit; else the complement of the length.
int32_t CopyOut(const char* bytes, size_t size, void* dst, uint32_t capacity) {
    int32_t length = static_cast<int32_t>(size);
    if (!dst || capacity < size + 1) {
        return ~length;
    }
    std::memcpy(dst, bytes, size);
    static_cast<char*>(dst)[size] = '\0';
    return length;
}

} // namespace

RelayClient::RelayClient() {
    mApi = TvRelayApi{};
    mApi.size = kApiSize;
    mApi.connect = ApiConnect;
    mApi.disconnect = ApiDisconnect;
    mApi.set_hello = ApiSetHello;
    mApi.send = ApiSend;
    mApi.receive = ApiReceive;
    mApi.status = ApiStatus;
    mApi.claim = ApiClaim;
    mApi.set_value = ApiSetValue;
    mApi.get_value = ApiGetValue;
    mWakeEvent = Platform::SocketEventCreate();
}

RelayClient::~RelayClient() {
    Stop();
    Platform::SocketEventClose(mWakeEvent);
}

void RelayClient::SetTuningForTest(RelayTuning tuning) {
    mTuning = std::move(tuning);
}

void RelayClient::Start(const std::vector<TvEngineKind>& kinds, std::function<void(const char*)> log) {
    if (mThread.joinable()) {
        return; // one start per client
    }
    mLog = std::move(log);
    {
        std::lock_guard lock(mMutex);
        for (TvEngineKind kind : kinds) {
            mQueues.try_emplace(kind);
        }
    }
    if (int error = Platform::SocketStartup(2, 2)) {
        Log("net: WSAStartup failed (%d); Halyx cannot connect", error);
    } else {
        mSocketLibraryStarted = true;
    }
    gRelayClient.store(this);
    mThread = std::thread([this] {
        Platform::PrepareThreadForCrashes();
        NetworkThread();
    });
}

void RelayClient::Stop() {
    {
        std::lock_guard lock(mMutex);
        if (mStop) {
            return;
        }
        mStop = true;
    }
    Wake();
    if (mThread.joinable()) {
        mThread.join();
    }
    RelayClient* self = this;
    gRelayClient.compare_exchange_strong(self, nullptr);
    if (mSocketLibraryStarted) {
        Platform::SocketCleanup();
        mSocketLibraryStarted = false;
    }
}

void RelayClient::SetActiveEngine(TvEngineKind kind) {
    uint32_t connections = mConnections.load();
    bool wanted = false;
    {
        std::lock_guard lock(mMutex);
        if (mActiveEngine == static_cast<uint32_t>(kind)) {
            return;
        }
        mActiveEngine = static_cast<uint32_t>(kind);
        wanted = mWanted;
    }
    if (wanted) {
        Log("net: active engine %d, Halyx connection %u %s (reconnects %u)", kind, connections,
            mConnected.load() ? "up" : "down", mReconnects.load());
    }
}

int32_t RelayClient::Connect(const char* host, uint16_t port, const void* hello, uint32_t helloLength) {
    if (!host) {
        return 0;
    }
    {
        std::lock_guard lock(mMutex);
        if (hello && helloLength) {
            mHello.assign(static_cast<const char*>(hello), helloLength);
        }
        if (mWanted) {
            return mHost == host && mPort == port ? 1 : 0;
        }
        mWanted = true;
        ++mGeneration;
        mHost = host;
        mPort = port;
        mSendQueue.clear();
    }
    Log("net: Halyx connection wanted: %s:%u", host, port);
    Wake();
    return 1;
}

void RelayClient::Disconnect() {
    bool wasWanted = false;
    {
        std::lock_guard lock(mMutex);
        ++mGeneration;
        wasWanted = mWanted;
        mWanted = false;
        mSendQueue.clear();
        for (auto& [kind, queue] : mQueues) {
            std::lock_guard queueLock(queue.lock);
            queue.Clear();
        }
    }
    if (wasWanted) {
        Log("net: Halyx disabled: leaving the room (connection %u)", mConnections.load());
    }
    Wake();
}

void RelayClient::SetHello(const void* bytes, uint32_t length) {
    if (!bytes || !length) {
        return;
    }
    std::lock_guard lock(mMutex);
    mHello.assign(static_cast<const char*>(bytes), length);
}

int32_t RelayClient::Send(const void* bytes, uint32_t length) {
    if (!bytes || !length || !mConnected.load()) {
        return 0;
    }
    // A packet with nothing queued before it and no other write under way is
    // written here, on the engine's thread: a hand-off to the network thread
    // costs a wake-up on each packet's way out.
    std::unique_lock sendLock(mSendMutex, std::defer_lock);
    std::string queued; // the packet as queued, made outside the lock when it cannot go directly
    if (size_t{length} < kDirectSendMax) {
        static_cast<void>(sendLock.try_lock());
    }
    if (!sendLock.owns_lock()) {
        queued.reserve(size_t{length} + 1);
        queued.append(static_cast<const char*>(bytes), length);
        queued.push_back('\0');
    }
    bool first = false;
    {
        std::lock_guard lock(mMutex);
        if (!mWanted) {
            return 0;
        }
        if (!sendLock.owns_lock() || !mSendQueue.empty() || mDirectSocket == Platform::kInvalidSocket ||
            mDirectGeneration != mGeneration) {
            if (queued.empty()) {
                queued.reserve(size_t{length} + 1);
                queued.append(static_cast<const char*>(bytes), length);
                queued.push_back('\0');
            }
            // The network thread takes the whole queue at once: it was woken
            // for the first packet in it and finds the rest there.
            first = mSendQueue.empty();
            mSendQueue.push_back(std::move(queued));
            sendLock = {};
        }
    }
    if (!sendLock.owns_lock()) {
        if (first) {
            Platform::SocketEventSignal(mWakeEvent);
        }
        return 1;
    }
    char packet[kDirectSendMax];
    std::memcpy(packet, bytes, length);
    packet[length] = '\0';
    const size_t size = size_t{length} + 1;
    const long written = Platform::SocketSend(mDirectSocket, packet, size);
    if (written == static_cast<long>(size)) {
        ++mPacketsSent;
        return 1;
    }
    // A full socket, or a failure the network thread meets again and closes
    // the connection for: what was not written leaves first from the queue.
    const size_t done = written > 0 ? static_cast<size_t>(written) : 0;
    {
        std::lock_guard lock(mMutex);
        if (mWanted && mGeneration == mDirectGeneration) {
            QueueFirst(packet + done, size - done);
        }
    }
    Platform::SocketEventSignal(mWakeEvent);
    return 1;
}

void RelayClient::QueueFirst(const char* bytes, size_t length) {
    mSendQueue.insert(mSendQueue.begin(), std::string(bytes, length));
}

int32_t RelayClient::Receive(TvEngineKind kind, void* dst, uint32_t capacity, uint64_t* sequence, int32_t* connection) {
    // The set of queues is made by Start and never changes afterwards, so it
    // is looked up without the lock; an empty queue is answered the same way,
    // which keeps an engine polling every frame off the network thread's lock.
    auto found = mQueues.find(kind);
    if (found == mQueues.end() || found->second.count.load(std::memory_order_acquire) == 0) {
        return 0;
    }
    std::shared_ptr<const RelayBatch> released; // freed after the lock
    Queue& queue = found->second;
    std::lock_guard lock(queue.lock);
    if (queue.runs.empty()) {
        return 0;
    }
    const Queue::Run& run = queue.runs.front();
    const RelayBatch& batch = *run.batch;
    const RelayBatch::Span span = batch.spans[run.begin];
    int32_t result = CopyOut(batch.bytes.get() + span.offset, span.length, dst, capacity);
    if (result > 0) {
        if (sequence) {
            *sequence = batch.firstSequence + run.begin;
        }
        if (connection) {
            *connection = batch.connection;
        }
        queue.PopFront(released);
        queue.count.store(queue.packets, std::memory_order_release);
    }
    return result;
}

void RelayClient::Status(TvRelayStatus* status) {
    if (!status) {
        return;
    }
    TvRelayStatus full{};
    full.size = kStatusSize;
    {
        std::lock_guard lock(mMutex);
        full.enabled = mWanted ? 1 : 0;
        full.active_engine = mActiveEngine;
        size_t length = std::min(mHost.size(), sizeof(full.server_host) - 1);
        std::memcpy(full.server_host, mHost.data(), length);
        full.port = mPort;
    }
    full.connected = full.enabled && mConnected.load() ? 1 : 0;
    full.connections = mConnections.load();
    full.reconnects = mReconnects.load();
    full.packets_received = mPacketsReceived.load();
    full.packets_sent = mPacketsSent.load();
    CopyStatus(full, status);
}

uint64_t RelayClient::DroppedPackets() {
    return mDropped.load(std::memory_order_relaxed);
}

uint64_t RelayClient::DroppedPackets(TvEngineKind kind) {
    std::lock_guard lock(mMutex);
    const auto queue = mQueues.find(kind);
    return queue == mQueues.end() ? 0 : queue->second.dropped;
}

int32_t RelayClient::Claim(uint64_t sequence, int32_t owner) {
    std::lock_guard lock(mMutex);
    if (mClaims.count(sequence)) {
        return 0;
    }
    if (owner < 0) {
        return 1;
    }
    if (mClaims.size() >= kClaimPruneAt && mNextSequence > kClaimKeep) {
        uint64_t floor = mNextSequence - kClaimKeep;
        std::erase_if(mClaims, [floor](const auto& entry) { return entry.first < floor; });
    }
    mClaims.emplace(sequence, owner);
    return 1;
}

void RelayClient::SetValue(const char* key, const void* bytes, uint32_t length) {
    if (!key) {
        return;
    }
    std::lock_guard lock(mMutex);
    if (bytes && length) {
        mBoard[key].assign(static_cast<const char*>(bytes), length);
    } else {
        mBoard.erase(key);
    }
}

int32_t RelayClient::GetValue(const char* key, void* dst, uint32_t capacity) {
    if (!key) {
        return 0;
    }
    std::lock_guard lock(mMutex);
    auto found = mBoard.find(key);
    if (found == mBoard.end()) {
        return 0;
    }
    return CopyOut(found->second.data(), found->second.size(), dst, capacity);
}

void RelayClient::NetworkThread() {
    const auto backoffFirst = mTuning.backoffFirst;
    auto delay = backoffFirst;
    mQuickDropWait = backoffFirst;
    std::vector<std::string> outgoing;
    for (;;) {
        // A connection still wanted for the room it was opened for (a
        // disconnect and a connect that both came since the last look leave
        // the generation changed but the connection wanted, and the old room
        // must still be left): the send queue is taken under the same lock,
        // and with the send lock when it holds packets, so that no engine
        // writes between them.
        const auto live = [this] {
            return mSocket != Platform::kInvalidSocket && !mStop && mWanted && mGeneration == mSocketGeneration;
        };
        std::unique_lock<std::mutex> sendLock;
        std::unique_lock lock(mMutex);
        if (live() && !mSendQueue.empty()) {
            lock.unlock();
            sendLock = std::unique_lock(mSendMutex);
            lock.lock();
        }
        if (live()) {
            outgoing.swap(mSendQueue);
            lock.unlock();
            const bool sent = outgoing.empty() || SendQueued(outgoing);
            outgoing.clear();
            if (!sent) {
                if (mTuning.sendFailed) {
                    mTuning.sendFailed();
                }
                // Closed before the send lock is given back: a packet may be
                // half written, and an engine's send must not put whole ones
                // behind it.
                if (StopRequested()) {
                    CloseSocket("tolvane.exe is exiting", &sendLock);
                } else {
                    DropConnection("send failed", &sendLock);
                }
                continue;
            }
            sendLock = {};
            if (mReadFull) {
                ReadAndSplit();
                continue;
            }
            switch (Platform::SocketWaitReadable(mSocket, mWakeEvent, kReadWaitMs)) {
            case Platform::SocketWait::Failed:
                DropConnection("select failed");
                break;
            case Platform::SocketWait::Ready:
                ReadAndSplit();
                break;
            case Platform::SocketWait::Woken:
            case Platform::SocketWait::Timeout:
                break;
            }
            continue;
        }
        sendLock = {};
        if (mSocket == Platform::kInvalidSocket) {
            mWakeCondition.wait(lock, [this] { return mStop || mWanted; });
        }
        if (mStop) {
            lock.unlock();
            CloseSocket("tolvane.exe is exiting");
            return;
        }
        if (!mWanted) {
            lock.unlock();
            CloseSocket("left the room");
            mRetryWait = std::chrono::milliseconds(0);
            mQuickDropWait = backoffFirst;
            continue;
        }
        if (mSocket != Platform::kInvalidSocket) {
            // Opened for a room since left.
            mSendQueue.clear();
            lock.unlock();
            CloseSocket("left the room");
            continue;
        }
        const std::string host = mHost;
        const uint16_t port = mPort;
        const uint32_t generation = mGeneration;
        lock.unlock();

        if (mRetryWait.count() > 0) {
            lock.lock();
            mWakeCondition.wait_for(lock, mRetryWait, [&] { return mStop || mGeneration != generation; });
            lock.unlock();
            mRetryWait = std::chrono::milliseconds(0);
            continue;
        }
        if (!OpenConnection(host, port, generation)) {
            if (mTuning.connectBackoff) {
                mTuning.connectBackoff(delay);
            }
            lock.lock();
            mWakeCondition.wait_for(lock, delay, [&] { return mStop || mGeneration != generation; });
            lock.unlock();
            delay = std::min(delay * 2, mTuning.backoffMax);
            continue;
        }
        lock.lock();
        bool stale = !mWanted || mGeneration != generation;
        std::string hello = mHello;
        mSendQueue.clear();
        lock.unlock();
        if (stale) {
            CloseSocket(nullptr);
            delay = backoffFirst;
            continue;
        }
        mReceiveUsed = 0;
        mScanned = 0;
        mSocketGeneration = generation;
        mConnectedAt = std::chrono::steady_clock::now();
        uint32_t connections = ++mConnections;
        if (connections > 1) {
            ++mReconnects;
        }
        mConnected.store(true);
        Log("net: Halyx connected to %s:%u (connection %u%s)", host.c_str(), port, connections,
            connections > 1 ? ", a reconnect" : "");
        if (!hello.empty()) {
            hello.push_back('\0');
            if (!SendAll(hello.data(), hello.size())) {
                // A send cut short by the exit is closed as such at the top.
                if (!StopRequested()) {
                    DropConnection("sending the hello failed");
                }
                delay = backoffFirst;
                continue;
            }
            ++mPacketsSent;
        }
        {
            std::lock_guard send(mSendMutex);
            mDirectSocket = mSocket;
            mDirectGeneration = generation;
        }
        delay = backoffFirst;
    }
}

bool RelayClient::OpenConnection(const std::string& host, uint16_t port, uint32_t generation) {
    if (mTuning.connectGate && !mTuning.connectGate(host, port)) {
        return false;
    }
    std::vector<Platform::SocketAddress> addresses;
    if (!Resolve(host, port, generation, addresses)) {
        return false;
    }
    for (const Platform::SocketAddress& address : addresses) {
        Platform::SocketHandle socket = Platform::SocketOpen(address);
        if (socket == Platform::kInvalidSocket) {
            continue;
        }
        bool connected = Platform::SocketSetNonBlocking(socket);
        Platform::SocketConnectStart start = Platform::SocketConnectStart::Failed;
        if (connected) {
            start = Platform::SocketStartConnect(socket, address);
            connected = start == Platform::SocketConnectStart::Done;
        }
        if (start == Platform::SocketConnectStart::Pending) {
            // Stop, disconnect and a new target cut the wait short: an
            // unreachable server would otherwise hold the host's exit for
            // five seconds per address.
            const auto deadline = std::chrono::steady_clock::now() + mTuning.connectTimeout;
            Platform::SocketWait wait = Platform::SocketWait::Woken;
            while (wait == Platform::SocketWait::Woken && !ConnectAbandoned(generation)) {
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                int leftMs = static_cast<int>(std::max<int64_t>(left.count(), 0));
                wait = Platform::SocketWaitConnected(socket, mWakeEvent, leftMs);
            }
            connected = wait == Platform::SocketWait::Ready;
        }
        if (!connected) {
            Platform::SocketClose(socket);
            if (ConnectAbandoned(generation)) {
                return false;
            }
            continue;
        }
        Platform::SocketSetNoDelay(socket);
        Platform::SocketSetKeepAlive(socket, kKeepAliveIdleMs, kKeepAliveIntervalMs);
        mSocket = socket;
        return true;
    }
    return false;
}

bool RelayClient::ConnectAbandoned(uint32_t generation) {
    std::lock_guard lock(mMutex);
    return mStop || !mWanted || mGeneration != generation;
}

// What a lookup thread shares with the relay thread; it lives as long as
// either holds it.
struct RelayClient::Lookup {
    std::string host;
    std::string service;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool resolved = false;
    std::vector<Platform::SocketAddress> addresses;
};

bool RelayClient::Resolve(const std::string& host, uint16_t port, uint32_t generation,
                          std::vector<Platform::SocketAddress>& addresses) {
    // A name server that does not answer holds a lookup for many seconds.
    // The lookup runs on a thread of its own, which the relay thread leaves
    // behind at a stop or a new target. An engine changing its target every
    // frame would leave a thread per frame: a lookup left behind is waited
    // out before the next one starts, and taken over when it is for the
    // same target.
    const std::string service = std::to_string(port);
    auto waitFor = [&](Lookup& lookup) {
        std::unique_lock lock(lookup.mutex);
        while (!lookup.done.wait_for(lock, kLookupLookMs, [&] { return lookup.finished; })) {
            lock.unlock();
            if (ConnectAbandoned(generation)) {
                return false;
            }
            lock.lock();
        }
        return true;
    };
    if (mLookup) {
        const bool sameTarget = mLookup->host == host && mLookup->service == service;
        bool finished = false;
        {
            std::lock_guard lock(mLookup->mutex);
            finished = mLookup->finished;
        }
        if (!finished && !sameTarget && !waitFor(*mLookup)) {
            return false;
        }
        if (finished || !sameTarget) {
            mLookup.reset();
        }
    }
    if (!mLookup) {
        auto lookup = std::make_shared<Lookup>();
        lookup->host = host;
        lookup->service = service;
        auto resolve = mTuning.resolve;
        if (!resolve) {
            resolve = Platform::SocketResolve;
        }
        try {
            std::thread([lookup, resolve] {
                std::vector<Platform::SocketAddress> found;
                const bool resolved = resolve(lookup->host, lookup->service, found);
                std::lock_guard lock(lookup->mutex);
                lookup->resolved = resolved;
                lookup->addresses = std::move(found);
                lookup->finished = true;
                lookup->done.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        mLookup = std::move(lookup);
    }
    if (!waitFor(*mLookup)) {
        return false;
    }
    std::shared_ptr<Lookup> lookup = std::move(mLookup);
    std::lock_guard lock(lookup->mutex);
    addresses = std::move(lookup->addresses);
    return lookup->resolved;
}

bool RelayClient::StopRequested() {
    std::lock_guard lock(mMutex);
    return mStop;
}

bool RelayClient::SendQueued(const std::vector<std::string>& packets) {
    // Runs of small packets leave in one write; a large packet goes from its
    // own buffer rather than being copied.
    mSendBatch.clear();
    mSendBatchEnds.clear();
    const auto flush = [this] {
        const bool sent = mSendBatch.empty() || SendAll(mSendBatch.data(), mSendBatch.size(), &mSendBatchEnds);
        mSendBatch.clear();
        mSendBatchEnds.clear();
        return sent;
    };
    for (const std::string& packet : packets) {
        if (packet.size() >= kSendBatchMax) {
            if (!flush() || !SendAll(packet.data(), packet.size())) {
                return false;
            }
            ++mPacketsSent;
            continue;
        }
        mSendBatch += packet;
        mSendBatchEnds.push_back(mSendBatch.size());
        if (mSendBatch.size() >= kSendBatchMax && !flush()) {
            return false;
        }
    }
    return flush();
}

bool RelayClient::SendAll(const char* bytes, size_t length, const std::vector<size_t>* ends) {
    // A large packet to a slow reader takes many pieces; the exit does not
    // wait for the rest of it.
    size_t done = 0;
    size_t counted = 0; // packets of ends known sent
    bool wakeTaken = false;
    auto lastProgress = std::chrono::steady_clock::now();
    bool ok = true;
    while (done < length) {
        if (StopRequested()) {
            ok = false;
            break;
        }
        long written = Platform::SocketSend(mSocket, bytes + done, std::min(length - done, kSendPiece));
        if (written >= 0) {
            done += static_cast<size_t>(written);
            if (ends) {
                size_t sent = counted;
                while (sent < ends->size() && (*ends)[sent] <= done) {
                    ++sent;
                }
                mPacketsSent += sent - counted;
                counted = sent;
            }
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        if (!Platform::SocketIsWouldBlock(Platform::SocketLastError())) {
            ok = false;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            lastProgress + std::chrono::milliseconds(kSendWaitMs) - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ok = false;
            break;
        }
        // The wake event cuts the wait short for a stop.
        const Platform::SocketWait wait =
            Platform::SocketWaitWritable(mSocket, static_cast<int>(left.count()), mWakeEvent);
        if (wait == Platform::SocketWait::Failed) {
            ok = false;
            break;
        }
        wakeTaken = wakeTaken || wait == Platform::SocketWait::Woken;
    }
    // A wake taken here may have been a packet's, queued meanwhile, whose
    // sender will not signal again while the queue holds it.
    if (wakeTaken) {
        Platform::SocketEventSignal(mWakeEvent);
    }
    return ok;
}

void RelayClient::DropConnection(const char* reason, std::unique_lock<std::mutex>* sendLock) {
    bool wasConnected = mConnected.load();
    CloseSocket(reason, sendLock);
    if (!wasConnected) {
        return;
    }
    // A server that accepts and drops at once would otherwise be hammered
    // with connects, two log lines each; such drops back off as failed
    // connects do. A connection that lived past the longest back-off
    // reconnects at once.
    if (std::chrono::steady_clock::now() - mConnectedAt < mTuning.backoffMax) {
        mRetryWait = mQuickDropWait;
        mQuickDropWait = std::min(mQuickDropWait * 2, mTuning.backoffMax);
    } else {
        mQuickDropWait = mTuning.backoffFirst;
    }
}

void RelayClient::CloseSocket(const char* reason, std::unique_lock<std::mutex>* sendLock) {
    std::unique_lock<std::mutex> ownLock;
    std::unique_lock<std::mutex>& send = sendLock ? *sendLock : ownLock;
    if (mSocket == Platform::kInvalidSocket) {
        send = {};
        return;
    }
    // No engine is writing to it when it closes, nor can one start to.
    if (!send.owns_lock()) {
        send = std::unique_lock(mSendMutex);
    }
    mDirectSocket = Platform::kInvalidSocket;
    Platform::SocketClose(mSocket);
    mSocket = Platform::kInvalidSocket;
    send = {};
    mReceiveBuffer.reset();
    mReceiveCapacity = 0;
    mReceiveUsed = 0;
    mScanned = 0;
    mReadFull = false;
    if (mConnected.exchange(false) && reason) {
        Log("net: Halyx connection %u closed: %s", mConnections.load(), reason);
    }
}

void RelayClient::ReadAndSplit() {
    // Read straight into the room after the unsplit bytes; the buffer only
    // grows when that room is short, at least doubling, so that a packet
    // arriving in many pieces is copied a bounded number of times.
    if (mReceiveCapacity < mReceiveUsed + kReadSize) {
        GrowReceiveBuffer(mReceiveUsed, std::max(mReceiveUsed + kReadSize, 2 * mReceiveCapacity));
    }
    long received = Platform::SocketRecv(mSocket, mReceiveBuffer.get() + mReceiveUsed, kReadSize);
    mReceiveUsed += static_cast<size_t>(std::max(received, 0L));
    // A full read most likely left more behind: the next one goes without a wait.
    mReadFull = received == static_cast<long>(kReadSize);
    if (received == 0) {
        DropConnection("the server closed it");
        return;
    }
    if (received < 0) {
        if (!Platform::SocketIsWouldBlock(Platform::SocketLastError())) {
            DropConnection("receive failed");
        }
        return;
    }

    // Only the new bytes are scanned, and consumed bytes are erased once per
    // read, so a packet arriving in many pieces costs linear time.
    mSpans.clear();
    char* data = mReceiveBuffer.get();
    size_t size = mReceiveUsed;
    size_t start = 0;
    size_t position = mScanned;
    size_t packetBytes = 0;
    while (position < size) {
        const void* nul = std::memchr(data + position, 0, size - position);
        if (!nul) {
            break;
        }
        size_t end = static_cast<size_t>(static_cast<const char*>(nul) - data);
        if (end > start) {
            // Offsets into the buffer for now; made batch offsets below.
            mSpans.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(end - start)});
            packetBytes += end - start;
        }
        start = end + 1;
        position = start;
    }
    if (!mSpans.empty()) {
        auto batch = std::make_shared<RelayBatch>();
        const uint32_t first = mSpans.front().offset;
        const size_t extent = mSpans.back().offset + mSpans.back().length - first;
        if (mReceiveCapacity <= 2 * packetBytes) {
            // A read that filled most of the buffer: the buffer itself becomes
            // the batch, and only the unsplit tail moves to a new one.
            batch->bytes = std::move(mReceiveBuffer);
            batch->spans = mSpans;
            mReceiveCapacity = 0;
            GrowReceiveBuffer(0, size - start + kReadSize);
            std::memcpy(mReceiveBuffer.get(), batch->bytes.get() + start, size - start);
            data = mReceiveBuffer.get();
            size -= start;
            start = 0;
        } else if (extent <= 2 * packetBytes) {
            // Delimiters are at most half of these bytes: one copy as they came.
            batch->bytes.reset(new char[extent]);
            std::memcpy(batch->bytes.get(), data + first, extent);
            batch->spans = mSpans;
            if (first > 0) {
                for (RelayBatch::Span& span : batch->spans) {
                    span.offset -= first;
                }
            }
        } else {
            batch->bytes.reset(new char[packetBytes]);
            batch->spans.reserve(mSpans.size());
            size_t offset = 0;
            for (const RelayBatch::Span& span : mSpans) {
                batch->spans.push_back({static_cast<uint32_t>(offset), span.length});
                std::memcpy(batch->bytes.get() + offset, data + span.offset, span.length);
                offset += span.length;
            }
        }
        Dispatch(std::move(batch), packetBytes);
    }
    if (start > 0) {
        std::memmove(data, data + start, size - start);
    }
    mReceiveUsed = size - start;
    mScanned = mReceiveUsed;
    if (mReceiveUsed > kMaxUndelimited) {
        DropConnection("a packet without a delimiter grew too large");
    }
}

void RelayClient::GrowReceiveBuffer(size_t keep, size_t capacity) {
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (keep > 0) {
        std::memcpy(grown.get(), mReceiveBuffer.get(), keep);
    }
    mReceiveBuffer = std::move(grown);
    mReceiveCapacity = capacity;
}

void RelayClient::Dispatch(std::shared_ptr<RelayBatch> batch, size_t bytes) {
    const auto count = static_cast<uint32_t>(batch->spans.size());
    std::lock_guard lock(mMutex);
    // Bytes read just before a disconnect belong to the room that was left:
    // the engines were promised empty queues.
    if (!mWanted || mGeneration != mSocketGeneration) {
        mPacketsReceived += count;
        return;
    }
    batch->firstSequence = mNextSequence;
    batch->connection = static_cast<int32_t>(mConnections.load());
    mNextSequence += count;
    const std::shared_ptr<const RelayBatch> shared = std::move(batch);
    // Every queue at once, so that the drops below fall in the same order
    // whatever the engines take meanwhile.
    struct AllQueuesLocked {
        explicit AllQueuesLocked(std::map<TvEngineKind, Queue>& queues) : queues(queues) {
            for (auto& [kind, queue] : queues) {
                queue.lock.lock();
            }
        }
        ~AllQueuesLocked() {
            for (auto& [kind, queue] : queues) {
                queue.lock.unlock();
            }
        }
        std::map<TvEngineKind, Queue>& queues;
    };
    std::optional<AllQueuesLocked> queuesLocked(std::in_place, mQueues);
    bool fits = true;
    for (auto& [kind, queue] : mQueues) {
        fits = fits && queue.packets + count <= kQueuePacketCap && queue.bytes + bytes <= mTuning.queueByteCap;
    }
    if (fits) {
        for (auto& [kind, queue] : mQueues) {
            queue.runs.push_back({shared, 0, count});
            queue.packets += count;
            queue.bytes += bytes;
        }
    } else {
        // Room is made packet by packet, engine by engine, so the drops and
        // the counts their log lines name fall as one packet at a time.
        for (uint32_t index = 0; index < count; ++index) {
            const size_t size = shared->spans[index].length;
            for (auto& [kind, queue] : mQueues) {
                if (queue.packets >= kQueuePacketCap) {
                    DropOldest(kind, queue);
                }
                while (queue.packets > 0 && queue.bytes + size > mTuning.queueByteCap) {
                    DropOldest(kind, queue);
                }
                queue.Append(shared, index);
            }
        }
    }
    for (auto& [kind, queue] : mQueues) {
        queue.count.store(queue.packets, std::memory_order_release);
    }
    queuesLocked.reset();
    // Counted once the queues hold them: a status that shows a packet
    // promises that the engines can take it.
    mPacketsReceived += count;
}

void RelayClient::Queue::Append(const std::shared_ptr<const RelayBatch>& batch, uint32_t index) {
    if (runs.empty() || runs.back().batch != batch || runs.back().end != index) {
        runs.push_back({batch, index, index});
    }
    ++runs.back().end;
    ++packets;
    bytes += batch->spans[index].length;
}

void RelayClient::Queue::PopFront(std::shared_ptr<const RelayBatch>& released) {
    Run& run = runs.front();
    bytes -= run.batch->spans[run.begin].length;
    --packets;
    if (++run.begin == run.end) {
        released = std::move(run.batch);
        runs.pop_front();
    }
}

void RelayClient::Queue::Clear() {
    runs.clear();
    packets = 0;
    bytes = 0;
    count.store(0, std::memory_order_release);
}

void RelayClient::DropOldest(TvEngineKind kind, Queue& queue) {
    std::shared_ptr<const RelayBatch> released;
    queue.PopFront(released);
    ++mDropped;
    ++queue.dropped;
    if (!mLog) {
        return;
    }
    // The first drop is told at once, later ones with the next line due.
    const auto now = std::chrono::steady_clock::now();
    if (queue.droppedAtLine != 0 && now - queue.lineTime < mTuning.queueFullLineInterval) {
        return;
    }
    char line[160];
    if (queue.droppedAtLine == 0) {
        std::snprintf(line, sizeof(line), "net: engine %d's Halyx queue is full; %llu old packets dropped", kind,
                      static_cast<unsigned long long>(queue.dropped));
    } else {
        std::snprintf(line, sizeof(line),
                      "net: engine %d's Halyx queue is full; %llu old packets dropped, %llu since the last line", kind,
                      static_cast<unsigned long long>(queue.dropped),
                      static_cast<unsigned long long>(queue.dropped - queue.droppedAtLine));
    }
    queue.droppedAtLine = queue.dropped;
    queue.lineTime = now;
    mLog(line);
}

void RelayClient::Wake() {
    mWakeCondition.notify_all();
    Platform::SocketEventSignal(mWakeEvent);
}

void RelayClient::Log(const char* format, ...) {
    if (!mLog) {
        return;
    }
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    mLog(line);
}
