// What an archive costs at start-up as it grows: opening a KVA and indexing
// its list of N names (written by StormLib), splitting a list of N lines that
// name one file, and refusing a K2A entry whose bzip2 data (written by
// Python's zipfile) expands to 256 MiB from a file of under 1 KiB; and
// opening a texture pack of 3,000 PNG files (about 390 MB, written by
// Python's zipfile and zlib) and reading every picture.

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

// Times how the archive classes load, list, read or refuse archives that are built once in a
// folder under the system's temporary directory. A benchmark that needs a file asks a builder for
// its path before the timed loop, so writing is not measured. The builder returns a file that
// already exists, so a change to its contents shows only after the old file is deleted. Builders
// end the process on failure, while benchmarks report a wrong result through SkipWithError. The
// list-splitting benchmark works on memory alone.
const std::filesystem::path kFolder = std::filesystem::temp_directory_path() / "qnz-bench-archive-startup";

// The count is part of the file name, so each size keeps its own archive: 1000 gives
// names-1000.kva with entry-0 to entry-999.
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

// The archive kFolder/name, written once by the Python script (which gets
// the path to write as its argument).
std::string PythonWritten(const std::string& name, const std::string& script) {
    const std::string path = (kFolder / name).string();
    if (std::filesystem::exists(path)) {
        return path;
    }
    std::filesystem::create_directories(kFolder);
    const std::string scriptPath = path + ".py";
    FILE* out = std::fopen(scriptPath.c_str(), "w");
    // The result is held rather than acted on, so that the file is still closed when the write
    // fails.
    const bool written = out != nullptr && std::fputs(script.c_str(), out) >= 0;
    // Buffered text may reach the disk only at fclose, so its result counts too. The null test
    // comes first because fclose must not get a null pointer.
    if (out == nullptr || std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "cannot write %s\n", scriptPath.c_str());
        std::exit(1);
    }
    // Python writes to a .part file, which is renamed only if the script succeeds. The existence
    // test above therefore does not take a half-written archive for a finished one.
    const std::string command =
        "/usr/bin/python3 '" + scriptPath + "' '" + path + ".part' && mv '" + path + ".part' '" + path + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    return path;
}

// The script writes 16 blocks of 16 << 20 zero bytes, 16 x 16 MiB = 256 MiB, which bzip2 shrinks
// to almost nothing.
std::string BombK2a() {
    return PythonWritten("bomb.k2a", "import sys, zipfile\n"
                                     "info = zipfile.ZipInfo('z.bin')\n"
                                     "info.compress_type = zipfile.ZIP_BZIP2\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                     "    with z.open(info, 'w', force_zip64=True) as f:\n"
                                     "        for _ in range(16):\n"
                                     "            f.write(bytes(16 << 20))\n");
}

// 3,000 pictures of 256 x 256 RGBA: a noisy half and a gradient half, as
// textures have both; deflated as the zip tool would.
std::string TexturePackK2a() {
    // A row is one filter byte and 256 x 4 = 1024 bytes of pixels. The 128 random rows hardly
    // compress, so they make up nearly all of the pack: 3000 x 128 x 1024 is about 393 million
    // bytes.
    return PythonWritten("texture-pack.k2a",
                         "import os, struct, sys, zipfile, zlib\n"
                         "def chunk(kind, data):\n"
                         "    return struct.pack('>I', len(data)) + kind + data + "
                         "struct.pack('>I', zlib.crc32(kind + data))\n"
                         "def png(i):\n"
                         "    rows = []\n"
                         "    for y in range(256):\n"
                         "        if y < 128:\n"
                         "            rows.append(b'\\0' + os.urandom(1024))\n"
                         "        else:\n"
                         "            rows.append(b'\\0' + bytes((x + y + i) & 255 for x in range(1024)))\n"
                         "    head = struct.pack('>IIBBBBB', 256, 256, 8, 6, 0, 0, 0)\n"
                         "    return (b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', head) + "
                         "chunk(b'IDAT', zlib.compress(b''.join(rows), 6)) + chunk(b'IEND', b''))\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                         "    for i in range(3000):\n"
                         "        z.writestr('textures/pack/%04d.png' % i, png(i))\n");
}

void BM_K2aTexturePackLoadAndReadAll(benchmark::State& state) {
    // The level is global to spdlog and another benchmark here turns logging off, so each one that
    // loads an archive sets its own.
    spdlog::set_level(spdlog::level::warn);
    const std::string path = TexturePackK2a();
    int64_t bytes = 0;
    for (auto _ : state) {
        // A new object in each iteration makes loading part of the measured time, along with the
        // reads.
        auto archive = std::make_shared<Vorn::K2aArchive>(path);
        archive->Load();
        size_t read = 0;
        for (const auto& [hash, name] : *archive->ListFiles()) {
            const auto file = archive->LoadFile(name);
            if (file == nullptr) {
                state.SkipWithError(("not read: " + name).c_str());
                // SkipWithError does not leave the loop by itself, so the return is needed.
                return;
            }
            read += file->Buffer->size();
        }
        // Must match range(3000) in the script. Without this test a partly loaded pack would pass
        // as a faster run.
        if (archive->ListFiles()->size() != 3000) {
            state.SkipWithError("the pack did not load whole");
            return;
        }
        bytes += static_cast<int64_t>(read);
    }
    // The sum already covers all iterations, so it is not multiplied by their number.
    state.SetBytesProcessed(bytes);
}
// Wall-clock time, so that waiting for the disk counts in the rate.
BENCHMARK(BM_K2aTexturePackLoadAndReadAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KvaLoadWithListOfNames(benchmark::State& state) {
    spdlog::set_level(spdlog::level::warn);
    const std::string path = KvaWithNames(state.range(0));
    for (auto _ : state) {
        auto archive = std::make_shared<Vorn::KvaArchive>(path);
        archive->Load();
        benchmark::DoNotOptimize(archive->ListFiles()->size());
    }
    // One item is one name, so the rate stays level across the sizes if the cost grows in step
    // with the list.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KvaLoadWithListOfNames)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_KvaSplitListOfOneName(benchmark::State& state) {
    std::vector<char> list;
    // 20 bytes with its line ending, so a million lines make a list of 20 MB.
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
    // Loaded once outside the loop, so that only the refusal is timed, repeated on the same
    // archive.
    auto archive = std::make_shared<Vorn::K2aArchive>(path);
    archive->Load();
    for (auto _ : state) {
        // Null is the expected result here; anything else means the entry was expanded, and the
        // timing would not be that of a refusal.
        if (archive->LoadFile("z.bin") != nullptr) {
            state.SkipWithError("the entry was read");
            break;
        }
    }
}
BENCHMARK(BM_K2aRefuseExpandingEntry)->Unit(benchmark::kMicrosecond);

} // namespace
