#pragma once

#include <cstddef>
#include <cstdint>

// The display-list disassembler: turns 8-byte display-list packets into the
// text of the SDK's static display-list macros (gsDPSetTile(...)). One
// process-wide state, set up with the calls below and then run once over the
// whole input; not re-entrant, frame thread only.
//
// The engine knows nothing of a microcode: a target (the F3DEX2 one is
// dl_disasm_target_f3dex2) supplies the macro table, the decoder of one
// packet, the combiner of several packets into one macro and the printer of
// each argument type.
namespace Fast {

constexpr int kDlDisasmMaxArgs = 18;
constexpr int kDlDisasmArgTypes = 96;
// The look-ahead in packets: the longest multi-packet macro of a target.
constexpr int kDlDisasmWindow = 9;
constexpr size_t kDlDisasmPacketSize = 8;

// Result of a decoder, a combiner and a run: 0 for success; a run stopped in
// front of an invalid packet returns kDlDisasmInvalid.
constexpr int kDlDisasmOk = 0;
constexpr int kDlDisasmInvalid = -1;

// The options of dl_disasm_enable.
enum DlDisasmOption : int {
    kDlDisasmStopOnInvalid = 0,   // on at start: stop in front of a packet no macro decodes
    kDlDisasmStopAtEndOfList = 1, // on at start: stop after gsSPEndDisplayList or gsSPBranchList
    kDlDisasmDecimalColors = 2,   // colour components in decimal instead of hex
    kDlDisasmQMacros = 3,         // fixed-point values as qu08(...), qs1616(...) and the like
    kDlDisasmExtended = 4,        // print the macros marked extended instead of their raw form
    kDlDisasmOptionCount = 5,
};

// One argument of a decoded macro: its printer (type code), its name in the
// macro's parameter list and its value (read as signed by signed printers).
struct DlDisasmArg {
    int type;
    const char* name;
    uint32_t value;
};

// One macro recognised in one or more packets.
struct DlDisasmMacro {
    int id; // index in the target's macro table
    DlDisasmArg args[kDlDisasmMaxArgs];
};

// Fills `out` from one packet; returns kDlDisasmOk, or kDlDisasmInvalid for
// a packet that the macro cannot have produced.
using DlDisasmDecodeFn = int (*)(uint32_t hi, uint32_t lo, DlDisasmMacro* out);
// Given the decoded look-ahead window and the number of records in it, may
// replace window[0] by a macro spanning several packets: kDlDisasmOk when it
// did, any other value when window[0] stays as decoded.
using DlDisasmCombineFn = int (*)(DlDisasmMacro* window, int count);
// The combiner of one macro-table entry, given its entry's id: as above.
using DlDisasmMacroCombineFn = int (*)(int id, DlDisasmMacro* window, int count);
// Writes one argument value.
using DlDisasmArgPrinter = void (*)(uint32_t value);

struct DlDisasmArgSpec {
    const char* name;
    int type;
};

// One entry of a target's macro table.
struct DlDisasmMacroDef {
    const char* prefix; // written before "gs", or null
    const char* name;   // null for the raw form, written as (Gfx){hi, lo}
    int command;        // command number matched by the decode scan, -1 for none
    int argCount;
    int packetCount;
    DlDisasmDecodeFn decode;        // single-packet macros
    DlDisasmMacroCombineFn combine; // multi-packet macros
    bool extended;                  // printed only with kDlDisasmExtended
    DlDisasmArgSpec args[kDlDisasmMaxArgs];
};

struct DlDisasmTarget {
    DlDisasmDecodeFn decode;
    DlDisasmCombineFn combine;
    const DlDisasmArgPrinter* argPrinters; // kDlDisasmArgTypes entries, by type code
    const DlDisasmMacroDef* macros;        // entry 0 is the raw form
    int macroCount;
    int endListId;    // after these two macros a run stops when
    int branchListId; // kDlDisasmStopAtEndOfList is on
};

// The input is `size` bytes of packets at `data`, read by the buffer reader.
// The buffer must outlive the runs that read it.
void dl_disasm_set_input_buffer(const void* data, size_t size);
// The output is `size` bytes at `text`, written by the buffer writer: text
// beyond the size is dropped, and no terminating zero is written, so a caller
// that wants a C string hands in a zero-filled buffer one byte longer than
// `size`.
void dl_disasm_set_output_buffer(char* text, size_t size);
// How the input's words are stored: byte order 0 big-endian, 1 little-endian,
// 2 the host's, in words of 1, 2, 4 or 8 bytes. Other values leave the
// setting as it was.
void dl_disasm_set_endian(int byteOrder, int wordSize);
// Switches an option on (DlDisasmOption); numbers outside 0 to 4 are
// ignored. Nothing switches an option off again.
void dl_disasm_enable(int option);
// The microcode whose macros are recognised; a run without one returns
// kDlDisasmInvalid and writes nothing.
void dl_disasm_set_target(const DlDisasmTarget* target);
// Disassembles the whole input, macros written back to back with nothing
// between them. Returns 0 when the input was consumed or the run stopped at
// the end of a list, kDlDisasmInvalid when it stopped in front of an invalid
// packet, else the non-zero result of a macro printer.
int dl_disasm_execute();

// Output for the printers: one formatted item of at most 255 characters, or
// a whole text. Both return the number of bytes the output took.
size_t dl_disasm_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
size_t dl_disasm_puts(const char* text);

// Whether an option is on, for targets whose decoding depends on one.
bool dl_disasm_option(int option);
// Puts the whole state back as at start (no target, big-endian 4-byte words,
// options 0 and 1 on, no input, no output). For tests, which would otherwise
// see the options an earlier test switched on.
void dl_disasm_reset();

// The steps of a run, for the targets and the tests.
void dl_disasm_read_packets();
// Converts one packet of the input to its two big-endian words.
void dl_disasm_swap_packet(const uint8_t* packet, uint32_t* hi, uint32_t* lo);
int dl_disasm_print_macro(const DlDisasmMacro& macro);
void dl_disasm_print_arg(const DlDisasmMacro& macro, int index);

} // namespace Fast
