/*
 * Tests folder archives that are loaded on their own while a context with its own resource manager
 * is active. The fixture first sets up that context over the main folder, since a later Load asks
 * the active manager which versions it accepts. Hash lookups also pass through that manager's
 * index before the separate archive reads its own file, so shared.bin resolves and own.bin does
 * not.
 */
#include <gtest/gtest.h>

#include "support/ContextFixture.h"
#include "support/LogCapture.h"
#include "ResourceTestHelpers.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/resource/archive/FolderArchive.h"
#include "vorn/utils/CRC64.h"

using namespace ResourceTest;

namespace {

// An archive that no manager lists answers to the active context's archives.
class ActiveContextArchive : public ContextFixture {
protected:
    void SetUp() override {
        // The explicit length of 5 is needed because the data starts with a zero byte, at which a
        // plain C string would end. The second byte carries the version: 3 here, and the 4 written
        // in the test is what the log reports.
        WriteBytes(mDir / "main/version", std::string("\x00\x03\x00\x00\x00", 5));
        WriteBytes(mDir / "main/shared.bin", "main");
        mContext = MakeSettingsContext("archives", "archives.json");
        ASSERT_TRUE(mContext->InitResourceManager({mDir / "main"}, {3}, 0, false));
    }

    TempFolder mDir;
    Vorn::Context* mContext = nullptr;
};

} // namespace

TEST_F(ActiveContextArchive, LoadChecksVersionsAndResolvesHashesThroughTheActiveManager) {
    WriteBytes(mDir / "four/version", std::string("\x00\x04\x00\x00\x00", 5));
    WriteBytes(mDir / "four/shared.bin", "four");
    WriteBytes(mDir / "four/own.bin", "own");
    LogCapture log;
    const auto four = std::make_shared<Vorn::FolderArchive>(mDir / "four");
    four->Load();
    EXPECT_FALSE(four->IsLoaded()) << "the active manager accepts version 3 only";
    EXPECT_TRUE(log.Contains("with invalid version 4")) << log.Text();

    WriteBytes(mDir / "three/version", std::string("\x00\x03\x00\x00\x00", 5));
    WriteBytes(mDir / "three/shared.bin", "three");
    WriteBytes(mDir / "three/own.bin", "own");
    const auto three = std::make_shared<Vorn::FolderArchive>(mDir / "three");
    three->Load();
    ASSERT_TRUE(three->IsLoaded());
    // The hash turns into a path through the active manager's index: a path
    // only this archive holds is unknown there.
    const auto shared = three->LoadFile(CRC64("shared.bin"));
    ASSERT_NE(shared, nullptr);
    // Only the path comes from the active manager; the bytes are this archive's, so the result is
    // three and not main.
    EXPECT_EQ(std::string(shared->Buffer->begin(), shared->Buffer->end()), "three");
    EXPECT_TRUE(three->HasFile("own.bin"));
    EXPECT_EQ(three->LoadFile(CRC64("own.bin")), nullptr);
}
