// Real crashes in a child process (tests/vorn/debug/CrashChild.cpp), read back the
// way a user or a developer would: the log file, the minidump through LLVM's
// obj2yaml, and the trace's frames through binutils' addr2line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Command.h"
#include "support/Files.h"
#include "support/PrivateXvfb.h"
#include "support/ProcessThreads.h"
#include "support/TempFolder.h"
#include "CrashChildSetup.h"

namespace {

namespace fs = std::filesystem;

// StartChild sets the folder and its owner, and ReadBack sets the rest once the child has ended,
// so the texts and the signal mean nothing before that. Copies share one TempFolder, so a returned
// run can still open files under folder.
struct CrashRun {
    fs::path folder;
    // The child's working folder goes once the last copy of its run is gone.
    std::shared_ptr<TempFolder> cleanup;
    // Zero means the child exited by itself, including the exit with 121 after a failed exec, so
    // comparing it with an expected signal catches both.
    int signal = 0;
    std::string log;
    std::string stderrText;
    std::vector<std::string> report; // the critical entry, line by line
};

// Splits at line feeds and drops one carriage return before each, because the log mixes both
// endings: lines inside a report end in \n, a whole entry in \r\n. Empty lines in the middle are
// kept, a final line feed adds no extra line, and empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// What a test may change about the child's surroundings. The default watchdog of 60 seconds is
// shorter than RunChild's limit of three minutes, so a hanging report should be ended inside the
// child before the parent has to kill it.
struct ChildOptions {
    const char* watchdogSeconds = "60";
    bool messageBox = false;
    std::string program = QNZ_CRASH_CHILD;
    // where standard error goes instead of stderr.txt, when set
    int stderrFd = -1;
};

// Starts the program in a fresh folder and returns without waiting. The caller has to reap the
// returned pid with waitpid and hand the status to ReadBack; run must stay alive until then, as it
// owns the child's working folder.
pid_t StartChild(CrashRun& run, const std::string& mode, const std::vector<std::string>& options,
                 const ChildOptions& how) {
    run.cleanup = std::make_shared<TempFolder>("qnz-crash");
    run.folder = run.cleanup->Path();
    std::vector<std::string> args = {how.program, mode};
    args.insert(args.end(), options.begin(), options.end());

    const pid_t child = fork();
    if (child == 0) {
        EnterCrashRunFolder(run.folder.c_str());
        // Done after EnterCrashRunFolder so that the caller's descriptor wins over stderr.txt. The
        // copy made by dup2 does not inherit close-on-exec, so the write end of an O_CLOEXEC pipe
        // survives execv as standard error alone.
        if (how.stderrFd >= 0) {
            dup2(how.stderrFd, STDERR_FILENO);
        }
        // The variable is set or removed explicitly in both branches, so the environment the tests
        // were started from cannot decide whether a box opens.
        if (how.messageBox) {
            unsetenv("QNZ_NO_MESSAGE_BOX");
        } else {
            setenv("QNZ_NO_MESSAGE_BOX", "1", 1);
        }
        setenv("QNZ_CRASH_WATCHDOG", how.watchdogSeconds, 1);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        // execv finds the end of the arguments by this null pointer. The other pointers lead into
        // args, which must not change between here and the call.
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached just when execv fails. _exit skips the exit handlers and the buffered output
        // that the fork copied from the test program, which exit would run and flush a second
        // time.
        _exit(121);
    }
    return child;
}

// Turns the wait status and the files left behind into the fields the tests read. Call it after
// waitpid has stored a final status, since the child may still be writing before that. A missing
// critical entry leaves report empty, which tests check before indexing.
void ReadBack(CrashRun& run, int status) {
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // A run can end with "logs" being a plain file, as the blocked dump test expects. The log is
    // then read from "logs-moved", which is preferred whenever it exists.
    const fs::path logFolder = fs::exists(run.folder / "logs-moved") ? run.folder / "logs-moved" : run.folder / "logs";
    run.log = ReadFileBytes(logFolder / "t.log");
    run.stderrText = ReadFileBytes(run.folder / "stderr.txt");
    run.report.clear();
    // The report runs from the first critical marker to the end of the log, without the marker
    // itself, so report[0] is the "Exception: " line.
    const size_t start = run.log.find("[critical] ");
    if (start != std::string::npos) {
        run.report = SplitLines(run.log.substr(start + std::strlen("[critical] ")));
        // Trailing empty lines go, so that report.back() is the last line with text; several tests
        // compare it with the engine's line or a frame.
        while (!run.report.empty() && run.report.back().empty()) {
            run.report.pop_back();
        }
    }
}

// Runs one child to its end and reads it back. It polls instead of blocking in waitpid, so a stuck
// child becomes a test failure with a description and does not hang the whole test run.
CrashRun RunChild(const std::string& mode, const std::vector<std::string>& options = {},
                  const char* watchdogSeconds = "60") {
    CrashRun run;
    ChildOptions how;
    how.watchdogSeconds = watchdogSeconds;
    const pid_t child = StartChild(run, mode, options, how);
    int status = 0;
    // Generous for a crash report written on a loaded machine (seconds when
    // it is idle); a child still alive after it is described, then ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    pid_t ended = 0;
    // With WNOHANG, waitpid gives 0 while the child runs, its pid once it has ended and -1 on an
    // error. Anything but 0 leaves the loop, so ended == 0 below means the deadline passed.
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended == 0) {
        // The threads are described before the kill, while they still exist. After it the blocking
        // waitpid reaps the child, and run.signal becomes SIGKILL, so a test's own signal check
        // fails as well.
        ADD_FAILURE() << "the child did not end within three minutes:\n"
                      << DescribeProcessThreads(child) << "stderr:\n"
                      << ReadFileBytes(run.folder / "stderr.txt");
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ReadBack(run, status);
    return run;
}

// One parsed line of the traceback. pc is the absolute address and rva the offset from the
// module's base; rva is filled in only when hasModule is true.
struct Frame {
    std::string symbol; // name without its displacement, or "<no symbol>"
    std::string module;
    uint64_t pc = 0;
    uint64_t rva = 0;
    bool hasModule = false;
};

// Takes one trace line apart: group 1 is the symbol with its extras, 2 the address, 3 and 4 the
// base and rva, 5 the module. A line of another shape is recorded as a failure and gives an empty
// frame with pc 0, so the caller can go on.
Frame ParseFrame(const std::string& line) {
    static const std::regex shape(
        R"(^    (.+?) \[0x([0-9A-F]{16})(?: base 0x([0-9A-F]{16}) rva 0x([0-9A-F]+))?\] in (.+)$)");
    std::smatch m;
    Frame frame;
    if (!std::regex_match(line, m, shape)) {
        ADD_FAILURE() << "not a frame line: " << line;
        return frame;
    }
    std::string symbol = m[1];
    // With line information the symbol reads like "Foo+0x1C in a.cpp Line: 5". Cutting at " in "
    // leaves "Foo+0x1C", and the next step leaves "Foo". Both marks are required, so a name that
    // merely contains " in " stays whole. The source goes first, so that a "+0x" in its path is
    // not taken for the displacement.
    if (const size_t in = symbol.find(" in "); in != std::string::npos && symbol.find(" Line: ") != std::string::npos) {
        symbol.resize(in);
    }
    if (const size_t plus = symbol.rfind("+0x"); plus != std::string::npos) {
        symbol.resize(plus);
    }
    frame.symbol = symbol;
    frame.pc = std::stoull(m[2], nullptr, 16);
    // The base and the rva sit in one optional group, so if the base matched, the rva did too and
    // can be converted.
    frame.hasModule = m[3].matched;
    if (frame.hasModule) {
        frame.rva = std::stoull(m[4], nullptr, 16);
    }
    frame.module = m[5];
    return frame;
}

// Finds a register's line by its exact name; the colon keeps "R1" from matching "R10:". It returns
// 0 when there is no such line, the same as for a register holding zero, so check that the line is
// present where the difference matters.
uint64_t RegisterValue(const std::vector<std::string>& report, const std::string& name) {
    for (const auto& line : report) {
        if (line.rfind("    " + name + ":", 0) == 0) {
            return std::stoull(line.substr(line.find("0x") + 2), nullptr, 16);
        }
    }
    return 0;
}

// A little-endian 64-bit value out of obj2yaml's hex dump of a context.
uint64_t ContextField(const std::string& hex, size_t offset) {
    uint64_t value = 0;
    // Goes from the highest byte down, because the last byte stored is the most significant. Each
    // byte is two hex digits, hence the factor 2: for "1000000000000000" at offset 0 the first
    // seven steps give 0 and the last gives 0x10. substr throws when the offset lies past the
    // text, so the caller checks the length first.
    for (int i = 7; i >= 0; i--) {
        value = (value << 8) | std::stoull(hex.substr((offset + static_cast<size_t>(i)) * 2, 2), nullptr, 16);
    }
    return value;
}

// One way to crash and what each output must say about it. A null invalidLine means that the
// report must have no "Invalid" line at that place. fillsReport changes how the end of the report
// is checked.
struct CrashCase {
    const char* mode;
    int signal;
    const char* code;     // as the report prints it
    const char* dumpCode; // as obj2yaml prints it
    const char* invalidLine;
    const char* function; // the faulting function, among the first frames
    bool fillsReport;     // so many frames that the text reaches its bound
    const char* announce; // the signal and the code's name on stderr
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CrashCase. Without it, failures would show the parameter as raw bytes.
void PrintTo(const CrashCase& c, std::ostream* out) {
    *out << c.mode;
}

// The mode is the child's first argument and also becomes the test's name. The signal alone does
// not tell the kinds apart: stack overflows end by SIGSEGV like bad accesses, and an uncaught
// exception by SIGABRT like abort. The exception code makes the difference.
const CrashCase kCases[] = {
    {"write-bad-address", SIGSEGV, "0xc0000005", "0xC0000005", "Invalid write to 0x0000000000000010",
     "CrashWriteBadAddress", false, "SIGSEGV (EXCEPTION_ACCESS_VIOLATION)"},
    {"thread-write-bad-address", SIGSEGV, "0xc0000005", "0xC0000005", "Invalid write to 0x0000000000000010",
     "CrashWriteBadAddress", false, "SIGSEGV (EXCEPTION_ACCESS_VIOLATION)"},
    {"call-null", SIGSEGV, "0xc0000005", "0xC0000005", "Invalid execute at 0x0000000000000000", "CrashCallNull", false,
     "SIGSEGV (EXCEPTION_ACCESS_VIOLATION)"},
    {"divide-by-zero", SIGFPE, "0xc0000094", "0xC0000094", nullptr, "CrashDivideByZero", false,
     "SIGFPE (EXCEPTION_INT_DIVIDE_BY_ZERO)"},
    {"abort", SIGABRT, "0x40000015", "0x40000015", nullptr, "CrashAbort", false, "SIGABRT (STATUS_FATAL_APP_EXIT)"},
    {"uncaught-exception", SIGABRT, "0xe06d7363", "0xE06D7363", nullptr, "CrashThrow", false,
     "SIGABRT (EXCEPTION_CPP)"},
    {"stack-overflow", SIGSEGV, "0xc00000fd", "0xC00000FD", nullptr, "CrashRecurse", true,
     "SIGSEGV (EXCEPTION_STACK_OVERFLOW)"},
    {"resource-worker-stack-overflow", SIGSEGV, "0xc00000fd", "0xC00000FD", nullptr, "CrashRecurse", true,
     "SIGSEGV (EXCEPTION_STACK_OVERFLOW)"},
    {"engine-thread-stack-overflow", SIGSEGV, "0xc00000fd", "0xC00000FD", nullptr, "CrashRecurse", true,
     "SIGSEGV (EXCEPTION_STACK_OVERFLOW)"},
    {"illegal-instruction", SIGILL, "0xc000001d", "0xC000001D", nullptr, "CrashIllegalInstruction", false,
     "SIGILL (EXCEPTION_ILLEGAL_INSTRUCTION)"},
    {"bad-system-call", SIGSYS, "0xc000001c", "0xC000001C", nullptr, "CrashBadSystemCall", false,
     "SIGSYS (STATUS_INVALID_SYSTEM_SERVICE)"},
};

class CrashProcess : public testing::TestWithParam<CrashCase> {};

// Walks the report with the cursor at, which each check moves forward, so the lines must come in
// exactly this order. The frames collected on the way are then checked against addr2line, and the
// registers against the context stored in the dump.
TEST_P(CrashProcess, ReportsTheCrashInTheLogTheDumpAndTheBox) {
    const CrashCase& c = GetParam();
    const CrashRun run = RunChild(c.mode, {"--callback"});
    EXPECT_EQ(run.signal, c.signal) << "the process ends by its own signal\n" << run.stderrText;
    ASSERT_FALSE(run.report.empty()) << "no critical entry in the log:\n" << run.log << "\nstderr:\n" << run.stderrText;
    const auto& r = run.report;

    // the report's lines, in order
    size_t at = 0;
    EXPECT_EQ(r[at++], std::string("Exception: ") + c.code);
    if (c.invalidLine != nullptr) {
        EXPECT_EQ(r[at++], c.invalidLine);
    } else {
        EXPECT_EQ(r[at].rfind("Invalid", 0), std::string::npos) << "only access violations name the access";
    }
    EXPECT_EQ(r[at++], "Minidump: ./logs/t-crash.dmp");
    ASSERT_EQ(r[at++], "Registers:");
    static const std::regex registerLine(R"(^    (R[A-Z0-9]{1,2}): +0x[0-9A-F]{16}$)");
    const char* names[] = {"RAX", "RCX", "RDX", "RBX", "RSP", "RBP", "RSI", "RDI", "R8",
                           "R9",  "R10", "R11", "R12", "R13", "R14", "R15", "RIP"};
    for (const char* name : names) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r[at], m, registerLine)) << r[at];
        EXPECT_EQ(m[1], name);
        // Column 9 follows from the padding: four spaces, "RAX:" and one space make 9, and so do
        // four spaces, "R8:" and two spaces.
        EXPECT_EQ(r[at].find("0x"), 9u) << "values line up: " << r[at];
        at++;
    }
    // EFLAGS has 8 digits where the other registers have 16, so it stands outside the loop and its
    // pattern.
    EXPECT_TRUE(std::regex_match(r[at++], std::regex(R"(^    EFLAGS: 0x[0-9A-F]{8}$)")));
    ASSERT_EQ(r[at++], "Traceback:");
    std::vector<Frame> frames;
    // a report cut at its bound ends inside a frame line
    const size_t traceEnd = c.fillsReport ? r.size() - 1 : r.size();
    // The indent of four spaces marks a frame line. The engine's line has none, so the loop stops
    // there with at pointing to it.
    for (; at < traceEnd && r[at].rfind("    ", 0) == 0; at++) {
        frames.push_back(ParseFrame(r[at]));
    }
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].pc, RegisterValue(r, "RIP")) << "the trace starts where the crash happened";
    if (c.fillsReport) {
        // The length runs from just after the marker to the end of the log, less 2 for the \r\n
        // that closes the entry and does not count towards the bound.
        const size_t start = run.log.find("[critical] ") + std::strlen("[critical] ");
        EXPECT_EQ(run.log.size() - 2 - start, 32767u) << "the report is cut at 32767 characters";
    } else {
        ASSERT_EQ(at + 1, r.size()) << "one line after the trace: the engine's";
        EXPECT_EQ(r[at], "Engine state: scene 7, actor 42");
    }

    // the faulting function among the first frames, named as addr2line names it
    bool found = false;
    // The function need not be frame 0: after an abort or a throw, the library's own frames lie
    // above the function that called it. Eight frames leave room for them.
    for (size_t i = 0; i < frames.size() && i < 8 && !found; i++) {
        if (frames[i].symbol.find(c.function) == std::string::npos) {
            continue;
        }
        found = true;
        ASSERT_TRUE(frames[i].hasModule);
        EXPECT_EQ(fs::path(frames[i].module).filename(), "crash_child");
        char address[32];
        // Frame 0 holds the faulting instruction itself, but the later ones hold return addresses,
        // which point behind the call. One byte less falls inside the call: 0x1240 is looked up as
        // 0x123f. Otherwise a call at the very end of a function would be named after whatever
        // follows it.
        std::snprintf(address, sizeof(address), "0x%llx",
                      static_cast<unsigned long long>(i == 0 ? frames[i].rva : frames[i].rva - 1));
        // With -f, addr2line prints the function on one line and its source position on the next;
        // -C demangles the name so that it can equal the one in the report.
        const auto lines =
            SplitLines(CommandOutput(std::string(QNZ_ADDR2LINE) + " -f -C -e '" + frames[i].module + "' " + address));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], frames[i].symbol) << "frame " << i << " at rva " << address;
        EXPECT_NE(lines.size() > 1 ? lines[1].find("CrashChild.cpp:") : std::string::npos, std::string::npos);
    }
    EXPECT_TRUE(found) << c.function << " is not among the first frames:\n" << run.log;

    const size_t announced = run.stderrText.find(std::string("fatal signal ") + c.announce + " at 0x");
    EXPECT_NE(announced, std::string::npos) << "a first line before the report:\n" << run.stderrText;
    EXPECT_LT(announced, run.stderrText.find("Exception: "));
    EXPECT_NE(run.stderrText.find("Crash: t has crashed. Please upload the logs to the support channel in discord."),
              std::string::npos)
        << "with the box switched off its text goes to stderr:\n"
        << run.stderrText;

    // the dump, read by LLVM
    const fs::path dump = run.folder / "logs" / "t-crash.dmp";
    ASSERT_TRUE(fs::exists(dump));
    // Standard error is merged in, so if obj2yaml rejects the dump, its complaint shows up in the
    // message of the next check.
    const std::string yaml = CommandOutput(std::string(QNZ_OBJ2YAML) + " '" + dump.string() + "' 2>&1");
    ASSERT_EQ(yaml.rfind("--- !minidump", 0), 0u) << yaml.substr(0, 400);
    EXPECT_NE(yaml.find("Flags:           0x1070"), std::string::npos);
    EXPECT_NE(yaml.find("Processor Arch:  AMD64"), std::string::npos);
    EXPECT_NE(yaml.find("Platform ID:     Linux"), std::string::npos);
    EXPECT_NE(yaml.find(std::string("Exception Code:  ") + c.dumpCode), std::string::npos) << yaml.substr(0, 2000);
    // The first parameter of an access violation is 1 for a write, and the second is the address,
    // matching "Invalid write to 0x0000000000000010". The line feed in each pattern keeps 0x1 from
    // matching the start of 0x10.
    if (c.invalidLine != nullptr && std::string(c.mode) == "write-bad-address") {
        EXPECT_NE(yaml.find("Parameter 0:     0x1\n"), std::string::npos);
        EXPECT_NE(yaml.find("Parameter 1:     0x10\n"), std::string::npos);
    }
    std::smatch m;
    // regex_search stops at the first thread in the list, so the register checks below also
    // require the crashing thread to come first.
    ASSERT_TRUE(std::regex_search(yaml, m, std::regex(R"(- Thread Id: +0x[0-9A-F]+\n +Context: +([0-9A-F]+))")))
        << "the thread list holds the crashing thread with its context";
    const std::string context = m[1];
    // The x64 CONTEXT structure is 1232 bytes long, printed as two digits each. The exact size
    // also keeps the two reads below inside the text; Rip lies at offset 0xF8 and Rsp at 0x98.
    ASSERT_EQ(context.size(), 1232u * 2);
    EXPECT_EQ(ContextField(context, 0xF8), RegisterValue(r, "RIP"));
    EXPECT_EQ(ContextField(context, 0x98), RegisterValue(r, "RSP"));
    EXPECT_TRUE(std::regex_search(
        yaml, std::regex(R"(Stack:\n +Start of Memory Range: 0x[0-9A-F]+\n +Content: +[0-9A-F]{64})")))
        << "the thread's stack memory is in the dump";
    // the log's worker threads stop for their registers and go on to write the report
    static const std::regex threadWithContext(R"(- Thread Id: +0x[0-9A-F]+\n +Context: +[0-9A-F]{2464}\n)");
    const auto threadsWithContext = static_cast<size_t>(
        std::distance(std::sregex_iterator(yaml.begin(), yaml.end(), threadWithContext), std::sregex_iterator()));
    // The pattern's 2464 digits are one full context of 1232 bytes. The crashing thread is counted
    // too, so 2 means at least one other thread.
    EXPECT_GE(threadsWithContext, 2u) << "the other threads are in the thread list with their registers";
    EXPECT_TRUE(std::regex_search(yaml, std::regex(R"(Module Name: +'[^']*/crash_child')")));
    EXPECT_TRUE(std::regex_search(yaml, std::regex(R"(Module Name: +'[^']*/libquenzel\.so')")));
}

INSTANTIATE_TEST_SUITE_P(Kinds, CrashProcess, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CrashCase>& info) {
                             // GoogleTest accepts just letters, digits and underscores in these
                             // names, so "call-null" becomes "call_null". Modes must stay
                             // distinct, since two tests of one name are refused.
                             std::string name = info.param.mode;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(CrashProcessReport, WithoutCallbackEndsWithTheTrace) {
    const CrashRun run = RunChild("write-bad-address");
    ASSERT_FALSE(run.report.empty()) << run.stderrText;
    // The indent shows that the last line is a frame, with nothing from the engine after it.
    EXPECT_EQ(run.report.back().rfind("    ", 0), 0u) << "last line: " << run.report.back();
    EXPECT_EQ(run.log.find("Engine state"), std::string::npos);
}

// A crash after the connection to the X server broke (inside a library that
// went on with it, as SDL and Mesa do) says so in its report; one with the
// connection whole does not.
TEST(CrashProcessReport, ACrashAfterTheDisplayConnectionBrokeSaysSo) {
    PrivateXServer server("640x480x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    const std::string line = "The connection to the X server had ended before this crash";
    const CrashRun lost = RunChild("write-bad-address", {"--display-lost=" + server.DisplayName()});
    ASSERT_FALSE(lost.report.empty()) << lost.stderrText;
    EXPECT_NE(std::find(lost.report.begin(), lost.report.end(), line), lost.report.end()) << lost.log;
    // The same crash without the option serves as the control: a report that carried the line
    // every time would pass the first half.
    const CrashRun whole = RunChild("write-bad-address");
    ASSERT_FALSE(whole.report.empty()) << whole.stderrText;
    EXPECT_EQ(std::find(whole.report.begin(), whole.report.end(), line), whole.report.end()) << whole.log;
}

TEST(CrashProcessReport, AFailedDumpIsNamedAndTheReportGoesOn) {
    const CrashRun run = RunChild("write-bad-address", {"--block-dumps", "--callback"});
    EXPECT_EQ(run.signal, SIGSEGV);
    ASSERT_GE(run.report.size(), 4u) << run.log << run.stderrText;
    EXPECT_EQ(run.report[1], "Invalid write to 0x0000000000000010");
    // The system's text for ENOTDIR: "logs" is a plain file here, so no path below it can be
    // opened.
    EXPECT_EQ(run.report[2], "Minidump: <failed to write> ./logs/t-crash.dmp: Not a directory");
    EXPECT_EQ(run.report[3], "Registers:");
    EXPECT_NE(run.log.find("Traceback:"), std::string::npos);
    EXPECT_EQ(run.report.back(), "Engine state: scene 7, actor 42");
    EXPECT_TRUE(fs::is_regular_file(run.folder / "logs")) << "\"logs\" stays the file that blocked the dump";
}

// A FIFO nobody reads at the dump's name: the dump is refused at once and
// named, where waiting for a reader held the report until its watchdog.
TEST(CrashProcessReport, AFifoAtTheDumpsNameIsNamedWithoutWaiting) {
    // The watchdog gets 600 seconds, more than RunChild's three minutes. A report stuck on the
    // FIFO would thus fail as a child that did not end, and could not pass by being cut short.
    const CrashRun run = RunChild("write-bad-address", {"--fifo-dump"}, "600");
    EXPECT_EQ(run.signal, SIGSEGV);
    ASSERT_GE(run.report.size(), 4u) << run.log << run.stderrText;
    EXPECT_EQ(run.report[2], "Minidump: <failed to write> ./logs/t-crash.dmp: not a regular file");
    EXPECT_EQ(run.report[3], "Registers:");
    EXPECT_EQ(run.stderrText.find("watchdog"), std::string::npos) << run.stderrText;
}

// The dump is written beside its name and renamed onto it: a link planted
// there is replaced, and the file it led to, outside the folder, keeps its
// bytes.
TEST(CrashProcessReport, ALinkAtTheDumpsNameIsReplacedAndItsTargetLeftAlone) {
    TempFolder outside("qnz-outside");
    const std::string victim = outside / "notes.txt";
    WriteFileBytes(victim, "my precious notes\n");
    const CrashRun run = RunChild("write-bad-address", {"--dump-link=" + victim});
    EXPECT_EQ(run.signal, SIGSEGV);
    ASSERT_GE(run.report.size(), 3u) << run.log << run.stderrText;
    EXPECT_EQ(run.report[2], "Minidump: ./logs/t-crash.dmp");
    EXPECT_TRUE(ReadFileBytes(victim) == "my precious notes\n") << "the file the link led to was written";
    // is_symlink looks at the name itself without following it, so together with the signature
    // below it shows that the dump took the link's place.
    EXPECT_FALSE(fs::is_symlink(run.folder / "logs" / "t-crash.dmp"));
    EXPECT_EQ(ReadFileBytes(run.folder / "logs" / "t-crash.dmp").substr(0, 4), "MDMP");
}

// The crash message asks for the logs: a second crash keeps the first
// crash's dump under a numbered name and says where.
TEST(CrashProcessReport, AnEarlierCrashsDumpIsKeptUnderANumberedName) {
    const CrashRun run = RunChild("write-bad-address", {"--earlier-dump"});
    EXPECT_EQ(run.signal, SIGSEGV);
    ASSERT_GE(run.report.size(), 5u) << run.log << run.stderrText;
    EXPECT_EQ(run.report[2], "Minidump: ./logs/t-crash.dmp");
    EXPECT_EQ(run.report[3], "Earlier minidump kept as ./logs/t-crash.1.dmp");
    EXPECT_EQ(run.report[4], "Registers:");
    // The whole content is compared, so the earlier dump must have been kept byte for byte; the
    // plain name must hold the new one.
    EXPECT_EQ(ReadFileBytes(run.folder / "logs" / "t-crash.1.dmp"), "the earlier crash's dump");
    EXPECT_EQ(ReadFileBytes(run.folder / "logs" / "t-crash.dmp").substr(0, 4), "MDMP");
}

TEST(CrashProcessReport, TheActiveEngineNamesTheDumpAndTheBoxWhileTheSharedLogTakesTheReport) {
    const CrashRun run = RunChild("divide-by-zero", {"--second-engine"});
    EXPECT_EQ(run.signal, SIGFPE);
    ASSERT_GE(run.report.size(), 2u) << run.log << run.stderrText;
    // report is read from t.log, so finding u's dump named in it shows both halves: the report
    // went to the shared log while the names came from the other engine.
    EXPECT_EQ(run.report[1], "Minidump: ./logs/u-crash.dmp");
    EXPECT_TRUE(fs::exists(run.folder / "logs" / "u-crash.dmp"));
    EXPECT_NE(run.stderrText.find("Crash: u has crashed."), std::string::npos) << run.stderrText;
}

TEST(CrashProcessReport, TheContextsStartUpStepInstallsTheHandlerTheSharedContextUses) {
    const CrashRun run = RunChild("write-bad-address", {"--context-step", "--second-engine", "--callback"});
    EXPECT_EQ(run.signal, SIGSEGV);
    ASSERT_GE(run.report.size(), 3u) << run.log << run.stderrText;
    EXPECT_NE(std::find(run.report.begin(), run.report.end(), "Minidump: ./logs/u-crash.dmp"), run.report.end())
        << run.log;
    EXPECT_EQ(run.report.back(), "Engine state: scene 7, actor 42") << "the callback reached the shared handler";
    EXPECT_NE(run.stderrText.find("Crash: u has crashed."), std::string::npos) << run.stderrText;
}

TEST(CrashProcessReport, WithoutAHandlerTheCrashIsStillNamedAndEndsTheProcess) {
    const CrashRun run = RunChild("write-bad-address", {"--drop-handler"});
    EXPECT_EQ(run.signal, SIGSEGV);
    // Both lines are matched as one string, so nothing may come between them. With no critical
    // entry in the log, report stays empty and standard error is what there is to check.
    EXPECT_NE(run.stderrText.find("Exception: 0xc0000005\nno crash handler to report it\n"), std::string::npos)
        << run.stderrText;
    EXPECT_EQ(run.log.find("[critical]"), std::string::npos);
}

// Before the first runtime context is made and after the last has ended, a
// program that gave the process a report of its own gets it: its lines through
// the program's writer, the dump under the process's name.
TEST(CrashProcessReport, WithNoRuntimeContextTheProcessReportsTheCrashItself) {
    const std::vector<std::string> cases[] = {
        {"--process-report", "--no-context"},
        {"--process-report", "--context-step", "--end-context"},
    };
    for (const auto& options : cases) {
        // The last option differs between the two cases, so it is enough to name the one that
        // failed.
        SCOPED_TRACE(options.back());
        const CrashRun run = RunChild("write-bad-address", options);
        EXPECT_EQ(run.signal, SIGSEGV) << run.stderrText;
        EXPECT_EQ(run.stderrText.find("no crash handler"), std::string::npos) << run.stderrText;
        // This report goes to the program's own file and not to t.log, so its lines are read from
        // there and run.report is left aside.
        const std::vector<std::string> lines = SplitLines(ReadFileBytes(run.folder / "p-host.log"));
        ASSERT_GE(lines.size(), 5u) << run.stderrText;
        EXPECT_EQ(lines[0], "ERROR: fatal signal SIGSEGV; the crash report follows");
        EXPECT_EQ(lines[1], "Exception: 0xc0000005");
        EXPECT_EQ(lines[2], "Invalid write to 0x0000000000000010");
        EXPECT_EQ(lines[3], "Minidump: ./logs/p-crash.dmp");
        EXPECT_EQ(lines[4], "Registers:");
        const auto trace = std::find(lines.begin(), lines.end(), "Traceback:");
        ASSERT_NE(trace, lines.end());
        EXPECT_TRUE(std::any_of(trace, lines.end(), [](const std::string& line) {
            return line.find("CrashWriteBadAddress") != std::string::npos;
        })) << "the faulting function is in the trace";
        EXPECT_EQ(ReadFileBytes(run.folder / "logs" / "p-crash.dmp").substr(0, 4), "MDMP");
        EXPECT_NE(run.stderrText.find("Crash: p has crashed."), std::string::npos) << run.stderrText;
    }
}

// A program folder named with a terminal escape and a line break: the trace
// names the module by that path, escaped on the terminal (a pipe here) and in
// the log alike, so it neither drives the terminal nor forges a line.
TEST(CrashProcessReport, ControlBytesInAModulesPathAreEscapedOnEveryRoad) {
    TempFolder programs("qnz-ctl");
    // The first sequence would set a terminal's title, the second would switch its text to red,
    // and the line feed would let the rest of the path start a line of its own.
    const std::string folderName = "ctl\x1B]0;TITLE\a\x1B[31mred\nline";
    const fs::path folder = fs::path(programs.Path()) / folderName;
    fs::create_directories(folder);
    fs::copy_file(QNZ_CRASH_CHILD, folder / "crash_child");
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    CrashRun run;
    ChildOptions how;
    how.program = (folder / "crash_child").string();
    how.stderrFd = pipeEnds[1];
    const pid_t child = StartChild(run, "write-bad-address", {}, how);
    // The parent must give up its write end. While it is open, read would never see the end of the
    // pipe, even after the child has gone.
    close(pipeEnds[1]);
    std::string terminal;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    // The pipe is drained while the child runs, because a full pipe would block the child in the
    // middle of its report. poll waits at most 200 ms, so the deadline is checked even when
    // nothing arrives; a read of 0 is the end of the output and -1 an error.
    for (char buffer[4096]; std::chrono::steady_clock::now() < deadline;) {
        pollfd ready{pipeEnds[0], POLLIN, 0};
        if (poll(&ready, 1, 200) == 0) {
            continue;
        }
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        terminal.append(buffer, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ReadBack(run, status);
    EXPECT_EQ(run.signal, SIGSEGV);

    // The expected text holds real backslashes: the escape byte is written as \x1B, the bell as
    // \x07 and the line feed as \n, each as visible characters.
    const std::string escapedPath = programs.Path() + "/ctl\\x1B]0;TITLE\\x07\\x1B[31mred\\nline/crash_child";
    for (const auto& [road, text] : {std::pair{"terminal", terminal}, std::pair{"log", run.log}}) {
        SCOPED_TRACE(road);
        EXPECT_NE(text.find("Traceback:"), std::string::npos) << text;
        EXPECT_EQ(text.find('\x1B'), std::string::npos) << "a raw escape";
        EXPECT_EQ(text.find('\a'), std::string::npos) << "a raw bell";
        EXPECT_NE(text.find(" in " + escapedPath + "\n"), std::string::npos) << text;
        for (const std::string& line : SplitLines(text)) {
            // "line/crash_child" is what follows the line feed in the folder's name, so a line
            // starting with it means that the feed got through unescaped.
            EXPECT_NE(line.rfind("line/crash_child", 0), 0u) << "a line forged by the folder's name";
        }
    }
}

TEST(CrashProcessReport, AReportThatHangsIsEndedByTheWatchdog) {
    // A watchdog of one second keeps the test short, as the callback is meant never to finish. The
    // dump is complete by then because it is written before the callback runs.
    const CrashRun run = RunChild("write-bad-address", {"--hang-callback"}, "1");
    EXPECT_EQ(run.signal, SIGSEGV) << "the process still ends by the crash's own signal";
    EXPECT_NE(run.stderrText.find("crash report did not finish in time"), std::string::npos) << run.stderrText;
    EXPECT_TRUE(std::filesystem::exists(run.folder / "logs" / "t-crash.dmp")) << "the dump was written before";
}

TEST(CrashProcessReport, AFaultInsideTheReportEndsTheProcessByTheFirstSignal) {
    const CrashRun run = RunChild("write-bad-address", {"--abort-in-callback"});
    // The abort in the callback raises a second signal, SIGABRT, but the process must still end by
    // the one that started the report.
    EXPECT_EQ(run.signal, SIGSEGV);
    EXPECT_NE(run.stderrText.find("fault while writing the crash report"), std::string::npos) << run.stderrText;
}

TEST(CrashProcessReport, LogLinesBeforeTheCrashStayInOrder) {
    const CrashRun run = RunChild("abort");
    const size_t before = run.log.find("[warning] before the crash\r\n");
    // The pattern has \n straight after the code where the ordinary line above ends in \r\n:
    // inside an entry lines end in \n alone, and \r\n closes the entry.
    const size_t report = run.log.find("[critical] Exception: 0x40000015\n");
    ASSERT_NE(before, std::string::npos) << run.log;
    ASSERT_NE(report, std::string::npos) << run.log;
    EXPECT_LT(before, report);
    EXPECT_EQ(run.log.substr(run.log.size() - 2), "\r\n") << "the entry is complete in the file";
}

// A game thread's first call into the runtime may be any of these: each
// prepares the thread, so that its stack overflow is reported.
TEST(CrashProcessReport, AThreadWhoseOnlyCallIsAnOsLogOrInputCallReportsItsOverflow) {
    for (const char* call :
         {"osCreateMesgQueue", "osSendMesg", "osRecvMesg", "osGetTime", "qnzlog", "osContGetReadData"}) {
        SCOPED_TRACE(call);
        // Each call gets a child of its own, so no earlier call can have prepared the thread
        // already.
        const CrashRun run = RunChild("engine-thread-first-call-stack-overflow", {std::string("--first-call=") + call});
        EXPECT_EQ(run.signal, SIGSEGV) << run.stderrText;
        // A handler cannot run on a stack that is used up. Without an alternate signal stack the
        // kernel ends the process at once, by the same SIGSEGV, so the signal alone would not show
        // the difference.
        ASSERT_FALSE(run.report.empty()) << "no report, the thread had no signal stack:\n" << run.stderrText;
        EXPECT_EQ(run.report[0], "Exception: 0xc00000fd");
        EXPECT_NE(std::find(run.report.begin(), run.report.end(), "Traceback:"), run.report.end());
        EXPECT_NE(run.log.find("CrashRecurse"), std::string::npos) << "the overflowing function is in the trace";
    }
}

TEST(CrashProcessReport, UncaughtExceptionNamesItsTypeAndText) {
    const CrashRun run = RunChild("uncaught-exception");
    EXPECT_NE(run.stderrText.find("terminate called after throwing an instance of 'std::runtime_error'"),
              std::string::npos)
        << run.stderrText;
    EXPECT_NE(run.stderrText.find("what():  engine gave up"), std::string::npos);

    // a name from outside in the message stays on its line, escaped
    const CrashRun named = RunChild("uncaught-exception", {"--named-what"});
    // The pattern ends in a real line feed while the one inside the name is a written-out \n, so
    // the whole message must stand on one line.
    EXPECT_NE(named.stderrText.find("what():  engine gave up on \\x1B[31mred\\nline.bin\n"), std::string::npos)
        << named.stderrText;
    EXPECT_EQ(named.stderrText.find('\x1B'), std::string::npos) << named.stderrText;
}

} // namespace
