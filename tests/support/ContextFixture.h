#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include <spdlog/spdlog.h>

#include "ScratchFolder.h"
#include "TestWindow.h"
#include "vorn/Context.h"

// Runs each test in a fresh working folder and leaves no context, no active
// context and the library's own default logger behind.
class ContextFixture : public ::testing::Test {
protected:
    void TearDown() override { DestroyAllContexts(); }

    static void DestroyAllContexts() {
        while (!Vorn::Context::mContexts.empty()) {
            Vorn::Context::SetActiveInstance(Vorn::Context::mContexts.front().get());
            Vorn::Context::DestroyInstance();
        }
        Vorn::Context::SetActiveInstance(nullptr);
    }

    // An active context whose settings and console variables exist, the
    // order in which an engine builds its window and deck.
    static Vorn::Context* MakeSettingsContext(const std::string& name = "test",
                                              const std::string& config = "test.json") {
        Vorn::Context* context = Vorn::Context::CreateUninitializedInstance(name, name, config);
        EXPECT_TRUE(context->InitConfiguration());
        EXPECT_TRUE(context->InitConsoleVariables());
        return context;
    }

    ScratchFolder mFolder;
};
