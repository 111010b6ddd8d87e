// A program that sets up a runtime log and crash handler the way an engine
// does, then crashes in the way its first argument names. Further arguments:
//   --callback      register an engine callback through the export
//   --block-dumps   leave the open log where it is but make "logs" a file
//   --fifo-dump     put a FIFO, which nobody reads, at the dump's name
//   --dump-link=PATH     put a symbolic link to PATH at the dump's name
//   --earlier-dump       put an earlier crash's dump at the dump's name
//   --drop-handler  destroy the crash handler first (its filter stays)
//   --second-engine      crash while a shared context "u" is the active one
//   --hang-callback      register a callback that never returns
//   --abort-in-callback  register a callback that aborts
//   --first-call=NAME    the one runtime call of the engine thread in
//                        "engine-thread-first-call-stack-overflow"
//   --process-report     first of all, give the process its own report "p",
//                        its lines written to p-host.log
//   --no-context         make no runtime context at all
//   --end-context        end the runtime context before the crash
//   --named-what         "uncaught-exception" throws a message that names a
//                        file holding a terminal escape and a line break
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vorn/Context.h"
#include "vorn/bridge/CrashHandlerBridge.h"
#include "vorn/bridge/LogBridge.h"
#include "vorn/debug/CrashHandler.h"
#include "vorn/n64/Os.h"
#include "vorn/resource/ResourceFactory.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"

// Last: Xlib defines macros with common names.
#include <X11/Xlib.h>

namespace {

std::shared_ptr<Vorn::CrashHandler> gCrashHandler;

// With the context's own start-up step the handler belongs to the context
// (and to a shared context made on it); otherwise the engine holds it.
void SetUpRuntime(bool contextStep) {
    Vorn::Context* context = Vorn::Context::CreateUninitializedInstance("t", "t", "t.json");
    if (context == nullptr || !context->InitLogging()) {
        std::exit(4);
    }
    if (contextStep) {
        if (!context->InitCrashHandler()) {
            std::exit(4);
        }
        return;
    }
    gCrashHandler = std::make_shared<Vorn::CrashHandler>();
}

void AppendEngineState(char* buffer, uint64_t* length) {
    const char text[] = "Engine state: scene 7, actor 42\n";
    // the report must keep its NUL at 32767 at the latest
    if (*length + sizeof(text) - 1 >= Vorn::CrashHandler::TextCapacity - 1) {
        return;
    }
    std::memcpy(buffer + *length, text, sizeof(text) - 1);
    *length += sizeof(text) - 1;
}

int gProcessLog = -1;

// The program's writer of the process report's lines: system calls only.
void WriteProcessLine(const char* line) {
    const size_t length = std::strlen(line);
    if (write(gProcessLog, line, length) != static_cast<ssize_t>(length) || write(gProcessLog, "\n", 1) != 1) {
        std::_Exit(5);
    }
}

void HangForever(char*, uint64_t*) {
    for (;;) {
        pause();
    }
}

void AbortInside(char*, uint64_t*) {
    std::abort();
}

// Each crash sits in a function of its own that the test finds in the trace.
__attribute__((noinline)) void CrashWriteBadAddress() {
    *reinterpret_cast<volatile int*>(0x10) = 1;
}

__attribute__((noinline)) void CrashCallNull() {
    void (*volatile function)() = nullptr;
    function();
}

__attribute__((noinline)) int CrashDivideByZero() {
    volatile int zero = 0;
    volatile int result = 100 / zero;
    return result;
}

__attribute__((noinline)) void CrashAbort() {
    std::abort();
}

bool gNamedWhat = false;

__attribute__((noinline)) void CrashThrow() {
    throw std::runtime_error(gNamedWhat ? "engine gave up on \x1B[31mred\nline.bin" : "engine gave up");
}

volatile bool gRecurse = true;

__attribute__((noinline)) int CrashRecurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (!gRecurse) {
        return frame[0];
    }
    return CrashRecurse(depth + 1) + frame[0];
}

__attribute__((noinline)) void CrashIllegalInstruction() {
    __builtin_trap();
}

// A system call the process's seccomp filter refuses by SIGSYS, as a sandbox
// refuses one; raised directly where no filter can be installed.
__attribute__((noinline)) void CrashBadSystemCall() {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getpgrp, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0) {
        syscall(SYS_getpgrp);
    }
    raise(SIGSYS);
}

// A factory that overflows the stack of the resource worker that reads with it.
class OverflowingFactory : public Vorn::ResourceFactory {
public:
    std::shared_ptr<Vorn::IResource> ReadResource(std::shared_ptr<Vorn::File>,
                                                  std::shared_ptr<Vorn::ResourceInitData>) override {
        CrashRecurse(0);
        return nullptr;
    }

protected:
    bool FileHasValidFormatAndReader(std::shared_ptr<Vorn::File>, std::shared_ptr<Vorn::ResourceInitData>) override {
        return true;
    }
};

// Loads a resource of the overflowing kind on the context's resource workers.
void CrashOnResourceWorker() {
    constexpr uint32_t kType = 0x44454550; // "DEEP"
    std::filesystem::create_directories("res");
    std::string header(64, '\0');
    for (int i = 0; i < 4; i++) {
        header[4 + i] = static_cast<char>(kType >> (8 * i));
    }
    std::ofstream("res/deep", std::ios::binary) << header;
    Vorn::Context* context = Vorn::Context::GetRawInstance();
    if (!context->InitResourceManager({"res"}, {}, 0, true)) {
        std::exit(4);
    }
    const auto manager = context->GetResourceManager();
    manager->GetResourceLoader()->RegisterResourceFactory(std::make_shared<OverflowingFactory>(), 0, "Deep", kType, 0);
    manager->LoadResourceAsync("deep").wait();
}

// A thread the engine starts itself, as a release build starts it: with no
// alternate signal stack (the sanitizers would give it one). It calls into
// the runtime once, then overflows its stack.
void CrashOnEngineThread() {
    std::thread engineThread([] {
        stack_t none{};
        none.ss_flags = SS_DISABLE;
        sigaltstack(&none, nullptr);
        CrashHandlerRegisterCallback(AppendEngineState);
        CrashRecurse(0);
    });
    engineThread.join();
}

// The same with a thread whose one call into the runtime is `firstCall`, one
// of the calls a game thread makes before any other (the OS calls, logging,
// the input read).
void CrashOnEngineThreadAfter(const std::string& firstCall) {
    std::thread engineThread([firstCall] {
        stack_t none{};
        none.ss_flags = SS_DISABLE;
        sigaltstack(&none, nullptr);
        OSMesgQueue queue{};
        OSMesg messages[2]{};
        OSContPad pads[4]{};
        if (firstCall == "osCreateMesgQueue") {
            osCreateMesgQueue(&queue, messages, 2);
        } else if (firstCall == "osSendMesg") {
            osSendMesg(&queue, nullptr, 0);
        } else if (firstCall == "osRecvMesg") {
            osRecvMesg(&queue, nullptr, 0);
        } else if (firstCall == "osGetTime") {
            osGetTime();
        } else if (firstCall == "qnzlog") {
            qnzlog(__FILE__, __LINE__, 3, "the engine thread starts");
        } else if (firstCall == "osContGetReadData") {
            osContGetReadData(pads);
        } else {
            std::fprintf(stderr, "unknown first call %s\n", firstCall.c_str());
            std::_Exit(2);
        }
        CrashRecurse(0);
    });
    engineThread.join();
}

// Connects to the X server `name` and has it close the connection, as a
// server that ends does; the next round trip finds it broken. Xlib's own
// handler would end the process there: this one returns, and the runtime's
// watch of every connection it opened marks the loss. Whether it was found.
bool LoseDisplayConnection(const char* name) {
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        return false;
    }
    XSetIOErrorHandler([](Display*) { return 0; });
    const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XKillClient(display, window);
    XSync(display, False);
    return XConnectionNumber(display) >= 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: crash_child <mode> [--callback] [--block-dumps] [--fifo-dump] [--drop-handler] [--context-step]\n");
        return 2;
    }
    bool contextStep = false;
    bool context = true;
    for (int i = 2; i < argc; i++) {
        contextStep = contextStep || std::strcmp(argv[i], "--context-step") == 0;
        context = context && std::strcmp(argv[i], "--no-context") != 0;
        if (std::strcmp(argv[i], "--process-report") == 0) {
            gProcessLog = open("p-host.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            CrashHandlerReportForProcess("p", WriteProcessLine);
        }
    }
    if (context) {
        SetUpRuntime(contextStep);
    }
    SPDLOG_WARN("before the crash");
    for (int i = 2; i < argc; i++) {
        if (std::strcmp(argv[i], "--callback") == 0) {
            CrashHandlerRegisterCallback(AppendEngineState);
        } else if (std::strcmp(argv[i], "--second-engine") == 0) {
            Vorn::Context::CreateSharedInstance("u", "u", "u.json", Vorn::Context::GetRawInstance());
        } else if (std::strcmp(argv[i], "--hang-callback") == 0) {
            CrashHandlerRegisterCallback(HangForever);
        } else if (std::strcmp(argv[i], "--abort-in-callback") == 0) {
            CrashHandlerRegisterCallback(AbortInside);
        } else if (std::strcmp(argv[i], "--named-what") == 0) {
            gNamedWhat = true;
        } else if (std::strcmp(argv[i], "--end-context") == 0) {
            Vorn::Context::DestroyInstance();
        } else if (std::strcmp(argv[i], "--drop-handler") == 0) {
            gCrashHandler.reset();
        } else if (std::strcmp(argv[i], "--block-dumps") == 0) {
            if (std::rename("logs", "logs-moved") != 0) {
                return 3;
            }
            std::FILE* blocker = std::fopen("logs", "w");
            if (blocker == nullptr) {
                return 3;
            }
            std::fclose(blocker);
        } else if (std::strncmp(argv[i], "--dump-link=", 12) == 0) {
            if (symlink(argv[i] + 12, "logs/t-crash.dmp") != 0) {
                return 3;
            }
        } else if (std::strncmp(argv[i], "--display-lost=", 15) == 0) {
            if (!LoseDisplayConnection(argv[i] + 15)) {
                return 3;
            }
        } else if (std::strcmp(argv[i], "--earlier-dump") == 0) {
            std::ofstream("logs/t-crash.dmp") << "the earlier crash's dump";
        } else if (std::strcmp(argv[i], "--fifo-dump") == 0) {
            if (mkfifo("logs/t-crash.dmp", 0600) != 0) {
                return 3;
            }
        }
    }
    const std::string mode = argv[1];
    if (mode == "write-bad-address") {
        CrashWriteBadAddress();
    } else if (mode == "thread-write-bad-address") {
        std::thread worker(CrashWriteBadAddress);
        worker.join();
    } else if (mode == "call-null") {
        CrashCallNull();
    } else if (mode == "divide-by-zero") {
        return CrashDivideByZero();
    } else if (mode == "abort") {
        CrashAbort();
    } else if (mode == "uncaught-exception") {
        CrashThrow();
    } else if (mode == "stack-overflow") {
        return CrashRecurse(0);
    } else if (mode == "resource-worker-stack-overflow") {
        CrashOnResourceWorker();
    } else if (mode == "engine-thread-stack-overflow") {
        CrashOnEngineThread();
    } else if (mode == "engine-thread-first-call-stack-overflow") {
        for (int i = 2; i < argc; i++) {
            if (std::strncmp(argv[i], "--first-call=", 13) == 0) {
                CrashOnEngineThreadAfter(argv[i] + 13);
            }
        }
    } else if (mode == "illegal-instruction") {
        CrashIllegalInstruction();
    } else if (mode == "bad-system-call") {
        CrashBadSystemCall();
    }
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
