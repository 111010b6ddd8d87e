#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "vorn/n64/Os.h"

// One send and one receive per iteration on a queue of 8, as a game loop moves
// messages between its threads.
namespace {

void SendReceivePair(benchmark::State& state, OSMesgQueue& q) {
    OSMesg got = nullptr;
    for (auto _ : state) {
        osSendMesg(&q, &q, 0);
        while (osRecvMesg(&q, &got, 0) != 0) {
        }
        benchmark::DoNotOptimize(got);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_QueueAlone(benchmark::State& state) {
    OSMesg storage[8];
    OSMesgQueue q;
    osCreateMesgQueue(&q, storage, 8);
    SendReceivePair(state, q);
}
BENCHMARK(BM_QueueAlone);

// The retrace timer posts into the same queue every 16 ms from SDL's thread.
void BM_QueueWithRetraceTimer(benchmark::State& state) {
    OSMesg storage[8];
    OSMesgQueue q;
    osCreateMesgQueue(&q, storage, 8);
    osCreateViManager(254);
    osViSetEvent(&q, &q, 1);
    SendReceivePair(state, q);
    osViSetEvent(nullptr, nullptr, 0);
}
BENCHMARK(BM_QueueWithRetraceTimer)->MinTime(1.0);

// Worst case for the lock: another thread posts as fast as it can (into a queue of
// its own, sharing the lock) while this one sends and receives.
void BM_QueueWithBusyThread(benchmark::State& state) {
    OSMesg storage[8];
    OSMesgQueue q;
    osCreateMesgQueue(&q, storage, 8);
    OSMesg otherStorage[8];
    OSMesgQueue other;
    osCreateMesgQueue(&other, otherStorage, 8);
    std::atomic<bool> stop = false;
    std::thread busy([&] {
        OSMesg m;
        while (!stop.load(std::memory_order_relaxed)) {
            osSendMesg(&other, nullptr, 0);
            osRecvMesg(&other, &m, 0);
        }
    });
    SendReceivePair(state, q);
    stop = true;
    busy.join();
}
BENCHMARK(BM_QueueWithBusyThread)->UseRealTime();

} // namespace
