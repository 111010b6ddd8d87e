/*
 * Prepares a context from which tests can load binary and XML graphics resources. SetUp has a
 * script write an archive, opens it with the resource manager and then registers the readers, so a
 * test can load by path at once and compare with `mExpected`. The type codes go both to the script
 * and to the loader, which keeps the written files and the registered readers in step.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "support/Command.h"
#include "support/ContextFixture.h"
#include "vorn/fast/resource/DisplayList.h"
#include "vorn/fast/resource/Light.h"
#include "vorn/fast/resource/Matrix.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/fast/resource/Vertex.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"
#include "SampleResourceTypes.h"

namespace GraphicsResourcesTest {

// The test engine's names and codes for the graphics types: the runtime registers none.
constexpr uint32_t kDisplayListType = SampleResourceTypes::kDisplayList;
constexpr uint32_t kMatrixType = SampleResourceTypes::kMatrix;
constexpr uint32_t kTextureType = SampleResourceTypes::kTexture;
constexpr uint32_t kVertexType = SampleResourceTypes::kVertex;
constexpr uint32_t kLightType = SampleResourceTypes::kLight;
// The binary and the XML vertex readers share this name and the type code; only the format number
// tells them apart.
constexpr const char* kVertexTypeName = "TestVertexList";

// Registers the readers the way an engine does.
inline void RegisterGraphicsReaders(Vorn::ResourceLoader& loader) {
    // The arguments after the reader are the format (0 binary, 1 XML), the type name, the type
    // code and the version. A failed assertion returns from this function only, leaving the
    // remaining readers unregistered while the caller goes on.
    ASSERT_TRUE(loader.RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryDisplayListV0>(), 0,
                                               "TestDisplayList", kDisplayListType, 0));
    ASSERT_TRUE(loader.RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryMatrixV0>(), 0, "TestMatrix",
                                               kMatrixType, 0));
    ASSERT_TRUE(loader.RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryTextureV0>(), 0,
                                               "TestTexture", kTextureType, 0));
    // Same format, name and code as the reader above: the version alone selects between the two.
    ASSERT_TRUE(loader.RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryTextureV1>(), 0,
                                               "TestTexture", kTextureType, 1));
    ASSERT_TRUE(loader.RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryVertexV0>(), 0,
                                               kVertexTypeName, kVertexType, 0));
    ASSERT_TRUE(loader.RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryXMLVertexV0>(), 1, kVertexTypeName,
                                               kVertexType, 0));
    ASSERT_TRUE(loader.RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryLightV0>(), 0, "TestLight",
                                               kLightType, 0));
}

} // namespace GraphicsResourcesTest

// A context whose resource manager reads a K2A that Python's zipfile wrote,
// holding files that Python's struct wrote; `mExpected` is what the script
// says each one holds.
class GraphicsResources : public ContextFixture {
protected:
    void SetUp() override {
        using namespace GraphicsResourcesTest;
        // The script takes this map as one JSON argument. Its double quotes and braces mean
        // something to a shell, hence the quoting below.
        const nlohmann::json types = {{"dl", kDisplayListType}, {"mtx", kMatrixType},  {"tex", kTextureType},
                                      {"vtx", kVertexType},     {"light", kLightType}, {"vtx_name", kVertexTypeName}};
        const std::string archive = (mFolder.Path() / "graphics.k2a").string();
        // Starting at -1 makes the check below fail if no exit code is ever stored.
        int exitCode = -1;
        const std::string output = CommandOutput("/usr/bin/python3 " QNZ_FAST_RESOURCE_DIR "/make_resources.py " +
                                                     ShellQuote(archive) + " " + ShellQuote(types.dump()),
                                                 &exitCode);
        ASSERT_EQ(exitCode, 0) << output;
        // Parsing waits for the exit code check, since the output of a failed script need not be
        // JSON and parse would throw.
        mExpected = nlohmann::json::parse(output);

        mContext = MakeSettingsContext("graphics", "graphics.json");
        ASSERT_TRUE(mContext->InitResourceManager({archive}, {}, 0, false));
        RegisterGraphicsReaders(*Manager()->GetResourceLoader());
    }

    // Valid only once SetUp has set `mContext`, which is null until then.
    std::shared_ptr<Vorn::ResourceManager> Manager() { return mContext->GetResourceManager(); }

    Vorn::Context* mContext = nullptr;
    nlohmann::json mExpected;
};
