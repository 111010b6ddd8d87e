/*
 * Slides a window of decoded packets over the input and prints a macro at a time from its front.
 * Bytes go from the reader into a packet buffer, each packet becomes two words and then a record
 * from the target's decoder, and the target's combiner may merge the front records before
 * printing. The packets that macro covered are then dropped and the window is refilled. All of it
 * works on one global state, so input, output and target have to be set before a run.
 */
#include "fast/debug/DlDisasm.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Fast {

namespace {

constexpr size_t kPacketBufferSize = kDlDisasmWindow * kDlDisasmPacketSize;

// Declared ahead because the state's default reader and writer point to them.
size_t ReadBuffer(void* dest, size_t size);
size_t WriteBuffer(const void* src, size_t size);

// The disassembler's one state; nothing in it is allocated.
struct DisasmState {
    // Borrowed: the target and its tables must stay alive for as long as runs use them.
    const DlDisasmTarget* target = nullptr;
    int byteOrder = 0;
    int wordSize = 4;
    bool options[kDlDisasmOptionCount] = {true, true, false, false, false};

    const uint8_t* input = nullptr;
    size_t inputLeft = 0;
    size_t (*read)(void*, size_t) = ReadBuffer;
    char* output = nullptr;
    size_t outputLeft = 0;
    size_t (*write)(const void*, size_t) = WriteBuffer;

    // Raw bytes of the look-ahead. The packet at offset 8 * i belongs to the record at first + i,
    // so bytes and records must be dropped together.
    uint8_t packets[kPacketBufferSize] = {};
    size_t packetBytes = 0;
    // The window is `decoded` records from `first` on, with the packets as
    // big-endian words (kept for the raw form). Twice its length, so that
    // dropping a macro moves the start instead of the records.
    uint32_t hi[2 * kDlDisasmWindow] = {};
    uint32_t lo[2 * kDlDisasmWindow] = {};
    DlDisasmMacro window[2 * kDlDisasmWindow] = {};
    // first + decoded stays within the 18 slots: a refill starts with first at 9 or less and adds
    // up to 9 records, making 17 the last slot used.
    int first = 0;
    int decoded = 0;

    // Set when the look-ahead meets an invalid packet. It ends refilling only; records decoded
    // before that packet are still printed.
    bool stop = false;
    int result = kDlDisasmOk;
};

DisasmState g;

// A count of 0 means the end of the input to the refill loop.
size_t ReadBuffer(void* dest, size_t size) {
    const size_t count = std::min(size, g.inputLeft);
    if (count > 0) {
        std::memcpy(dest, g.input, count);
        g.input += count;
        g.inputLeft -= count;
    }
    return count;
}

size_t WriteBuffer(const void* src, size_t size) {
    const size_t count = std::min(size, g.outputLeft);
    if (count > 0) {
        std::memcpy(g.output, src, count);
        g.output += count;
        g.outputLeft -= count;
    }
    return count;
}

// Bytes 12 34 56 78 give 0x12345678 read forwards and 0x78563412 reversed.
uint64_t ReadWord(const uint8_t* bytes, int size, bool reverse) {
    uint64_t word = 0;
    for (int i = 0; i < size; i++) {
        word = (word << 8) | bytes[reverse ? size - 1 - i : i];
    }
    return word;
}

// Drops `count` packets from the front of the window and the packet buffer.
void DropPackets(int count) {
    // The clamp needs at least one decoded record, which the run loop's condition guarantees. The
    // upper bound keeps a macro from dropping more than the window holds.
    count = std::clamp(count, 1, g.decoded);
    g.first += count;
    g.decoded -= count;
    const size_t bytes = static_cast<size_t>(count) * kDlDisasmPacketSize;
    std::memmove(g.packets, g.packets + bytes, g.packetBytes - bytes);
    g.packetBytes -= bytes;
}

} // namespace

void dl_disasm_set_input_buffer(const void* data, size_t size) {
    g.input = static_cast<const uint8_t*>(data);
    // Null data counts as empty input, so a run over it prints nothing.
    g.inputLeft = data ? size : 0;
    g.read = ReadBuffer;
}

void dl_disasm_set_output_buffer(char* text, size_t size) {
    g.output = text;
    g.outputLeft = text ? size : 0;
    g.write = WriteBuffer;
}

void dl_disasm_set_endian(int byteOrder, int wordSize) {
    // Any other word size would leave part of a packet unread.
    if (byteOrder < 0 || byteOrder > 2 || (wordSize != 1 && wordSize != 2 && wordSize != 4 && wordSize != 8)) {
        return;
    }
    g.byteOrder = byteOrder;
    g.wordSize = wordSize;
}

void dl_disasm_enable(int option) {
    if (option >= 0 && option < kDlDisasmOptionCount) {
        g.options[option] = true;
    }
}

bool dl_disasm_option(int option) {
    return option >= 0 && option < kDlDisasmOptionCount && g.options[option];
}

void dl_disasm_set_target(const DlDisasmTarget* target) {
    g.target = target;
}

void dl_disasm_reset() {
    g = DisasmState{};
}

size_t dl_disasm_printf(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (length <= 0) {
        return 0;
    }
    // vsnprintf returns the length the whole text would need. For a 300-character item that is 300
    // while the buffer holds 255, so without the cap the writer would read past the array.
    return g.write(text, std::min(static_cast<size_t>(length), sizeof(text) - 1));
}

size_t dl_disasm_puts(const char* text) {
    return g.write(text, std::strlen(text));
}

void dl_disasm_swap_packet(const uint8_t* packet, uint32_t* hi, uint32_t* lo) {
    const bool reverse = g.byteOrder == 1 || (g.byteOrder == 2 && std::endian::native == std::endian::little);
    uint64_t value = 0;
    for (size_t at = 0; at < kDlDisasmPacketSize; at += g.wordSize) {
        // Words are joined with the first one highest. With little-endian 2-byte words, bytes 34
        // 12 78 56 start the value as 0x12345678, which ends up in hi. An 8-byte word fills the
        // value alone, and shifting a 64-bit value by 64 would be undefined.
        value = (g.wordSize == 8 ? 0 : value << (8 * g.wordSize)) | ReadWord(packet + at, g.wordSize, reverse);
    }
    *hi = static_cast<uint32_t>(value >> 32);
    *lo = static_cast<uint32_t>(value);
}

void dl_disasm_read_packets() {
    if (g.stop || g.decoded >= kDlDisasmWindow || g.target == nullptr) {
        return;
    }
    // A reader may return less than asked, so reading goes on until the buffer is full or the
    // reader returns 0.
    while (g.packetBytes < kPacketBufferSize) {
        const size_t count = g.read(g.packets + g.packetBytes, kPacketBufferSize - g.packetBytes);
        if (count == 0) {
            break;
        }
        g.packetBytes += count;
    }
    // Moves the live records back to the start once fewer than nine slots would remain after
    // first. Words and records move together, as the raw form needs the words of the same slot.
    if (g.first > kDlDisasmWindow) {
        std::memmove(g.window, g.window + g.first, sizeof(DlDisasmMacro) * g.decoded);
        std::memmove(g.hi, g.hi + g.first, sizeof(uint32_t) * g.decoded);
        std::memmove(g.lo, g.lo + g.first, sizeof(uint32_t) * g.decoded);
        g.first = 0;
    }
    // A partial packet at the end of the input is never decoded.
    while (g.decoded < kDlDisasmWindow && (g.decoded + 1) * kDlDisasmPacketSize <= g.packetBytes) {
        const int slot = g.first + g.decoded;
        dl_disasm_swap_packet(g.packets + g.decoded * kDlDisasmPacketSize, &g.hi[slot], &g.lo[slot]);
        const int result = g.target->decode(g.hi[slot], g.lo[slot], &g.window[slot]);
        if (result != kDlDisasmOk && g.options[kDlDisasmStopOnInvalid]) {
            // The failed record is left out of the decoded count, so it is never printed or shown
            // to the combiner.
            g.stop = true;
            g.result = result;
            return;
        }
        g.decoded++;
    }
}

// A type code outside the printer table prints nothing; one inside it is called unchecked, so each
// code a macro uses needs a printer.
void dl_disasm_print_arg(const DlDisasmMacro& macro, int index) {
    const DlDisasmArg& arg = macro.args[index];
    if (arg.type >= 0 && arg.type < kDlDisasmArgTypes) {
        g.target->argPrinters[arg.type](arg.value);
    }
}

// The id indexes the macro table unchecked here; a run corrects it beforehand, other callers must
// pass a valid one. The number of arguments comes from the table entry and not from the record.
int dl_disasm_print_macro(const DlDisasmMacro& macro) {
    const DlDisasmMacroDef& def = g.target->macros[macro.id];
    if (def.name == nullptr) {
        dl_disasm_puts("(Gfx){");
    } else {
        if (def.prefix) {
            dl_disasm_puts(def.prefix);
        }
        dl_disasm_puts("gs");
        dl_disasm_puts(def.name);
        dl_disasm_puts("(");
    }
    for (int i = 0; i < def.argCount; i++) {
        if (i > 0) {
            dl_disasm_puts(", ");
        }
        dl_disasm_print_arg(macro, i);
    }
    dl_disasm_puts(def.name == nullptr ? "}" : ")");
    return kDlDisasmOk;
}

// Clears the window but keeps options, target and buffer positions. A second run therefore writes
// after the first one's text, and needs its input set again because the reader has already moved
// past the look-ahead.
int dl_disasm_execute() {
    g.packetBytes = 0;
    g.first = 0;
    g.decoded = 0;
    g.stop = false;
    g.result = kDlDisasmOk;
    if (g.target == nullptr) {
        return kDlDisasmInvalid;
    }
    const DlDisasmTarget& target = *g.target;
    dl_disasm_read_packets();
    while (g.decoded > 0) {
        // The result can be ignored: either way the front record holds what is to be printed.
        target.combine(g.window + g.first, g.decoded);
        DlDisasmMacro& first = g.window[g.first];
        if (first.id < 0 || first.id >= target.macroCount) {
            first.id = 0;
        }
        // The kept words allow the front packet to be decoded again as raw. This comes before the
        // drop below, which goes by the id that the raw decoder leaves in the record.
        if (target.macros[first.id].extended && !g.options[kDlDisasmExtended]) {
            target.macros[0].decode(g.hi[g.first], g.lo[g.first], &first);
        }
        const int printed = dl_disasm_print_macro(first);
        if (printed != kDlDisasmOk) {
            g.result = printed;
            break;
        }
        // Tested after printing, so the macro that ends the list is part of the text.
        if (g.options[kDlDisasmStopAtEndOfList] && (first.id == target.endListId || first.id == target.branchListId)) {
            // An invalid packet seen only by the look-ahead lies past the end.
            g.result = kDlDisasmOk;
            break;
        }
        // An entry of no packets would never move the run on.
        DropPackets(target.macros[first.id].packetCount);
        // Refilling after each drop gives the combiner its full view again: dropping 2 of 9
        // records leaves 7, and two more packets are decoded if the input has them.
        dl_disasm_read_packets();
    }
    return g.result;
}

} // namespace Fast
