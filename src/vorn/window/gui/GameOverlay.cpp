#include "vorn/window/gui/GameOverlay.h"

#include <memory>

#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/factory/FontFactory.h"

namespace Vorn {

GameOverlay::GameOverlay() = default;

GameOverlay::~GameOverlay() {
    SPDLOG_TRACE("destruct game overlay");
}

void GameOverlay::Init() {
    const auto resources = ActiveResourceManager();
    if (const auto loader = resources != nullptr ? resources->GetResourceLoader() : nullptr) {
        loader->RegisterResourceFactory(std::make_shared<ResourceFactoryBinaryFontV0>(), 0, "Font", 0x464F4E54, 0);
    }
}

} // namespace Vorn
