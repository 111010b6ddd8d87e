/*
 * Builds an interpreter inside its own runtime context for each test and takes both down
 * afterwards. A test then either calls Frame, which drives the interpreter through a whole frame,
 * or StepTrace, which advances the global command stack itself and records each step. ServeLists
 * puts display lists behind the context's resource manager and keeps the resources and hashes that
 * ListOf and HashOf look up later. The interpreter instance and command stack are process-wide, so
 * they are reset both before setup and during teardown.
 */
#include "InterpreterFixture.h"

#include <unistd.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stack>

#include "support/ScratchFolder.h"
#include "vorn/Context.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/GfxExecStack.h"
#include "vorn/resource/ResourceManager.h"

namespace FastKit {

struct InterpreterFixture::Impl {
    std::optional<ScratchFolder> scratch;
    // Not owned here: DestroyAllContexts ends its life through the context class, so it must not
    // be used after TearDown.
    Vorn::Context* context = nullptr;
    std::map<std::string, std::shared_ptr<ListResource>> lists;
    std::map<std::string, uint64_t> hashes;
};

namespace {

void ResetInterpreterGlobals() {
    Fast::g_exec_stack.stop();
    Fast::g_exec_stack.disp_stack.clear();
    while (!currentDir.empty()) {
        currentDir.pop();
    }
    // Puts back one fixed microcode, so a test that switches it does not change how the next
    // test's commands are read.
    Fast::gfx_set_target_ucode(ucode_f3dex2);
    Fast::GfxSetInstance(nullptr);
}

void DestroyAllContexts() {
    while (!Vorn::Context::mContexts.empty()) {
        // DestroyInstance takes no argument, so the front context is made active first. The loop
        // ends only because each call removes an entry from mContexts.
        Vorn::Context::SetActiveInstance(Vorn::Context::mContexts.front().get());
        Vorn::Context::DestroyInstance();
    }
    Vorn::Context::SetActiveInstance(nullptr);
}

} // namespace

void InterpreterFixture::SetUp() {
    mImpl = std::make_shared<Impl>();
    mImpl->scratch.emplace("qnz-fast");

    ResetInterpreterGlobals();
    mImpl->context = Vorn::Context::CreateUninitializedInstance("fast", "fast", "fast.json");
    ASSERT_TRUE(mImpl->context->InitConfiguration());
    ASSERT_TRUE(mImpl->context->InitConsoleVariables());

    mGfx = std::make_shared<Fast::Interpreter>();
    Fast::GfxSetInstance(mGfx);
    mDebugger = std::make_shared<Fast::GfxDebugger>();
    mGfx->SetGfxDebugger(mDebugger);
    InitInterpreter();
}

void InterpreterFixture::TearDown() {
    mGfx.reset();
    ResetInterpreterGlobals();
    mImpl->lists.clear();
    DestroyAllContexts();
    // Goes last, because the archive folder that ServeLists hands to the resource manager lies
    // inside it.
    mImpl->scratch.reset();
}

void InterpreterFixture::SetConsoleVariables(float internalResolution, int32_t msaa) {
    auto cvars = mImpl->context->GetConsoleVariables();
    cvars->SetFloat("gSettings.InternalResolution", internalResolution);
    cvars->SetInteger("gSettings.MSAAValue", msaa);
}

void InterpreterFixture::InitInterpreter(uint32_t width, uint32_t height) {
    mGfx->Init(&mBackend, &mApi, "fast test", false, width, height, 10, 20);
    // The GUI's part before the first frame: the game view fills the window.
    SetGameView(width, height, width, height);
}

void InterpreterFixture::SetGameView(uint32_t renderWidth, uint32_t renderHeight, uint32_t viewWidth,
                                     uint32_t viewHeight) {
    mGfx->mCurDimensions.width = renderWidth;
    mGfx->mCurDimensions.height = renderHeight;
    mGfx->mGameWindowViewport = {0, 0, viewWidth, viewHeight};
}

void InterpreterFixture::ServeLists(const std::map<std::string, std::vector<Fast::F3DGfx>>& lists) {
    // A folder archive holding a file per list makes the archive manager know
    // each path's hash; the lists themselves are cached resources.
    const std::filesystem::path archive = mImpl->scratch->Path() / "lists";
    for (const auto& [path, commands] : lists) {
        std::filesystem::create_directories((archive / path).parent_path());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the archive is opened below.
        std::ofstream(archive / path) << "list";
    }
    ASSERT_TRUE(mImpl->context->InitResourceManager({archive.string()}, {}, 0, false));
    auto manager = mImpl->context->GetResourceManager();
    std::string command = "/usr/bin/python3 " QNZ_FAST_KIT_DIR "/path_hash.py";
    for (const auto& [path, commands] : lists) {
        auto resource = std::make_shared<ListResource>(path, commands);
        mImpl->lists[path] = resource;
        manager->CacheExternalResource(path, resource);
        // The quotes keep a path with spaces as one argument. Arguments follow the map's sorted
        // key order, which the reading loop below depends on.
        command += " '" + path + "'";
    }
    FILE* hashes = popen(command.c_str(), "r");
    ASSERT_NE(hashes, nullptr) << command;
    char line[64];
    for (const auto& entry : lists) {
        ASSERT_NE(fgets(line, sizeof(line), hashes), nullptr) << command;
        // Pairs output lines with paths purely by position: for lists "a" and "b", the first line
        // becomes the hash of "a". The text is parsed as hexadecimal, and stoull stops at the
        // trailing newline.
        mImpl->hashes[entry.first] = std::stoull(line, nullptr, 16);
    }
    ASSERT_EQ(pclose(hashes), 0) << command;
}

void InterpreterFixture::UseArchives(const std::vector<std::string>& archives) {
    ASSERT_TRUE(mImpl->context->InitResourceManager(archives, {}, 0, false));
}

uint64_t InterpreterFixture::HashOf(const std::string& path) {
    // Throws std::out_of_range for a path not given to ServeLists, so it finds nothing after
    // UseArchives.
    return mImpl->hashes.at(path);
}

Fast::F3DGfx* InterpreterFixture::ListOf(const std::string& path) {
    return mImpl->lists.at(path)->GetPointer();
}

void InterpreterFixture::Frame(Fast::F3DGfx* root) {
    mGfx->StartFrame();
    mGfx->Run(root, mNoReplacements);
    mGfx->EndFrame();
}

std::vector<Step> InterpreterFixture::StepTrace(Fast::F3DGfx* root, size_t maxSteps) {
    std::vector<Step> steps;
    Fast::g_exec_stack.start(root);
    // The cap ends the trace of a list that never finishes; with maxSteps of 3, at most three
    // steps come back and the stack may still hold commands.
    while (!Fast::g_exec_stack.cmd_stack.empty() && steps.size() < maxSteps) {
        // Taken before gfx_step, which moves the stack on. The path is copied, so later steps
        // leave it unchanged.
        Step step{Fast::g_exec_stack.currCmd(), Fast::g_exec_stack.gfx_path};
        step.path.push_back(step.cmd);
        steps.push_back(std::move(step));
        Fast::gfx_step();
    }
    return steps;
}

} // namespace FastKit
