#include <benchmark/benchmark.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <imgui.h>

#include "HeadlessGuiFrame.h"
#include "support/TestWindow.h"
#include "vorn/Context.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/Controller.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerButtonMapping.h"
#include "vorn/controller/physicaldevice/ConnectedPhysicalDeviceManager.h"
#include "vorn/n64/Os.h"

// The game's pad read with game controllers: four SDL virtual pads, one per
// port, each port mapped to its pad by the game-controller defaults (port 1
// also by the keyboard ones, as a first start leaves it), every pad holding a
// button and its left stick pushed off an axis, so the dead zone, the gate and
// the notch test all run. Beside it, how many times a start of the deck
// (osContInit) writes the settings file, counted by inotify on the folder.
namespace {

// A working folder of its own, left when the benchmark ends.
class BenchFolder {
public:
    BenchFolder() : mPrevious(std::filesystem::current_path()) {
        std::string folder = (std::filesystem::temp_directory_path() / "qnz_bench_XXXXXX").string();
        mFolder = mkdtemp(folder.data());
        std::filesystem::current_path(mFolder);
    }
    ~BenchFolder() {
        std::filesystem::current_path(mPrevious);
        std::filesystem::remove_all(mFolder);
    }
    const std::filesystem::path& Path() const { return mFolder; }

private:
    std::filesystem::path mPrevious;
    std::filesystem::path mFolder;
};

// A context with settings, a window and a deck, as an engine builds them.
std::shared_ptr<QNZ::ControlDeck> StartContext() {
    Vorn::Context* context = Vorn::Context::CreateUninitializedInstance("bench", "bench", "bench.json");
    context->InitConfiguration();
    context->InitConsoleVariables();
    context->InitWindow(std::make_shared<TestWindow>());
    auto deck = std::make_shared<QNZ::ControlDeck>();
    context->InitControlDeck(deck);
    return deck;
}

void StartDeck() {
    uint8_t bits = 0;
    OSContStatus status[4]{};
    osContInit(nullptr, &bits, status);
}

// A pad that SDL takes as a game controller, with rumble and an LED.
SDL_Joystick* AttachPad(const char* name) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 21;
    desc.name = name;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    return index < 0 ? nullptr : SDL_JoystickOpen(index);
}

void DetachPad(SDL_Joystick* joystick) {
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
    SDL_JoystickClose(joystick);
    for (int index = 0; index < SDL_NumJoysticks(); index++) {
        if (SDL_JoystickGetDeviceInstanceID(index) == id) {
            SDL_JoystickDetachVirtual(index);
            return;
        }
    }
}

// The SDL button and stick mappings of a port: each of them used to take its
// own copy of the port's pad list at every read.
int64_t SDLPadReadingMappings(QNZ::ControlDeck& deck, uint8_t port) {
    int64_t count = 0;
    for (const auto& mapping : deck.GetControllerByPort(port)->GetAllMappings()) {
        if (mapping->GetPhysicalDeviceType() == Vorn::PhysicalDeviceType::SDLGamepad &&
            (std::dynamic_pointer_cast<Vorn::ControllerButtonMapping>(mapping) ||
             std::dynamic_pointer_cast<Vorn::ControllerAxisDirectionMapping>(mapping))) {
            count++;
        }
    }
    return count;
}

// `copyLists`: the read as it was, each mapping copying its port's list (the
// copies made beside the read, which shares one list per port).
void ReadPads(benchmark::State& state, bool copyLists) {
    const BenchFolder folder;
    auto deck = StartContext();
    StartDeck();

    std::vector<SDL_Joystick*> pads;
    for (const char* name : {"Pad1", "Pad2", "Pad3", "Pad4"}) {
        pads.push_back(AttachPad(name));
        if (pads.back() == nullptr) {
            state.SkipWithError(SDL_GetError());
            return;
        }
    }
    const auto devices = deck->GetConnectedPhysicalDeviceManager();
    devices->RefreshConnectedSDLGamepads();
    for (uint8_t port = 0; port < 4; port++) {
        for (uint8_t pad = 0; pad < 4; pad++) {
            const int32_t id = SDL_JoystickInstanceID(pads[pad]);
            if (pad == port) {
                devices->UnignoreInstanceIdForPort(port, id);
            } else {
                devices->IgnoreInstanceIdForPort(port, id);
            }
        }
        if (port > 0) {
            deck->GetControllerByPort(port)->AddDefaultMappings(Vorn::PhysicalDeviceType::SDLGamepad);
        }
        SDL_JoystickSetVirtualButton(pads[port], SDL_CONTROLLER_BUTTON_A, 1);
        SDL_JoystickSetVirtualAxis(pads[port], SDL_CONTROLLER_AXIS_LEFTX, 20000);
        SDL_JoystickSetVirtualAxis(pads[port], SDL_CONTROLLER_AXIS_LEFTY, -12000);
    }
    HeadlessGuiFrame();

    OSContPad read[4];
    osContGetReadData(read);
    for (int port = 0; port < 4; port++) {
        if (read[port].button != 0x8000 || read[port].stick_x == 0 || read[port].stick_y == 0) {
            state.SkipWithError("a pad does not reach its port");
            break;
        }
    }
    std::vector<uint8_t> copies;
    for (uint8_t port = 0; port < 4; port++) {
        copies.insert(copies.end(), static_cast<size_t>(SDLPadReadingMappings(*deck, port)), port);
    }
    for (auto _ : state) {
        osContGetReadData(read);
        benchmark::DoNotOptimize(read);
        if (copyLists) {
            for (const uint8_t port : copies) {
                auto list = devices->GetConnectedSDLGamepadsForPort(port);
                benchmark::DoNotOptimize(list);
            }
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["listsPerRead"] = static_cast<double>(copies.size());

    ImGui::DestroyContext();
    for (SDL_Joystick* pad : pads) {
        DetachPad(pad);
    }
    deck.reset();
    Vorn::Context::DestroyInstance();
}

void BM_ReadPadsFourVirtualPads(benchmark::State& state) {
    ReadPads(state, false);
}
BENCHMARK(BM_ReadPadsFourVirtualPads);

void BM_ReadPadsFourVirtualPadsCopyingLists(benchmark::State& state) {
    ReadPads(state, true);
}
BENCHMARK(BM_ReadPadsFourVirtualPadsCopyingLists);

// Replacements of the settings file in `folder` since the last call.
class SettingsWrites {
public:
    explicit SettingsWrites(const std::filesystem::path& folder)
        : mFd(inotify_init1(IN_NONBLOCK)),
          mWatch(inotify_add_watch(mFd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE)) {}
    ~SettingsWrites() { close(mFd); }
    bool Ok() const { return mFd >= 0 && mWatch >= 0; }

    int Take() {
        int writes = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t length; (length = read(mFd, buffer, sizeof(buffer))) > 0;) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The file is written beside and renamed over the old one;
                // a file written in place shows as closed after writing.
                if (event->len > 0 && std::strcmp(event->name, "bench.json") == 0) {
                    writes++;
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        return writes;
    }

private:
    int mFd;
    int mWatch;
};

// One start of the deck per iteration: the first (defaults for port 1) on an
// empty settings file, or a later one (every configured port reloaded).
void StartWrites(benchmark::State& state, bool firstStart) {
    const BenchFolder folder;
    SettingsWrites writes(folder.Path());
    if (!writes.Ok()) {
        state.SkipWithError("inotify is not available");
        return;
    }
    if (!firstStart) {
        // A first start leaves port 1 configured.
        auto deck = StartContext();
        StartDeck();
        deck.reset();
        Vorn::Context::DestroyInstance();
    }
    int64_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (firstStart) {
            std::filesystem::remove("bench.json");
        }
        auto deck = StartContext();
        writes.Take();
        state.ResumeTiming();

        StartDeck();

        state.PauseTiming();
        total += writes.Take();
        deck.reset();
        Vorn::Context::DestroyInstance();
        writes.Take();
        state.ResumeTiming();
    }
    state.counters["settingsWritesPerStart"] =
        benchmark::Counter(static_cast<double>(total) / static_cast<double>(state.iterations()));
}

void BM_FirstStartWrites(benchmark::State& state) {
    StartWrites(state, true);
}
BENCHMARK(BM_FirstStartWrites)->Unit(benchmark::kMillisecond);

void BM_LaterStartWrites(benchmark::State& state) {
    StartWrites(state, false);
}
BENCHMARK(BM_LaterStartWrites)->Unit(benchmark::kMillisecond);

} // namespace
