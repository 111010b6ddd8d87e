#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/SetAside.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"
#include "support/SmallFileSystem.h"
#include "support/WaitFor.h"
#include "vorn/n64/Os.h"

namespace {

TEST(Eeprom, ProbeReportsFourKilobits) {
    EXPECT_EQ(osEepromProbe(nullptr), 1);
}

TEST(Eeprom, FirstWriteCreatesZeroedImageReadBackByPython) {
    ScratchFolder dir;
    std::array<uint8_t, 8> block = {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4};
    ASSERT_EQ(osEepromLongWrite(nullptr, 3, block.data(), 8), 0);

    const std::string verdict = RunPython("d = open(\"default.sav\", \"rb\").read()\n"
                                          "assert len(d) == 512, len(d)\n"
                                          "assert d[24:32] == bytes([0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4]), d[24:32]\n"
                                          "assert d[:24] == bytes(24) and d[32:] == bytes(480)\n"
                                          "print(\"ok\")");
    EXPECT_EQ(verdict, "ok\n");

    std::array<uint8_t, 8> back{};
    EXPECT_EQ(osEepromLongRead(nullptr, 3, back.data(), 8), 0);
    EXPECT_EQ(back, block);
    EXPECT_FALSE(std::filesystem::exists("default.sav.tmp"));
}

TEST(Eeprom, WritesKeepTheOtherBlocksAndReadFromPythonWrittenFile) {
    ScratchFolder dir;
    ASSERT_EQ(RunPython("open(\"default.sav\", \"wb\").write(bytes(range(256)) * 2)"), "");

    std::array<uint8_t, 16> two{};
    two.fill(0xAB);
    ASSERT_EQ(osEepromLongWrite(nullptr, 63, two.data(), 8), 0) << "the last block";
    ASSERT_EQ(osEepromWrite(nullptr, 0, two.data()), 0);

    std::array<uint8_t, 512> image{};
    ASSERT_EQ(osEepromLongRead(nullptr, 0, image.data(), 512), 0);
    for (int i = 0; i < 512; i++) {
        const uint8_t expected = (i < 8 || i >= 504) ? 0xAB : static_cast<uint8_t>(i % 256);
        ASSERT_EQ(image[i], expected) << "byte " << i;
    }
    std::array<uint8_t, 8> one{};
    EXPECT_EQ(osEepromRead(nullptr, 1, one.data()), 0);
    EXPECT_EQ(one[0], 8);
    EXPECT_FALSE(std::filesystem::exists("default.sav.bad")) << "a 512-byte image was kept as of the wrong size";
}

TEST(Eeprom, WholeImageWriteReplacesAShortFile) {
    ScratchFolder dir;
    std::ofstream("default.sav", std::ios::binary) << "short";
    std::array<uint8_t, 8> out{};
    out.fill(0x11);
    EXPECT_EQ(osEepromLongRead(nullptr, 0, out.data(), 8), -1) << "a short file is no image";
    EXPECT_EQ(out[0], 0x11);

    EXPECT_EQ(osEepromLongWrite(nullptr, 2, out.data(), 8), 0) << "a short image is replaced by zeros";
    std::array<uint8_t, 512> image{};
    image.fill(0x5A);
    EXPECT_EQ(osEepromLongWrite(nullptr, 0, image.data(), 512), 0);
    EXPECT_EQ(std::filesystem::file_size("default.sav"), 512u);
    std::array<uint8_t, 8> back{};
    EXPECT_EQ(osEepromLongRead(nullptr, 2, back.data(), 8), 0);
    EXPECT_EQ(back[0], 0x5A);
}

TEST(Eeprom, MissingFileReadFailsWithoutTouchingTheBuffer) {
    ScratchFolder dir;
    std::array<uint8_t, 8> buffer{};
    buffer.fill(0x77);
    EXPECT_EQ(osEepromLongRead(nullptr, 0, buffer.data(), 8), -1);
    EXPECT_EQ(osEepromRead(nullptr, 5, buffer.data()), -1);
    for (uint8_t b : buffer) {
        EXPECT_EQ(b, 0x77);
    }
}

TEST(Eeprom, RequestsOutsideTheChipAreRefused) {
    ScratchFolder dir;
    std::array<uint8_t, 512> image{};
    image.fill(0x42);
    ASSERT_EQ(osEepromLongWrite(nullptr, 0, image.data(), 512), 0);

    std::array<uint8_t, 600> big{};
    big.fill(0x99);
    struct Case {
        uint8_t address;
        int32_t length;
    };
    for (const Case c :
         {Case{64, 8}, Case{255, 8}, Case{63, 9}, Case{0, 513}, Case{1, 512}, Case{0, -1}, Case{10, INT32_MIN}}) {
        EXPECT_EQ(osEepromLongWrite(nullptr, c.address, big.data(), c.length), -1)
            << "write at " << int(c.address) << " length " << c.length;
        EXPECT_EQ(osEepromLongRead(nullptr, c.address, big.data(), c.length), -1)
            << "read at " << int(c.address) << " length " << c.length;
    }
    EXPECT_EQ(osEepromWrite(nullptr, 64, big.data()), -1);
    EXPECT_EQ(osEepromLongWrite(nullptr, 0, nullptr, 8), -1);
    EXPECT_EQ(big[0], 0x99) << "refused reads copy nothing";

    std::array<uint8_t, 512> back{};
    ASSERT_EQ(osEepromLongRead(nullptr, 0, back.data(), 512), 0);
    EXPECT_EQ(back, image) << "refused writes change nothing";
    EXPECT_EQ(std::filesystem::file_size("default.sav"), 512u);
}

// A write that fails reports it, and the save on disk stays as it was.
TEST(Eeprom, FailedWriteReportsFailureAndKeepsTheSave) {
    namespace fs = std::filesystem;
    ScratchFolder dir;
    std::array<uint8_t, 8> block{};

    // A full disk.
    {
        SmallFileSystem disk((dir.Path() / "disk").string());
        if (disk.Mounted()) {
            fs::current_path("disk");
            block.fill(3);
            ASSERT_EQ(osEepromWrite(nullptr, 0, block.data()), 0);
            disk.Fill();
            block.fill(4);
            EXPECT_EQ(osEepromWrite(nullptr, 0, block.data()), -1);
            std::array<uint8_t, 8> back{};
            ASSERT_EQ(osEepromRead(nullptr, 0, back.data()), 0);
            EXPECT_EQ(back[0], 3);
            EXPECT_EQ(fs::file_size("default.sav"), 512u);
            fs::current_path(dir.Path());
        }
    }

    // A save of the wrong size that cannot be kept aside (every copy name
    // taken by a folder holding files) is not replaced.
    WriteFileBytes("default.sav", std::string(700, 'w'));
    for (int number = 1; number <= Platform::kMaxSetAsideNames; number++) {
        const std::string name = Platform::SetAsideName("default.sav", number);
        fs::remove(name);
        fs::create_directories(name + "/inside");
    }
    block.fill(5);
    EXPECT_EQ(osEepromWrite(nullptr, 0, block.data()), -1);
    EXPECT_EQ(ReadFileBytes("default.sav"), std::string(700, 'w'));
    EXPECT_TRUE(fs::exists("default.sav.bad-8/inside"));
    EXPECT_TRUE(fs::exists("default.sav.bad/inside"));
}

// Every write reads the whole image and writes it back. Writers of different
// blocks at once, threads of one process (both engines share the save) and
// processes on one folder, must each find their last write of every block.
TEST(Eeprom, WritersOfDifferentBlocksAtOnceKeepEveryBlock) {
    ScratchFolder dir;
    constexpr int kWrites = 60;
    // Block b holds its writer's count, its writes numbered 1 to kWrites.
    const auto Writer = [](uint8_t blockNumber) {
        bool ok = true;
        for (int i = 1; i <= kWrites; i++) {
            std::array<uint8_t, 8> data;
            data.fill(static_cast<uint8_t>(i));
            ok = osEepromWrite(nullptr, blockNumber, data.data()) == 0 && ok;
        }
        return ok;
    };
    const uint8_t processBlocks[] = {40, 41};
    std::vector<pid_t> processes;
    for (const uint8_t blockNumber : processBlocks) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            _exit(Writer(blockNumber) ? 0 : 1);
        }
        processes.push_back(pid);
    }
    const uint8_t threadBlocks[] = {0, 1, 2, 3};
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (const uint8_t blockNumber : threadBlocks) {
        threads.emplace_back([&, blockNumber] { failed += Writer(blockNumber) ? 0 : 1; });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const pid_t pid : processes) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process's write failed";
    }
    EXPECT_EQ(failed, 0);
    const std::string image = ReadFileBytes("default.sav");
    ASSERT_EQ(image.size(), 512u);
    for (const uint8_t blockNumber : {0, 1, 2, 3, 40, 41}) {
        EXPECT_EQ(image.substr(blockNumber * 8, 8), std::string(8, static_cast<char>(kWrites)))
            << "block " << int(blockNumber) << " lost its last write";
    }
}

// tolvane holds its program folder locked for the whole run, and both
// engines save there: a write in a process that holds the save's folder goes
// ahead (no other process can hold it meanwhile), where waiting on that lock
// would wait for ever. Another process still waits for the holder (a few
// seconds at most).
TEST(Eeprom, AWriteInTheProcessThatHoldsTheFolderLockedGoesAhead) {
    ScratchFolder dir;
    int ready[2] = {-1, -1};
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::array<uint8_t, 8> data;
        data.fill(0x11);
        const bool written = folder >= 0 && flock(folder, LOCK_EX) == 0 && osEepromWrite(nullptr, 5, data.data()) == 0;
        const char said = written ? 'y' : 'n';
        (void)!write(ready[1], &said, 1);
        // Holds the folder until it is killed.
        pause();
        _exit(0);
    }
    close(ready[1]);
    pollfd answer{ready[0], POLLIN, 0};
    const bool answered = poll(&answer, 1, 60000) == 1;
    char said = 0;
    if (answered) {
        (void)!read(ready[0], &said, 1);
    }
    // The holder still runs: a write of this process waits for its end.
    std::atomic<bool> done{false};
    std::thread other([&] {
        std::array<uint8_t, 8> data;
        data.fill(0x22);
        osEepromWrite(nullptr, 6, data.data());
        done = true;
    });
    const bool waited = !WaitFor([&] { return done.load(); }, std::chrono::seconds(1));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    other.join();
    close(ready[0]);

    ASSERT_TRUE(answered) << "the write in the process holding the folder never returned";
    EXPECT_EQ(said, 'y') << "the write in the process holding the folder failed";
    EXPECT_TRUE(waited) << "a write of another process did not wait for the folder's holder";
    const std::string image = ReadFileBytes("default.sav");
    ASSERT_EQ(image.size(), 512u);
    EXPECT_EQ(image.substr(5 * 8, 8), std::string(8, '\x11'));
    EXPECT_EQ(image.substr(6 * 8, 8), std::string(8, '\x22'));
}

// A process that holds the save's folder and never lets go (stopped, hung, or
// another program's run holding its program folder) must not freeze the
// game: the write waits a few seconds, then fails with one line naming the
// save and the holder, and writes nothing. Once the holder lets go, writes go
// ahead again.
TEST(Eeprom, AFolderHeldByAStoppedProcessFailsTheWriteInsteadOfFreezingTheGame) {
    ScratchFolder dir;
    std::array<uint8_t, 8> block{};
    block.fill(0x31);
    ASSERT_EQ(osEepromWrite(nullptr, 1, block.data()), 0);
    const std::string before = ReadFileBytes("default.sav");

    int ready[2] = {-1, -1};
    int release[2] = {-1, -1};
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(release[1]);
        const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const char said = folder >= 0 && flock(folder, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &said, 1);
        char go = 0;
        (void)!read(release[0], &go, 1);
        _exit(0); // lets go of the folder
    }
    close(ready[1]);
    close(release[0]);
    char said = 0;
    pollfd answer{ready[0], POLLIN, 0};
    ASSERT_EQ(poll(&answer, 1, 60000), 1);
    ASSERT_EQ(read(ready[0], &said, 1), 1);
    ASSERT_EQ(said, 'y') << "the holder could not lock the folder";
    ASSERT_EQ(kill(holder, SIGSTOP), 0);

    LogCapture log(spdlog::level::warn);
    std::atomic<bool> done{false};
    std::atomic<int32_t> result{0};
    std::thread writer([&] {
        std::array<uint8_t, 8> data;
        data.fill(0x42);
        result = osEepromWrite(nullptr, 2, data.data());
        done = true;
    });
    const bool returned = WaitFor([&] { return done.load(); });
    if (!returned) {
        kill(holder, SIGKILL); // frees the writer, so the test can end
    }
    writer.join();
    const std::vector<std::string> lines = log.Lines();

    kill(holder, SIGCONT);
    if (returned) {
        (void)!write(release[1], "x", 1);
    }
    int status = 0;
    waitpid(holder, &status, 0);
    close(ready[0]);
    close(release[1]);

    ASSERT_TRUE(returned) << "the write waited for ever on the stopped holder";
    EXPECT_EQ(result, -1) << "a write that did not happen reported success";
    EXPECT_EQ(ReadFileBytes("default.sav"), before) << "the refused write changed the save";
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        EXPECT_EQ(entry.path().filename().string().find(".~qnz~"), std::string::npos)
            << "the refused write left " << entry.path();
    }
    ASSERT_EQ(lines.size(), 1u) << log.Text();
    EXPECT_NE(lines[0].find("./default.sav"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("process " + std::to_string(holder)), std::string::npos) << lines[0];

    block.fill(0x53);
    ASSERT_EQ(osEepromWrite(nullptr, 2, block.data()), 0) << "a write after the holder let go failed";
    EXPECT_EQ(ReadFileBytes("default.sav").substr(2 * 8, 8), std::string(8, '\x53'));
    EXPECT_EQ(ReadFileBytes("default.sav").substr(1 * 8, 8), std::string(8, '\x31'));
}

// A leftover of an interrupted write is cleared by the next write, and named,
// when it is a minute old, or dated more than a minute ahead (the clock was
// set back since the crash): it cannot be a write in progress.
TEST(Eeprom, LeftoversOfACutWriteAreClearedAndNamedEvenWhenDatedAhead) {
    struct Case {
        const char* name;
        int secondsAhead;
        bool cleared;
    };
    const Case cases[] = {
        {"default.sav.~qnz~Old123", -120, true},
        {"default.sav.~qnz~Ahe4d5", 7200, true},
        {"default.sav.~qnz~Near67", 20, false},
    };
    ScratchFolder dir;
    for (const Case& c : cases) {
        WriteFileBytes(c.name, "half an image");
        const timespec times[2] = {{std::time(nullptr) + c.secondsAhead, 0}, {std::time(nullptr) + c.secondsAhead, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, c.name, times, 0), 0);
    }
    LogCapture log(spdlog::level::warn);
    std::array<uint8_t, 8> block{};
    ASSERT_EQ(osEepromWrite(nullptr, 0, block.data()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::filesystem::exists(c.name), !c.cleared);
        EXPECT_EQ(log.Contains(std::string("Removed ./") + c.name + ", left by an EEPROM write that was cut short"),
                  c.cleared)
            << log.Text();
    }
}

// A file that is not a 512-byte image (cut short, longer, another program's)
// is kept whole as "default.sav.bad" by whichever write replaces it; reads of
// a longer file still see its first 512 bytes, and the new image starts from
// them.
TEST(Eeprom, EveryWriteKeepsAFileOfTheWrongSizeAsBad) {
    namespace fs = std::filesystem;
    struct Write {
        const char* name;
        uint8_t address;
        int32_t length;
        int32_t (*call)(uint8_t address, uint8_t* buffer, int32_t length);
    };
    const Write writes[] = {
        {"osEepromWrite", 3, 8, [](uint8_t a, uint8_t* b, int32_t) { return osEepromWrite(nullptr, a, b); }},
        {"osEepromLongWrite", 1, 16,
         [](uint8_t a, uint8_t* b, int32_t n) { return osEepromLongWrite(nullptr, a, b, n); }},
        {"whole image", 0, 512, [](uint8_t a, uint8_t* b, int32_t n) { return osEepromLongWrite(nullptr, a, b, n); }},
    };
    for (const size_t size : {size_t{0}, size_t{5}, size_t{511}, size_t{513}, size_t{2048}}) {
        for (const Write& w : writes) {
            SCOPED_TRACE(std::string(w.name) + " on a file of " + std::to_string(size) + " bytes");
            ScratchFolder dir;
            std::string old(size, '\0');
            for (size_t i = 0; i < size; i++) {
                old[i] = static_cast<char>(i * 7 + 1);
            }
            WriteFileBytes("default.sav", old);
            std::array<uint8_t, 8> first{};
            EXPECT_EQ(osEepromRead(nullptr, 0, first.data()), size >= 512 ? 0 : -1);

            std::array<uint8_t, 512> data{};
            data.fill(0xC3);
            ASSERT_EQ(w.call(w.address, data.data(), w.length), 0);
            EXPECT_EQ(ReadFileBytes("default.sav.bad"), old) << "the old file was not kept whole";
            std::string expected = size >= 512 ? old.substr(0, 512) : std::string(512, '\0');
            expected.replace(w.address * 8, w.length, std::string(w.length, '\xC3'));
            EXPECT_EQ(ReadFileBytes("default.sav"), expected);

            // Now an image: later writes keep nothing more.
            fs::remove("default.sav.bad");
            ASSERT_EQ(osEepromWrite(nullptr, 63, data.data()), 0);
            EXPECT_FALSE(fs::exists("default.sav.bad"));
        }
    }
}

// A save kept elsewhere behind a symbolic link keeps receiving the writes, and
// a link standing at the side file's name is never written through.
TEST(Eeprom, SaveBehindALinkStaysALinkAndTheSideFileNeverFollowsOne) {
    namespace fs = std::filesystem;
    ScratchFolder dir;
    fs::create_directories("cloud/saves");
    fs::create_symlink("saves/real.sav", "cloud/link.sav");
    fs::create_symlink("cloud/link.sav", "default.sav"); // a chain of two links
    std::ofstream("victim") << "untouched";
    fs::create_symlink("../../victim", "cloud/saves/real.sav.tmp");

    std::array<uint8_t, 8> block{};
    block.fill(0x5A);
    ASSERT_EQ(osEepromWrite(nullptr, 2, block.data()), 0);
    EXPECT_TRUE(fs::is_symlink("default.sav"));
    EXPECT_TRUE(fs::is_symlink("cloud/link.sav"));
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status("cloud/saves/real.sav")));
    const std::string saved = ReadFileBytes("cloud/saves/real.sav");
    ASSERT_EQ(saved.size(), 512u);
    EXPECT_EQ(saved.substr(16, 8), std::string(8, '\x5A'));
    EXPECT_EQ(ReadFileBytes("victim"), "untouched");
    EXPECT_TRUE(fs::is_symlink("cloud/saves/real.sav.tmp")) << "a file of the user's beside the target stays";

    std::array<uint8_t, 8> back{};
    ASSERT_EQ(osEepromRead(nullptr, 2, back.data()), 0);
    EXPECT_EQ(back, block);
}

// A FIFO where the save or its side file should be must not hang the game.
TEST(Eeprom, FifoAtTheSaveIsRefusedWithoutWaiting) {
    ScratchFolder dir;
    ASSERT_EQ(mkfifo("default.sav", 0600), 0);
    std::array<uint8_t, 8> back{};
    EXPECT_EQ(osEepromRead(nullptr, 0, back.data()), -1);
    EXPECT_EQ(osEepromWrite(nullptr, 0, back.data()), -1) << "a FIFO is not replaced by a save";
    EXPECT_TRUE(std::filesystem::is_fifo("default.sav"));

    std::filesystem::remove("default.sav");
    ASSERT_EQ(mkfifo("default.sav.tmp", 0600), 0);
    back.fill(7);
    EXPECT_EQ(osEepromWrite(nullptr, 0, back.data()), 0);
    EXPECT_EQ(std::filesystem::file_size("default.sav"), 512u);
}

} // namespace
