"""Calls the runtime's Nintendo 64 SDK exports by their plain names through ctypes,
with the SDK records declared here, independently of the runtime's headers."""
import ctypes as C
import sys

lib = C.CDLL(sys.argv[1])


class OSMesgQueue(C.Structure):
    _fields_ = [("mtqueue", C.c_void_p), ("fullqueue", C.c_void_p), ("validCount", C.c_int32),
                ("first", C.c_int32), ("msgCount", C.c_int32), ("msg", C.POINTER(C.c_void_p))]


class OSEventState(C.Structure):
    _fields_ = [("messageQueue", C.POINTER(OSMesgQueue)), ("message", C.c_void_p)]


assert C.sizeof(OSMesgQueue) == 40

for name in ("osSendMesg", "osJamMesg", "osRecvMesg"):
    getattr(lib, name).restype = C.c_int32
lib.osSendMesg.argtypes = [C.POINTER(OSMesgQueue), C.c_void_p, C.c_int32]
lib.osJamMesg.argtypes = [C.POINTER(OSMesgQueue), C.c_void_p, C.c_int32]
lib.osRecvMesg.argtypes = [C.POINTER(OSMesgQueue), C.POINTER(C.c_void_p), C.c_int32]
lib.osCreateMesgQueue.argtypes = [C.POINTER(OSMesgQueue), C.POINTER(C.c_void_p), C.c_int32]
lib.osSetEventMesg.argtypes = [C.c_uint32, C.POINTER(OSMesgQueue), C.c_void_p]
lib.osViSetEvent.argtypes = [C.POINTER(OSMesgQueue), C.c_void_p, C.c_uint32]
lib.__qnzViCallback.argtypes = [C.c_uint32, C.c_void_p]
lib.__qnzViCallback.restype = C.c_uint32
lib.osGetTime.restype = C.c_uint64
lib.osSetTime.argtypes = [C.c_uint64]
lib.osGetCount.restype = C.c_uint32
lib.AudioDma_Register.argtypes = [C.c_void_p, C.c_size_t]
lib.AudioDma_Clamp.argtypes = [C.c_void_p, C.c_size_t]
lib.AudioDma_Clamp.restype = C.c_size_t
lib.osPiStartDma.argtypes = [C.c_void_p, C.c_int32, C.c_int32, C.c_size_t, C.c_void_p, C.c_size_t, C.c_void_p]
lib.osPiStartDma.restype = C.c_int32
lib.osVirtualToPhysical.argtypes = [C.c_void_p]
lib.osVirtualToPhysical.restype = C.c_uint64

# The queue sequence on a capacity of 2, the record read back field by field.
storage = (C.c_void_p * 2)()
q = OSMesgQueue()
lib.osCreateMesgQueue(C.byref(q), storage, 2)
assert (q.validCount, q.first, q.msgCount) == (0, 0, 2)
assert C.addressof(q.msg.contents) == C.addressof(storage)
got = C.c_void_p()
results = [lib.osSendMesg(q, 1, 0), lib.osSendMesg(q, 2, 0), lib.osSendMesg(q, 3, 0)]
assert results == [0, 0, -1], results
assert q.validCount == 2 and storage[0] == 1 and storage[1] == 2
assert lib.osRecvMesg(q, C.byref(got), 0) == 0 and got.value == 1
assert lib.osJamMesg(q, 4, 0) == 0 and q.first == 0 and storage[0] == 4
assert lib.osRecvMesg(q, C.byref(got), 0) == 0 and got.value == 4
assert lib.osRecvMesg(q, C.byref(got), 0) == 0 and got.value == 2
assert lib.osRecvMesg(q, C.byref(got), 1) == -1 and got.value == 2

# Exported data at their SDK names.
assert C.c_uint8.in_dll(lib, "__osMaxControllers").value == 4
table = (OSEventState * 15).in_dll(lib, "__osEventStateTab")
lib.osSetEventMesg(14, C.byref(q), 0x55)
assert C.addressof(table[14].messageQueue.contents) == C.addressof(q) and table[14].message == 0x55
lib.osViSetEvent(C.byref(q), 0x77, 1)
assert table[7].message == 0x77
assert lib.__qnzViCallback(16, None) == 16
assert lib.osRecvMesg(q, C.byref(got), 0) == 0 and got.value == 0x77
lib.osViSetEvent(None, None, 0)

current = C.c_uint64.in_dll(lib, "__osCurrentTime")
assert lib.osGetTime() & 0xFFFFFFFF == lib.osGetCount() or current.value == 0
lib.osSetTime(1000)
now = lib.osGetTime()
assert 1000 <= now < 1000 + 46875 * 50, now
assert current.value != 0

# DMA clamped by a registered region.
bank = (C.c_uint8 * 100)(*range(1, 101))
dest = (C.c_uint8 * 50)(*([0xEE] * 50))
lib.AudioDma_Register(C.addressof(bank), 100)
assert lib.AudioDma_Clamp(C.addressof(bank) + 90, 50) == 10
assert lib.osPiStartDma(None, 0, 0, C.addressof(bank) + 90, C.addressof(dest), 50, None) == 0
assert list(dest[:10]) == list(range(91, 101)) and list(dest[10:]) == [0] * 40
lib.AudioDma_Clear()

assert lib.osVirtualToPhysical(0xFFFFFFFF12345678) == 0xFFFFFFFF12345678

# The event exports sit beside them under their plain names.
for name in ("EventSystemRegisterEvent", "EventSystemRegisterListener", "EventSystemUnregisterListener",
             "EventSystemCallEvent"):
    getattr(lib, name)
print("ok")
