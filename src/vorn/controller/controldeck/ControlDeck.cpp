#include "vorn/controller/controldeck/ControlDeck.h"

#include <SDL2/SDL.h>
#include <spdlog/spdlog.h>

#include "vorn/controller/controldeck/ControlPort.h"
#include "vorn/controller/controldevice/controller/Controller.h"

namespace Vorn {

ControlDeck::ControlDeck(std::vector<uint32_t> /*additionalBitmasks*/,
                         std::unordered_map<uint32_t, std::string> /*buttonNames*/) {}

ControlDeck::~ControlDeck() {
    SPDLOG_TRACE("destruct control deck");
}

void ControlDeck::Init(uint8_t* controllerBits) {
    mControllerBits = controllerBits;
    *controllerBits |= 1;

    bool firstPortHasConfig = false;
    for (size_t i = 0; i < mPorts.size(); i++) {
        const auto controller = mPorts[i]->GetConnectedController();
        if (controller && controller->HasConfig()) {
            controller->ReloadAllMappingsFromConfig();
            if (i == 0) {
                firstPortHasConfig = true;
            }
        }
    }
    if (!firstPortHasConfig && !mPorts.empty()) {
        if (const auto controller = mPorts[0]->GetConnectedController()) {
            controller->AddDefaultMappings(PhysicalDeviceType::Keyboard);
            controller->AddDefaultMappings(PhysicalDeviceType::Mouse);
            controller->AddDefaultMappings(PhysicalDeviceType::SDLGamepad);
        }
    }
}

std::shared_ptr<Controller> ControlDeck::GetControllerByPort(uint8_t port) {
    if (port >= mPorts.size()) {
        return nullptr;
    }
    return mPorts[port]->GetConnectedController();
}

void ControlDeck::BlockGameInput(int32_t blockId) {
    mGameInputBlockers[blockId] = true;
}

void ControlDeck::UnblockGameInput(int32_t blockId) {
    mGameInputBlockers.erase(blockId);
}

bool ControlDeck::AllGameInputBlocked() {
    return !mGameInputBlockers.empty();
}

bool ControlDeck::GamepadGameInputBlocked() {
    return AllGameInputBlocked();
}

bool ControlDeck::KeyboardGameInputBlocked() {
    return AllGameInputBlocked();
}

bool ControlDeck::MouseGameInputBlocked() {
    return AllGameInputBlocked();
}

} // namespace Vorn

namespace QNZ {

namespace {

std::unordered_map<uint32_t, std::string> DefaultButtonNames() {
    return {
        {0x8000, "A"},   {0x4000, "B"},     {0x2000, "Z"},     {0x1000, "Start"},  {0x0020, "L"},
        {0x0010, "R"},   {0x0800, "DUp"},   {0x0400, "DDown"}, {0x0200, "DLeft"},  {0x0100, "DRight"},
        {0x0008, "CUp"}, {0x0004, "CDown"}, {0x0002, "CLeft"}, {0x0001, "CRight"},
    };
}

} // namespace

ControlDeck::ControlDeck() : ControlDeck(std::vector<uint32_t>{}) {}

ControlDeck::ControlDeck(std::vector<uint32_t> additionalBitmasks)
    : ControlDeck(std::move(additionalBitmasks), DefaultButtonNames()) {}

ControlDeck::ControlDeck(std::vector<uint32_t> additionalBitmasks,
                         std::unordered_map<uint32_t, std::string> buttonNames)
    : Vorn::ControlDeck(additionalBitmasks, buttonNames) {
    std::vector<uint32_t> bitmasks;
    for (const auto& [bitmask, name] : buttonNames) {
        bitmasks.push_back(bitmask);
    }
    bitmasks.insert(bitmasks.end(), additionalBitmasks.begin(), additionalBitmasks.end());
    for (uint8_t port = 0; port < 4; port++) {
        mPorts.push_back(std::make_shared<Vorn::ControlPort>(port, std::make_shared<QNZ::Controller>(port, bitmasks)));
    }
}

void ControlDeck::WriteToPad(void* pads) {
    SDL_PumpEvents();
    if (AllGameInputBlocked()) {
        return;
    }
    mPads = static_cast<OSContPad*>(pads);
    for (size_t i = 0; i < mPorts.size(); i++) {
        if (const auto controller = mPorts[i]->GetConnectedController()) {
            controller->ReadToPad(&mPads[i]);
        }
    }
}

OSContPad* ControlDeck::GetPads() {
    return mPads;
}

} // namespace QNZ
