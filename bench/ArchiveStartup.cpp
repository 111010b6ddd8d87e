// What an archive costs at start-up as it grows: opening a KVA and indexing
// its list of N names (written by StormLib), splitting a list of N lines that
// name one file, and refusing a K2A entry whose bzip2 data (written by
// Python's zipfile) expands to 256 MiB from a file of under 1 KiB.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "vorn/resource/MpqWriter.h"
#include "vorn/resource/archive/K2aArchive.h"
#include "vorn/resource/archive/KvaArchive.h"

namespace {

const std::filesystem::path kFolder = std::filesystem::temp_directory_path() / "qnz-bench-archive-startup";

std::string KvaWithNames(int64_t count) {
    const std::string path = (kFolder / ("names-" + std::to_string(count) + ".kva")).string();
    if (std::filesystem::exists(path)) {
        return path;
    }
    std::vector<ResourceTest::MpqEntry> entries;
    for (int64_t i = 0; i < count; i++) {
        entries.push_back({"textures/entry-" + std::to_string(i) + ".bin", "x", 0, 0});
    }
    std::filesystem::create_directories(kFolder);
    if (!ResourceTest::WriteMpq(path, entries)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    return path;
}

std::string BombK2a() {
    const std::string path = (kFolder / "bomb.k2a").string();
    if (std::filesystem::exists(path)) {
        return path;
    }
    std::filesystem::create_directories(kFolder);
    const std::string script = "import sys, zipfile\n"
                               "info = zipfile.ZipInfo('z.bin')\n"
                               "info.compress_type = zipfile.ZIP_BZIP2\n"
                               "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                               "    with z.open(info, 'w', force_zip64=True) as f:\n"
                               "        for _ in range(16):\n"
                               "            f.write(bytes(16 << 20))\n";
    const std::string command = "/usr/bin/python3 -c \"" + script + "\" '" + path + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    return path;
}

void BM_KvaLoadWithListOfNames(benchmark::State& state) {
    spdlog::set_level(spdlog::level::warn);
    const std::string path = KvaWithNames(state.range(0));
    for (auto _ : state) {
        auto archive = std::make_shared<Vorn::KvaArchive>(path);
        archive->Load();
        benchmark::DoNotOptimize(archive->ListFiles()->size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KvaLoadWithListOfNames)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_KvaSplitListOfOneName(benchmark::State& state) {
    std::vector<char> list;
    const std::string line = "textures/entry.bin\r\n";
    for (int64_t i = 0; i < state.range(0); i++) {
        list.insert(list.end(), line.begin(), line.end());
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(Vorn::KvaArchive::SplitListFile(list).size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_KvaSplitListOfOneName)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_K2aRefuseExpandingEntry(benchmark::State& state) {
    spdlog::set_level(spdlog::level::off);
    const std::string path = BombK2a();
    auto archive = std::make_shared<Vorn::K2aArchive>(path);
    archive->Load();
    for (auto _ : state) {
        if (archive->LoadFile("z.bin") != nullptr) {
            state.SkipWithError("the entry was read");
            break;
        }
    }
}
BENCHMARK(BM_K2aRefuseExpandingEntry)->Unit(benchmark::kMicrosecond);

} // namespace
