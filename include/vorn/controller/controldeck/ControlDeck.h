#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorn/Export.h"
#include "vorn/controller/controldeck/OSContPad.h"

namespace Vorn {

class ControlPort;
class Controller;

// The controller ports of the game. The engine builds the deck and hands it
// to its context; a shared context uses the first context's deck.
class QNZ_API ControlDeck {
public:
    explicit ControlDeck(std::vector<uint32_t> additionalBitmasks = {},
                         std::unordered_map<uint32_t, std::string> buttonNames = {});
    ~ControlDeck();

    // Fills one pad record per port (the array must hold four); called once
    // per game frame through osContGetReadData, after the pads were cleared.
    virtual void WriteToPad(void* pads) = 0;

    // Called through osContInit: reports a pad on port 1 in *controllerBits,
    // reloads the saved mappings of every port that has a configuration, and
    // gives port 1 the default mappings when it has none.
    void Init(uint8_t* controllerBits);
    // The controller on port 0 to 3; empty for another port or another kind
    // of device.
    std::shared_ptr<Controller> GetControllerByPort(uint8_t port);

    // Blockers are not counted: one unblock undoes any number of blocks of
    // the same id.
    void BlockGameInput(int32_t blockId);
    void UnblockGameInput(int32_t blockId);
    bool GamepadGameInputBlocked();
    bool KeyboardGameInputBlocked();
    bool MouseGameInputBlocked();

protected:
    bool AllGameInputBlocked();

    std::vector<std::shared_ptr<ControlPort>> mPorts;
    std::unordered_map<int32_t, bool> mGameInputBlockers;
    std::unordered_map<uint32_t, std::string> mButtonNames;
    uint8_t* mControllerBits = nullptr;
};

} // namespace Vorn

namespace QNZ {

// The deck of a Nintendo 64 game: four ports, 0 to 3, each with a controller
// of the fourteen buttons (plus any additional bitmasks).
class QNZ_API ControlDeck : public Vorn::ControlDeck {
public:
    ControlDeck();
    explicit ControlDeck(std::vector<uint32_t> additionalBitmasks);
    ControlDeck(std::vector<uint32_t> additionalBitmasks, std::unordered_map<uint32_t, std::string> buttonNames);

    // Pumps SDL's events, then, unless game input is blocked, lets each
    // port's controller fill its 20-byte record.
    void WriteToPad(void* pads) override;
    OSContPad* GetPads();

private:
    OSContPad* mPads = nullptr;
};

} // namespace QNZ
