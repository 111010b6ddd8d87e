// The work of resource loads that a frame's display lists cause, in the unit
// of the interpreter's frame budget (MeteredRenderingAPI.h): picoseconds of
// this machine's processor time on the release build, one thread. Each case
// loads through the resource manager on the calling thread, from a K2A
// written by Python's zipfile (deflated, as the packer writes them), and
// drops the resource again so that the next pass loads it anew.
//
//   bytes       a 1 MiB entry of text-like data read as a texture (inflated,
//               the pixels kept where they are), per byte   -> kWorkPerLoadedByte
//               and as a shader template, whose reader copies a byte at a time
//   elements    an XML display list of bare commands, per element
//                                                           -> kWorkPerXmlElement
//   attributes  XML lists of commands of 16 attributes (the combiner's), of
//               64 attributes an element (the most one may hold, where the
//               parser's cost per attribute is highest) and a vertex list of
//               10 a vertex: the time past the elements', per attribute
//                                                           -> kWorkPerXmlAttribute
//   hash        a path looked up by its hash among 20,000 and the resource
//               found in the cache, as a list's command by hash does
//                                                           -> kWorkPerHashResolve
//   text        a folder pushed from a 4 KiB path (G_PUSHCD), per byte
//                                                           -> kWorkPerTextByte
//   JSON, images, a binary list: below, with the weights of Vorn::LoadWork
// The "ps/item" counter is the figure a weight is read from (for attributes,
// after the element's share is taken off).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/resource/DisplayList.h"
#include "vorn/fast/resource/DisplayListXML.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/fast/resource/Vertex.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/resource/factory/GuiTextureFactory.h"
#include "vorn/utils/CRC64.h"

namespace {

const std::filesystem::path kFolder = std::filesystem::temp_directory_path() / "qnz-bench-load-work";
constexpr uint32_t kDisplayListType = 0x53444C54; // "SDLT", the sample engines' code
constexpr uint32_t kVertexType = 0x53565458;      // "SVTX"
constexpr uint32_t kTextureType = 0x53544558;     // "STEX"
constexpr uint32_t kGuiTextureType = 0x47544558;  // "GTEX"
constexpr int kElements = 20'000;
constexpr int kNames = 20'000;

// The archive: written once by Python, kept in the temporary folder.
std::string ArchivePath() {
    const std::string path = (kFolder / "load-work-parsers.k2a").string();
    if (std::filesystem::exists(path)) {
        return path;
    }
    std::filesystem::create_directories(kFolder);
    const std::string script = R"(
import random, struct, sys, zipfile
words = [b'vertex ', b'texture ', b'display ', b'list ', b'matrix ', b'light ', b'0x3F ', b'\n']
r = random.Random(1)
text = b''.join(r.choice(words) for _ in range(200000))[:1 << 20]
header = bytes([0, 0, 0, 0]) + struct.pack('<IiQ', 0x53484144, 0, 0)
header += bytes(64 - len(header))
n = int(sys.argv[2])
def xml(root, body):
    return ('<%s Version="0">\n' % root + body + '</%s>\n' % root).encode()
lerp = ('<SetCombineLERP A0="G_CCMUX_TEXEL0" B0="G_CCMUX_0" C0="G_CCMUX_SHADE" D0="G_CCMUX_0" '
        'Aa0="G_ACMUX_0" Ab0="G_ACMUX_0" Ac0="G_ACMUX_0" Ad0="G_ACMUX_1" A1="G_CCMUX_TEXEL0" '
        'B1="G_CCMUX_0" C1="G_CCMUX_SHADE" D1="G_CCMUX_0" Aa1="G_ACMUX_0" Ab1="G_ACMUX_0" '
        'Ac1="G_ACMUX_0" Ad1="G_ACMUX_1"/>\n')
wide = '<PipeSync ' + ' '.join('a%d="%d"' % (i, i) for i in range(63)) + '/>\n'
vtx = '<Vtx X="-12" Y="30" Z="7" S="512" T="1024" R="255" G="128" B="64" A="255" F="0"/>\n'
with zipfile.ZipFile(sys.argv[1] + '.tmp', 'w', zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    texture = bytes([0, 0, 0, 0]) + struct.pack('<IiQ', 0x53544558, 0, 0)
    texture += bytes(64 - len(texture)) + struct.pack('<IIII', 2, 512, 1024, len(text))
    z.writestr('bytes/texture', texture + text)
    z.writestr('bytes/shader', header + text)
    z.writestr('xml/bare', xml('DisplayList', '<PipeSync/>\n' * (n - 1) + '<EndDisplayList/>\n'))
    z.writestr('xml/lerp', xml('DisplayList', lerp * (n // 16)))
    z.writestr('xml/wide', xml('DisplayList', wide * (n // 64)))
    z.writestr('xml/vtx', xml('Vertex', vtx * (n // 10)))
    for i in range(20000):
        z.writestr('names/%d/%d' % (i // 100, i), header + b'x')
    # JSON: 1 MiB of text a case, the values as dense as each kind packs them.
    json = bytes([0, 0, 0, 0]) + struct.pack('<IiQ', 0x4A534F4E, 0, 0)
    json += bytes(64 - len(json))
    m = 1 << 20
    z.writestr('json/arrays', json + b'[' + b'[],' * (m // 3 - 1) + b'[]]')
    z.writestr('json/objects', json + b'[' + b'{},' * (m // 3 - 1) + b'{}]')
    z.writestr('json/numbers', json + b'[' + b'0,' * (m // 2 - 1) + b'0]')
    z.writestr('json/keys', json + b'{' + b','.join(b'"%d":0' % i for i in range(m // 10)) + b'}')
    z.writestr('json/string', json + b'["' + b'a' * (m - 4) + b'"]')
    z.writestr('json/escapes', json + b'["' + b'\\u00e9' * ((m - 4) // 6) + b'"]')
    z.writestr('json/digits', json + b'[0.' + b'1' * (m - 4) + b']')
    z.writestr('json/spaces', json + b'[' + b' ' * (m - 3) + b'0]')
    # Images typed GuiTexture by their sidecars, 1000 x 1000 pixels: PNG
    # rows of the costliest filter (Paeth) at 8 and 16 bits a sample, and
    # interlaced; JPEG of noise written by ffmpeg.
    import zlib
    meta = b'{"type": "GuiTexture", "version": 0}'
    def png(depth, interlace):
        def chunk(t, d):
            return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xFFFFFFFF)
        w = h = 1000
        row = bytes(r.randrange(256) for _ in range(w * 4 * depth // 8))
        if interlace:
            passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
            raw = b''
            for x0, y0, dx, dy in passes:
                pw, ph = (w - x0 + dx - 1) // dx, (h - y0 + dy - 1) // dy
                raw += (b'\x04' + row[:pw * 4 * depth // 8]) * ph
        else:
            raw = (b'\x04' + row) * h
        return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, 6, 0, 0, interlace))
                + chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b''))
    for name, data in (('png8', png(8, 0)), ('png16', png(16, 0)), ('png8i', png(8, 1))):
        z.writestr('img/' + name, data)
        z.writestr('img/' + name + '.meta', meta)
    import os, subprocess
    jpeg = sys.argv[1] + '.jpg'
    subprocess.run(['ffmpeg', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
                    'nullsrc=s=1000x1000,geq=random(1)*255:128:128', '-frames:v', '1', '-pix_fmt', 'yuvj444p',
                    '-q:v', '1', jpeg], check=True)
    z.writestr('img/jpeg', open(jpeg, 'rb').read())
    z.writestr('img/jpeg.meta', meta)
    os.remove(jpeg)
    # A binary display list of 1 MiB of commands.
    body = bytes([0, 0, 0, 0]) + struct.pack('<IiQ', 0x53444C54, 0, 0)
    body += bytes(64 - len(body)) + b'\x04' + bytes(7)
    z.writestr('bin/list', body + struct.pack('<II', 0xE7000000, 0) * ((1 << 17) - 1) + struct.pack('<II', 0xDF000000, 0))
)";
    setenv("QNZ_SCRIPT", script.c_str(), 1);
    const std::string command = "/usr/bin/python3 -c \"$QNZ_SCRIPT\" " + path + " " + std::to_string(kElements) +
                                " && mv " + path + ".tmp " + path;
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        std::exit(1);
    }
    return path;
}

Vorn::ResourceManager& Manager() {
    static const std::unique_ptr<Vorn::ResourceManager> manager = [] {
        spdlog::set_level(spdlog::level::off);
        auto archives = std::make_shared<Vorn::ArchiveManager>();
        archives->Init({ArchivePath()}, {});
        auto made = std::make_unique<Vorn::ResourceManager>(archives, 0);
        const auto loader = made->GetResourceLoader();
        loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryXMLDisplayListV0>(), 1, "DisplayList",
                                        kDisplayListType, 0);
        loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryXMLVertexV0>(), 1, "Vertex", kVertexType,
                                        0);
        loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryTextureV0>(), 0, "Texture",
                                        kTextureType, 0);
        loader->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryDisplayListV0>(), 0, "DisplayList",
                                        kDisplayListType, 0);
        loader->RegisterResourceFactory(std::make_shared<Vorn::ResourceFactoryBinaryGuiTextureV0>(), 0, "GuiTexture",
                                        kGuiTextureType, 0);
        return made;
    }();
    return *manager;
}

// Loads the entry anew each pass; `items` of it are what one load counts.
void Load(benchmark::State& state, const char* path, double items) {
    Vorn::ResourceManager& manager = Manager();
    if (manager.LoadResourceProcess(path) == nullptr) {
        state.SkipWithError("the entry does not load");
        return;
    }
    for (auto _ : state) {
        manager.UnloadResource(path);
        benchmark::DoNotOptimize(manager.LoadResourceProcess(path).get());
    }
    state.counters["ps/item"] =
        benchmark::Counter(items * 1e-12, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A texture: its pixels are the inflated bytes themselves.
void BM_LoadedTextureBytes(benchmark::State& state) {
    Load(state, "bytes/texture", 64 + 16 + (1 << 20));
}
BENCHMARK(BM_LoadedTextureBytes)->Unit(benchmark::kMillisecond);

// A shader template: its reader copies the text out whole.
//                                                     -> kWorkPerParsedTextByte
void BM_LoadedShaderBytes(benchmark::State& state) {
    Load(state, "bytes/shader", 64 + (1 << 20));
}
BENCHMARK(BM_LoadedShaderBytes)->Unit(benchmark::kMillisecond);

// Bytes come with every entry; the XML cases' byte share is small beside
// their elements' (some 12 bytes an element).
void BM_XmlBareElements(benchmark::State& state) {
    Load(state, "xml/bare", kElements + 1);
}
BENCHMARK(BM_XmlBareElements)->Unit(benchmark::kMillisecond);

// Per attribute, elements included: take kWorkPerXmlElement / 16 (/ 64, / 10) off.
void BM_XmlCombinerAttributes(benchmark::State& state) {
    Load(state, "xml/lerp", (kElements / 16) * 16);
}
BENCHMARK(BM_XmlCombinerAttributes)->Unit(benchmark::kMillisecond);

void BM_XmlWideElementAttributes(benchmark::State& state) {
    Load(state, "xml/wide", (kElements / 64) * 64);
}
BENCHMARK(BM_XmlWideElementAttributes)->Unit(benchmark::kMillisecond);

void BM_XmlVertexAttributes(benchmark::State& state) {
    Load(state, "xml/vtx", (kElements / 10) * 10);
}
BENCHMARK(BM_XmlVertexAttributes)->Unit(benchmark::kMillisecond);

// JSON: per value, both passes and the value's bytes included
//                                                         -> kWorkPerJsonValue
// and per byte for the texts of few values              -> kWorkPerParsedTextByte
constexpr double kJsonText = (1 << 20) - 64;
void BM_JsonArrayValues(benchmark::State& state) {
    Load(state, "json/arrays", (1 << 20) / 3);
}
BENCHMARK(BM_JsonArrayValues)->Unit(benchmark::kMillisecond);

void BM_JsonObjectValues(benchmark::State& state) {
    Load(state, "json/objects", (1 << 20) / 3);
}
BENCHMARK(BM_JsonObjectValues)->Unit(benchmark::kMillisecond);

void BM_JsonNumberValues(benchmark::State& state) {
    Load(state, "json/numbers", (1 << 20) / 2);
}
BENCHMARK(BM_JsonNumberValues)->Unit(benchmark::kMillisecond);

// Distinct keys, each a value and its key: two values.
void BM_JsonKeyValues(benchmark::State& state) {
    Load(state, "json/keys", 2 * ((1 << 20) / 10));
}
BENCHMARK(BM_JsonKeyValues)->Unit(benchmark::kMillisecond);

void BM_JsonStringBytes(benchmark::State& state) {
    Load(state, "json/string", kJsonText);
}
BENCHMARK(BM_JsonStringBytes)->Unit(benchmark::kMillisecond);

void BM_JsonEscapeBytes(benchmark::State& state) {
    Load(state, "json/escapes", kJsonText);
}
BENCHMARK(BM_JsonEscapeBytes)->Unit(benchmark::kMillisecond);

void BM_JsonDigitBytes(benchmark::State& state) {
    Load(state, "json/digits", kJsonText);
}
BENCHMARK(BM_JsonDigitBytes)->Unit(benchmark::kMillisecond);

void BM_JsonSpaceBytes(benchmark::State& state) {
    Load(state, "json/spaces", kJsonText);
}
BENCHMARK(BM_JsonSpaceBytes)->Unit(benchmark::kMillisecond);

// Images decoded to RGBA, per pixel (1000 x 1000; the compressed bytes'
// share is small beside it).                             -> kWorkPerDecodedPixel
void BM_GuiImagePixels(benchmark::State& state, const char* path) {
    Load(state, path, 1000 * 1000);
}
BENCHMARK_CAPTURE(BM_GuiImagePixels, png8, "img/png8")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GuiImagePixels, png16, "img/png16")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GuiImagePixels, png8_interlaced, "img/png8i")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GuiImagePixels, jpeg, "img/jpeg")->Unit(benchmark::kMillisecond);

// A binary display list, per byte: read a word at a time.
void BM_BinaryListBytes(benchmark::State& state) {
    Load(state, "bin/list", 64 + 8 + (1 << 20));
}
BENCHMARK(BM_BinaryListBytes)->Unit(benchmark::kMillisecond);

// A list's command by hash: the path of the hash, then the cached resource.
void BM_HashResolve(benchmark::State& state) {
    Vorn::ResourceManager& manager = Manager();
    const auto archives = manager.GetArchiveManager();
    std::vector<uint64_t> hashes;
    for (int i = 0; i < kNames; i += 97) {
        const std::string path = "names/" + std::to_string(i / 100) + "/" + std::to_string(i);
        hashes.push_back(CRC64(path.c_str()));
        manager.LoadResource(hashes.back());
    }
    size_t next = 0;
    for (auto _ : state) {
        const uint64_t hash = hashes[next++ % hashes.size()];
        benchmark::DoNotOptimize(archives->HashToCString(hash));
        benchmark::DoNotOptimize(manager.LoadResource(hash).get());
    }
    state.counters["ps/item"] =
        benchmark::Counter(1e-12, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HashResolve);

// A folder pushed from a path of 4 KiB (the longest text a list keeps).
void BM_TextBytes(benchmark::State& state) {
    const std::string path = "__KVA__" + std::string(4096 - 7 - 8, 'f') + "/texture";
    for (auto _ : state) {
        Fast::gfx_push_current_dir(path.c_str());
        benchmark::DoNotOptimize(currentDir.top().data());
        currentDir.pop();
    }
    state.counters["ps/item"] =
        benchmark::Counter(static_cast<double>(path.size()) * 1e-12,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TextBytes);

} // namespace
