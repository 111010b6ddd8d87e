// Reading every entry of a 200 MiB K2A (written by Python's zipfile) and of a
// KVA with 20,000 small files (written by StormLib), through the archive layer
// and directly through libzip and StormLib, in the same run. Threaded forms
// split the entries between the threads.
//
// Reading the figures of the threaded forms (->Threads(N)): one iteration of a
// thread reads its 1/N share of the entries, and Google Benchmark divides the
// wall time by the iterations of all threads together; so the time column is
// the wall time of one whole pass divided by N, not the time of a pass. The
// label says so, and "entries/s" and "bytes/s" (totals over all threads) are
// the figures to compare across thread counts.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>
#include <zip.h>

#include "vorn/resource/MpqWriter.h"
#include "vorn/resource/archive/K2aArchive.h"
#include "vorn/resource/archive/KvaArchive.h"

namespace {

const std::filesystem::path kFolder = std::filesystem::temp_directory_path() / "qnz-bench-archives";

struct Fixture {
    std::string k2aPath;
    std::vector<std::string> k2aNames;
    std::string kvaPath;
    std::vector<std::string> kvaNames;
};

std::string Text(size_t size, uint32_t seed) {
    // Words from a small vocabulary: compresses about as well as game text data.
    static const char* words[] = {"vertex ", "texture ", "display ", "list ", "matrix ", "light ", "0x3F ", "\n"};
    std::mt19937 random(seed);
    std::string s;
    s.reserve(size + 16);
    while (s.size() < size) {
        s += words[random() % 8];
    }
    s.resize(size);
    return s;
}

const Fixture& GetFixture() {
    static const Fixture fixture = [] {
        spdlog::set_level(spdlog::level::warn);
        Fixture f;
        std::filesystem::create_directories(kFolder);
        f.k2aPath = (kFolder / "big.k2a").string();
        for (int i = 0; i < 200; i++) {
            f.k2aNames.push_back("data/" + std::to_string(i) + ".bin");
        }
        if (!std::filesystem::exists(f.k2aPath)) {
            const std::string script =
                "import sys, zipfile, random\n"
                "words = [b'vertex ', b'texture ', b'display ', b'list ', b'matrix ', b'light ', b'0x3F ', b'\\n']\n"
                "with zipfile.ZipFile(sys.argv[1] + '.tmp', 'w', zipfile.ZIP_DEFLATED, compresslevel=6) as z:\n"
                "    for i in range(200):\n"
                "        r = random.Random(i)\n"
                "        data = b''.join(r.choice(words) for _ in range(150000))[:1 << 20]\n"
                "        z.writestr('data/%d.bin' % i, data)\n";
            const std::string command =
                "/usr/bin/python3 -c \"$QNZ_SCRIPT\" " + f.k2aPath + " && mv " + f.k2aPath + ".tmp " + f.k2aPath;
            setenv("QNZ_SCRIPT", script.c_str(), 1);
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "could not write %s\n", f.k2aPath.c_str());
                std::exit(1);
            }
        }
        f.kvaPath = (kFolder / "small.kva").string();
        std::vector<ResourceTest::MpqEntry> entries;
        for (int i = 0; i < 20000; i++) {
            f.kvaNames.push_back("objects/" + std::to_string(i / 100) + "/" + std::to_string(i) + ".bin");
            entries.push_back({f.kvaNames.back(), Text(1024 + (i * 37) % 3072, static_cast<uint32_t>(i))});
        }
        if (!std::filesystem::exists(f.kvaPath)) {
            if (!ResourceTest::WriteMpq(f.kvaPath + ".tmp", entries)) {
                std::fprintf(stderr, "could not write %s\n", f.kvaPath.c_str());
                std::exit(1);
            }
            std::filesystem::rename(f.kvaPath + ".tmp", f.kvaPath);
        }
        return f;
    }();
    return fixture;
}

// The entries one benchmark thread reads; returns how many.
template <typename F> int64_t ForShare(const benchmark::State& state, const std::vector<std::string>& names, F&& read) {
    int64_t count = 0;
    for (size_t i = static_cast<size_t>(state.thread_index()); i < names.size();
         i += static_cast<size_t>(state.threads())) {
        read(names[i]);
        ++count;
    }
    return count;
}

// Entries per second over all threads, and what the time column means.
void Label(benchmark::State& state, int64_t entries) {
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
    if (state.threads() > 1) {
        state.SetLabel("time = one pass of all entries / " + std::to_string(state.threads()));
    } else {
        state.SetLabel("time = one pass of all entries");
    }
}

void BM_K2aArchive_ReadAll(benchmark::State& state) {
    const Fixture& f = GetFixture();
    static std::shared_ptr<Vorn::K2aArchive> archive;
    if (state.thread_index() == 0) {
        archive = std::make_shared<Vorn::K2aArchive>(f.k2aPath);
        archive->Load();
    }
    int64_t bytes = 0;
    int64_t entries = 0;
    for (auto _ : state) {
        entries += ForShare(state, f.k2aNames, [&](const std::string& name) {
            const auto file = archive->LoadFile(name);
            bytes += static_cast<int64_t>(file->Buffer->size());
        });
    }
    state.SetBytesProcessed(bytes);
    Label(state, entries);
}

void BM_Libzip_ReadAll(benchmark::State& state) {
    const Fixture& f = GetFixture();
    zip* handle = zip_open(f.k2aPath.c_str(), ZIP_RDONLY, nullptr);
    int64_t bytes = 0;
    int64_t entries = 0;
    for (auto _ : state) {
        entries += ForShare(state, f.k2aNames, [&](const std::string& name) {
            const zip_int64_t index = zip_name_locate(handle, name.c_str(), 0);
            zip_stat_t stat;
            zip_stat_index(handle, static_cast<zip_uint64_t>(index), 0, &stat);
            std::vector<char> buffer(stat.size);
            zip_file_t* entry = zip_fopen_index(handle, static_cast<zip_uint64_t>(index), 0);
            zip_fread(entry, buffer.data(), stat.size);
            zip_fclose(entry);
            bytes += static_cast<int64_t>(buffer.size());
        });
    }
    zip_discard(handle);
    state.SetBytesProcessed(bytes);
    Label(state, entries);
}

void BM_KvaArchive_ReadAll(benchmark::State& state) {
    const Fixture& f = GetFixture();
    static std::shared_ptr<Vorn::KvaArchive> archive;
    if (state.thread_index() == 0) {
        archive = std::make_shared<Vorn::KvaArchive>(f.kvaPath);
        archive->Load();
    }
    int64_t bytes = 0;
    int64_t entries = 0;
    for (auto _ : state) {
        entries += ForShare(state, f.kvaNames, [&](const std::string& name) {
            const auto file = archive->LoadFile(name);
            bytes += static_cast<int64_t>(file->Buffer->size());
        });
    }
    state.SetBytesProcessed(bytes);
    Label(state, entries);
}

void BM_StormLib_ReadAll(benchmark::State& state) {
    const Fixture& f = GetFixture();
    HANDLE mpq = nullptr;
    SFileOpenArchive(f.kvaPath.c_str(), 0, MPQ_OPEN_READ_ONLY, &mpq);
    int64_t bytes = 0;
    int64_t entries = 0;
    for (auto _ : state) {
        for (const std::string& name : f.kvaNames) {
            ++entries;
            HANDLE file = nullptr;
            SFileOpenFileEx(mpq, name.c_str(), SFILE_OPEN_FROM_MPQ, &file);
            const DWORD size = SFileGetFileSize(file, nullptr);
            std::vector<char> buffer(size);
            DWORD read = 0;
            SFileReadFile(file, buffer.data(), size, &read, nullptr);
            SFileCloseFile(file);
            bytes += read;
        }
    }
    SFileCloseArchive(mpq);
    state.SetBytesProcessed(bytes);
    Label(state, entries);
}

} // namespace

BENCHMARK(BM_Libzip_ReadAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_K2aArchive_ReadAll)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Threads(8);
BENCHMARK(BM_StormLib_ReadAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KvaArchive_ReadAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(8);
