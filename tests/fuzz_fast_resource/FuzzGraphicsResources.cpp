// Hands bytes to the resource loader as a graphics resource file and reads
// every byte of what comes back, so that a size or pointer a reader took from
// the file without checking shows up as an out-of-bounds read.
//
// Input: byte 0 picks the reader (bits 0-2), the byte order (bit 3) and
// whether the caller gives the init data (bit 4 clear) or the loader reads it
// from the file's 64-byte header or XML root (bit 4 set); the rest is the file.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "fuzz_harness/FuzzTarget.h"
#include "vorn/fast/resource/DisplayList.h"
#include "vorn/fast/resource/DisplayListXML.h"
#include "vorn/fast/resource/Light.h"
#include "vorn/fast/resource/Matrix.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/fast/resource/Vertex.h"
#include "vorn/resource/ResourceLoader.h"

namespace {

struct Reader {
    uint32_t format;
    uint32_t type;
    int32_t version;
};
constexpr uint32_t kList = 0x46444C54, kMatrix = 0x464D5458, kTexture = 0x46544558, kVertex = 0x46565458,
                   kLight = 0x464C4754;
constexpr Reader kReaders[8] = {{0, kList, 0},   {0, kMatrix, 0}, {0, kTexture, 0}, {0, kTexture, 1},
                                {0, kVertex, 0}, {1, kVertex, 0}, {0, kLight, 0},   {1, kList, 0}};

Vorn::ResourceLoader& Loader() {
    static Vorn::ResourceLoader* loader = [] {
        spdlog::set_level(spdlog::level::off);
        auto* l = new Vorn::ResourceLoader();
        l->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryDisplayListV0>(), 0, "FDisplayList",
                                   kList, 0);
        l->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryMatrixV0>(), 0, "FMatrix", kMatrix, 0);
        l->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryTextureV0>(), 0, "FTexture", kTexture,
                                   0);
        l->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryTextureV1>(), 0, "FTexture", kTexture,
                                   1);
        l->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryVertexV0>(), 0, "FVertex", kVertex, 0);
        l->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryXMLVertexV0>(), 1, "FVertex", kVertex, 0);
        l->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryLightV0>(), 0, "FLight", kLight, 0);
        l->RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryXMLDisplayListV0>(), 1, "FDisplayList", kList,
                                   0);
        return l;
    }();
    return *loader;
}

// Every byte the resource hands out, summed so the reads are not dropped.
volatile uint32_t gSink;
void Touch(Vorn::IResource& resource) {
    const auto* bytes = static_cast<const uint8_t*>(resource.GetRawPointer());
    const size_t size = resource.GetPointerSize();
    uint32_t sum = 0;
    for (size_t i = 0; i < size; i++) {
        sum += bytes[i];
    }
    if (auto* texture = dynamic_cast<Fast::Texture*>(&resource)) {
        sum += texture->Width + texture->Height + texture->Type;
    }
    gSink = sum;
}

std::string Header(bool big, uint32_t type, int32_t version) {
    std::string header(64, '\0');
    header[0] = big ? 1 : 0;
    for (int i = 0; i < 4; i++) {
        const int shift = big ? 24 - 8 * i : 8 * i;
        header[4 + i] = static_cast<char>(type >> shift);
        header[8 + i] = static_cast<char>(static_cast<uint32_t>(version) >> shift);
    }
    return header;
}

std::string Words(bool big, const std::vector<uint32_t>& words) {
    std::string out;
    for (uint32_t w : words) {
        for (int i = 0; i < 4; i++) {
            out += static_cast<char>(w >> (big ? 24 - 8 * i : 8 * i));
        }
    }
    return out;
}

} // namespace

// Called by libFuzzer alone: the XML display-list reader names unknown
// elements on standard output, which would bury libFuzzer's own report.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    [[maybe_unused]] FILE* quiet = std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const Reader& reader = kReaders[data[0] & 7];
    const bool big = (data[0] & 8) != 0;
    const bool sniff = (data[0] & 16) != 0;

    auto file = std::make_shared<Vorn::File>();
    file->Buffer = std::make_shared<std::vector<char>>(data + 1, data + size);
    file->IsLoaded = true;
    std::shared_ptr<Vorn::ResourceInitData> initData;
    if (!sniff) {
        initData = std::make_shared<Vorn::ResourceInitData>();
        initData->Path = "fuzz";
        initData->Format = reader.format;
        initData->Type = reader.type;
        initData->ResourceVersion = reader.version;
        initData->ByteOrder = big ? Vorn::Endianness::Big : Vorn::Endianness::Little;
    }
    if (auto resource = Loader().LoadResource("fuzz", file, initData)) {
        Touch(*resource);
    }
    return 0;
}

std::vector<std::string> FuzzSeeds() {
    std::vector<std::string> seeds;
    for (const bool big : {false, true}) {
        const char order = big ? 8 : 0;
        // A F3DEX2 list with a hash pair, then its end; with the header and without.
        std::string list = std::string(1, '\x04') + std::string(7, '\0') +
                           Words(big, {0x20000000, 0x10, 0xDF000001, 0x2, 0xE7000000, 0, 0xDF000000, 0});
        seeds.push_back(std::string(1, order) + list);
        seeds.push_back(std::string(1, order | 16) + Header(big, kList, 0) + list);
        std::vector<uint32_t> matrix(16, 0);
        matrix[0] = matrix[5] = 0x00010000;
        seeds.push_back(std::string(1, order | 16 | 1) + Header(big, kMatrix, 0) + Words(big, matrix));
        seeds.push_back(std::string(1, order | 16 | 2) + Header(big, kTexture, 0) + Words(big, {2, 4, 2, 16}) +
                        std::string(16, '\x7F'));
        seeds.push_back(std::string(1, order | 16 | 3) + Header(big, kTexture, 1) +
                        Words(big, {1, 2, 2, 1, 0x3F800000, 0x40000000, 16}) + std::string(16, '\x11'));
        seeds.push_back(std::string(1, order | 16 | 4) + Header(big, kVertex, 0) + Words(big, {2}) +
                        std::string(32, '\x05'));
        seeds.push_back(std::string(1, order | 16 | 6) + Header(big, kLight, 0) + std::string(24, '\x42'));
    }
    seeds.push_back(std::string(1, 7) +
                    "<FDisplayList Version=\"0\"><Matrix Path=\">0x80000000\" Param=\"G_MTX_LOAD\"/>"
                    "<LoadTextureBlock Path=\"t\" Format=\"4\" Size=\"0\" Width=\"32\" Height=\"32\"/>"
                    "<FogPosition Min=\"5\" Max=\"5\"/><Unknown/><EndDisplayList/></FDisplayList>");
    seeds.push_back(std::string(1, 7) + "<FDisplayList><CallDisplayList Path=\">0x1FFFFFFFF\"/></FDisplayList>");
    seeds.push_back(std::string(1, 5) +
                    "<FVertex Version=\"0\"><Vtx X=\"1\" Y=\"-2\" R=\"255\"/><Skip/><Vtx/></FVertex>");
    return seeds;
}
