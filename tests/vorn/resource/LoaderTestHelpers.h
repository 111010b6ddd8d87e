#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <StormLib.h>
#include <gtest/gtest.h>

#include "ResourceTestHelpers.h"
#include "vorn/resource/ResourceFactory.h"
#include "vorn/resource/stream/BinaryReader.h"

namespace LoaderTest {

// The 64-byte binary resource header: byte order, custom flag, type code,
// version and identifier, each in the byte order byte 0 names.
inline std::string Header(uint8_t byteOrder, bool custom, uint32_t type, int32_t version,
                          uint64_t id = 0x1122334455667788ull) {
    std::string header(64, '\0');
    const bool big = byteOrder != 0;
    auto put = [&](size_t offset, uint64_t value, int size) {
        for (int i = 0; i < size; i++) {
            const int shift = big ? 8 * (size - 1 - i) : 8 * i;
            header[offset + i] = static_cast<char>((value >> shift) & 0xFF);
        }
    };
    header[0] = static_cast<char>(byteOrder);
    header[1] = custom ? 1 : 0;
    put(4, type, 4);
    put(8, static_cast<uint32_t>(version), 4);
    put(12, id, 8);
    return header;
}

inline std::string U32Le(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; i++) {
        bytes[i] = static_cast<char>(value >> (8 * i));
    }
    return bytes;
}

// Ends the whole test program when the guarded scope has not finished in
// time: a load that hangs must fail the run, not stall it.
class Watchdog {
public:
    explicit Watchdog(const char* what, std::chrono::seconds limit = std::chrono::seconds(30))
        : mThread([this, what, limit]() {
              std::unique_lock<std::mutex> lock(mMutex);
              if (!mDone.wait_for(lock, limit, [this]() { return mFinished; })) {
                  std::fprintf(stderr, "watchdog: %s did not finish within %lld s\n", what,
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::_Exit(3);
              }
          }) {}
    ~Watchdog() {
        {
            const std::lock_guard<std::mutex> lock(mMutex);
            mFinished = true;
        }
        mDone.notify_all();
        mThread.join();
    }

private:
    std::mutex mMutex;
    std::condition_variable mDone;
    bool mFinished = false;
    std::thread mThread;
};

// Writes an MPQ archive with StormLib (files in the order given, with a listfile).
inline void MakeMpq(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& files) {
    std::filesystem::create_directories(path.parent_path());
    HANDLE mpq = nullptr;
    ASSERT_TRUE(SFileCreateArchive(path.c_str(), MPQ_CREATE_LISTFILE | MPQ_CREATE_ARCHIVE_V2,
                                   static_cast<DWORD>(files.size() + 8), &mpq))
        << "StormLib could not create " << path;
    for (const auto& [name, data] : files) {
        HANDLE file = nullptr;
        ASSERT_TRUE(SFileCreateFile(mpq, name.c_str(), 0, static_cast<DWORD>(data.size()), 0,
                                    MPQ_FILE_COMPRESS | MPQ_FILE_REPLACEEXISTING, &file))
            << name;
        if (!data.empty()) {
            ASSERT_TRUE(SFileWriteFile(file, data.data(), static_cast<DWORD>(data.size()), MPQ_COMPRESSION_ZLIB));
        }
        ASSERT_TRUE(SFileFinishFile(file));
    }
    ASSERT_TRUE(SFileCloseArchive(mpq));
}

} // namespace LoaderTest
