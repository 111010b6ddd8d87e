#pragma once

// The Nintendo 64 operating-system calls that the game ports still make, with the
// SDK's names and record layouts as a 64-bit PC build of the games lays them out.
// Queues never block (the block flags are ignored), DMA is a memory copy, the
// EEPROM is the 512-byte file "default.sav" and retrace messages come from a
// 16-millisecond SDL timer.

#include <cstddef>
#include <cstdint>

#include "vorn/Export.h"
#include "vorn/controller/controldeck/OSContPad.h"

typedef void* OSMesg;
typedef uint64_t OSTime;
typedef uint32_t OSEvent;
typedef int32_t OSPri;

struct OSThread;
struct OSViMode;
struct OSTimer;
struct OSPiHandle;
struct OSIoMesg;

// A ring of msgCount messages over the caller's array: message i (0 = oldest)
// sits at msg[(first + i) % msgCount].
struct OSMesgQueue {
    OSThread* mtqueue;   // untouched here
    OSThread* fullqueue; // untouched here
    int32_t validCount;
    int32_t first;
    int32_t msgCount;
    OSMesg* msg;
};

struct __OSEventState {
    OSMesgQueue* messageQueue;
    OSMesg message;
};

enum : uint32_t {
    OS_EVENT_VI = 7,
    OS_NUM_EVENTS = 15,
};

struct OSContStatus {
    uint16_t type;
    uint8_t status;
    uint8_t err_no;
};

// The rumble pak handle; only the channel (the controller port) is used.
struct OSPfs {
    int32_t status;
    OSMesgQueue* queue;
    int32_t channel;
    uint8_t id[32];
    uint8_t label[32];
    int32_t version;
    int32_t dir_size;
    int32_t inode_table;
    int32_t minode_table;
    int32_t dir_table;
    int32_t inode_start_page;
    uint8_t banks;
    uint8_t activebank;
};

static_assert(sizeof(OSMesgQueue) == 40 && offsetof(OSMesgQueue, validCount) == 16 && offsetof(OSMesgQueue, msg) == 32);
static_assert(sizeof(__OSEventState) == 16);
static_assert(sizeof(OSContStatus) == 4);
static_assert(offsetof(OSPfs, channel) == 16);

// The EEPROM: a 4-kilobit chip, 64 blocks of 8 bytes.
inline constexpr int32_t kEepromSize = 512;
inline constexpr int32_t kEepromBlockSize = 8;
inline constexpr int32_t kAudioDmaMaxRegions = 8;

// Exported data.
QNZ_C_API uint8_t __osMaxControllers;                      // pad records the controller calls clear, 4
QNZ_C_API OSTime __osCurrentTime;                          // the count at which the system time was 0
QNZ_C_API __OSEventState __osEventStateTab[OS_NUM_EVENTS]; // by event number; 7 is the retrace

// Message queues. They never wait: a full queue refuses a send or jam with -1, an
// empty one a receive with -1. They are safe to use from the retrace timer's thread
// and the game thread at once. A queue that was never set up (capacity 0 or less,
// no message array) answers -1.
QNZ_C_API void osCreateMesgQueue(OSMesgQueue* mq, OSMesg* msg, int32_t count);
QNZ_C_API int32_t osSendMesg(OSMesgQueue* mq, OSMesg msg, int32_t flag);
QNZ_C_API int32_t osJamMesg(OSMesgQueue* mq, OSMesg msg, int32_t flag);
// Takes the oldest message into *msg (dropped when msg is null).
QNZ_C_API int32_t osRecvMesg(OSMesgQueue* mq, OSMesg* msg, int32_t flag);
// Event numbers of 15 and more are ignored.
QNZ_C_API void osSetEventMesg(OSEvent event, OSMesgQueue* mq, OSMesg msg);
QNZ_C_API void osViSetEvent(OSMesgQueue* mq, OSMesg msg, uint32_t retraceCount);
// Starts the process-wide 16 ms retrace timer; later calls find it running.
QNZ_C_API void osCreateViManager(OSPri pri);
// The retrace timer's callback: posts the retrace event's message (a full queue drops it).
QNZ_C_API uint32_t __qnzViCallback(uint32_t interval, void* param);

// The count runs at 46,875,000 per second from an arbitrary origin.
QNZ_C_API uint32_t osGetCount(void);
QNZ_C_API OSTime osGetTime(void);
QNZ_C_API void osSetTime(OSTime time);

// EEPROM in "./default.sav". Results: 0 done, -1 for a missing, short or
// unwritable file, or a request that does not lie within the 512 bytes.
QNZ_C_API int32_t osEepromProbe(OSMesgQueue* mq);
QNZ_C_API int32_t osEepromLongRead(OSMesgQueue* mq, uint8_t address, uint8_t* buffer, int32_t length);
QNZ_C_API int32_t osEepromLongWrite(OSMesgQueue* mq, uint8_t address, uint8_t* buffer, int32_t length);
QNZ_C_API int32_t osEepromRead(OSMesgQueue* mq, uint8_t address, uint8_t* buffer);
QNZ_C_API int32_t osEepromWrite(OSMesgQueue* mq, uint8_t address, uint8_t* buffer);

// Cartridge DMA: a copy from a host address, done when the call returns. A request
// that starts inside a registered audio region and runs past its end reads zeros
// for the part beyond it. No message is posted.
QNZ_C_API int32_t osPiStartDma(OSIoMesg* mb, int32_t priority, int32_t direction, uintptr_t devAddr, void* vAddr,
                               size_t nbytes, OSMesgQueue* mq);
// Up to 8 regions; more are ignored.
QNZ_C_API void AudioDma_Register(const void* start, size_t size);
QNZ_C_API void AudioDma_Clear(void);
// The part of [p, p + length) that lies in the first region holding p, or length.
QNZ_C_API size_t AudioDma_Clamp(const void* p, size_t length);

QNZ_C_API uintptr_t osVirtualToPhysical(void* address);

// Controller and rumble calls, through the active context's control deck. They
// answer -1 when there is no deck, and __osMotorAccess when the handle's port is
// not 0 to 3.
QNZ_C_API int32_t osContInit(OSMesgQueue* mq, uint8_t* bitpattern, OSContStatus* status);
// Clears __osMaxControllers records (at most the four the deck fills), then lets
// the deck fill one per port. The array holds four records.
QNZ_C_API void osContGetReadData(OSContPad* pad);
QNZ_C_API int32_t osMotorInit(OSMesgQueue* mq, OSPfs* pfs, int32_t channel);
// Starts (flag not 0) or stops the rumble of the controller on the handle's port.
QNZ_C_API int32_t __osMotorAccess(OSPfs* pfs, int32_t flag);

// Calls that only matter on the console: they do nothing.
QNZ_C_API void osCreatePiManager(OSPri pri, OSMesgQueue* cmdQ, OSMesg* cmdBuf, int32_t cmdMsgCnt);
QNZ_C_API void osInvalDCache(void* vaddr, int32_t nbytes);
QNZ_C_API void osInvalICache(void* vaddr, int32_t nbytes);
QNZ_C_API void osMapTLB(int32_t index, uint32_t pm, void* vaddr, uint32_t evenpaddr, uint32_t oddpaddr, int32_t asid);
QNZ_C_API void osViBlack(uint8_t active);
QNZ_C_API void osViSetMode(OSViMode* modep);
QNZ_C_API void osViSetSpecialFeatures(uint32_t func);
QNZ_C_API void osViSetXScale(float value);
QNZ_C_API void osViSetYScale(float value);
QNZ_C_API void osViSwapBuffer(void* frameBufPtr);
QNZ_C_API void osWritebackDCache(void* vaddr, int32_t nbytes);
QNZ_C_API void osWritebackDCacheAll(void);

// ... or return 0 (a null pointer).
QNZ_C_API uint32_t osAiGetLength(void);
QNZ_C_API int32_t osAiSetNextBuffer(void* bufPtr, uint32_t size);
QNZ_C_API OSPiHandle* osCartRomInit(void);
QNZ_C_API int32_t osContStartReadData(OSMesgQueue* mq);
QNZ_C_API int32_t osEPiStartDma(OSPiHandle* pihandle, OSIoMesg* mb, int32_t direction);
QNZ_C_API int32_t osPiReadIo(uint32_t devAddr, uint32_t* data);
QNZ_C_API int32_t osPiWriteIo(uint32_t devAddr, uint32_t data);
QNZ_C_API int32_t osSetTimer(OSTimer* timer, OSTime countdown, OSTime interval, OSMesgQueue* mq, OSMesg msg);
QNZ_C_API void* osViGetCurrentFramebuffer(void);
QNZ_C_API void* osViGetNextFramebuffer(void);
