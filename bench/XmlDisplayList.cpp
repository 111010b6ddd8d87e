/*
 * Measures how fast Fast::ResourceFactoryXMLDisplayListV0 turns an XML document into a
 * DisplayList. ModelDocument generates the text, and ReadDisplayList hands it to the factory as a
 * parsed tinyxml2 document held in a Vorn::File. One benchmark reuses a single parsed document,
 * the other parses the text again in each iteration, so the difference between them is the cost of
 * parsing.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <tinyxml2.h>

#include "vorn/fast/resource/DisplayList.h"
#include "vorn/fast/resource/DisplayListXML.h"

// Reading an XML display list of a few thousand commands: the shape of a
// model's list as exporters write it, tile and texture loads, combiner and
// mode settings, vertex loads and triangles, with resource paths.
namespace {

// Writes twelve elements per group and one closing command. At 250 groups that is 3001 elements
// against the 5001 commands stated below, so some elements expand into several commands. Only the
// two resource paths change from group to group.
std::string ModelDocument(int groups) {
    std::string xml = "<DisplayList Version=\"0\">\n";
    for (int g = 0; g < groups; g++) {
        const std::string n = std::to_string(g);
        xml += "  <PipeSync/>\n"
               "  <SetCombineLERP A0=\"G_CCMUX_TEXEL0\" B0=\"G_CCMUX_0\" C0=\"G_CCMUX_SHADE\" D0=\"G_CCMUX_0\" "
               "Aa0=\"G_ACMUX_0\" Ab0=\"G_ACMUX_0\" Ac0=\"G_ACMUX_0\" Ad0=\"G_ACMUX_1\" A1=\"G_CCMUX_TEXEL0\" "
               "B1=\"G_CCMUX_0\" C1=\"G_CCMUX_SHADE\" D1=\"G_CCMUX_0\" Aa1=\"G_ACMUX_0\" Ab1=\"G_ACMUX_0\" "
               "Ac1=\"G_ACMUX_0\" Ad1=\"G_ACMUX_1\"/>\n"
               "  <SetRenderMode Mode1=\"G_RM_AA_ZB_OPA_SURF\" Mode2=\"G_RM_AA_ZB_OPA_SURF2\"/>\n"
               "  <SetGeometryMode G_ZBUFFER=\"1\" G_SHADE=\"1\" G_CULL_BACK=\"1\" G_LIGHTING=\"1\"/>\n"
               "  <Texture S=\"65535\" T=\"65535\" Level=\"0\" Tile=\"0\" On=\"1\"/>\n"
               "  <LoadTextureBlock Path=\"objects/gameplay_keep/textures/tex_" +
               n +
               "\" Format=\"0\" Size=\"2\" Width=\"32\" Height=\"32\" MaskS=\"5\" MaskT=\"5\" ShiftS=\"0\" "
               "ShiftT=\"0\" CMS_TXWrap=\"\" CMT_TXWrap=\"\"/>\n"
               "  <SetPrimColor M=\"0\" L=\"0\" R=\"255\" G=\"255\" B=\"255\" A=\"255\"/>\n"
               "  <LoadVertices Path=\"objects/gameplay_keep/vertices/vtx_" +
               n + "\" VertexBufferIndex=\"0\" VertexOffset=\"0\" Count=\"12\"/>\n";
        for (int t = 0; t < 4; t++) {
            xml +=
                "  <Triangles2 Flag0=\"0\" V00=\"0\" V01=\"1\" V02=\"2\" Flag1=\"0\" V10=\"2\" V11=\"3\" V12=\"0\"/>\n";
        }
    }
    return xml + "  <EndDisplayList/>\n</DisplayList>\n";
}

// 250 groups give 5001 commands.
constexpr int kGroups = 250;

// Everything but the optional parse is prepared outside the timed loop, including the file and
// init data that all iterations share.
void ReadDisplayList(benchmark::State& state, bool parseToo) {
    const std::string text = ModelDocument(kGroups);
    auto init = std::make_shared<Vorn::ResourceInitData>();
    init->Path = "objects/gameplay_keep/dl";
    init->Format = 1;
    auto factory = std::make_shared<Fast::ResourceFactoryXMLDisplayListV0>();
    auto file = std::make_shared<Vorn::File>();
    auto parsed = std::make_shared<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
    // Parse works on its own copy of the characters, so the same text can be parsed again in every
    // iteration.
    parsed->Parse(text.data(), text.size());
    // With parseToo false this one document serves every iteration, which relies on the reader
    // leaving it unchanged.
    file->Reader = parsed;
    size_t commands = 0;
    for (auto _ : state) {
        if (parseToo) {
            auto document = std::make_shared<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
            document->Parse(text.data(), text.size());
            // Replacing the reader drops the previous document's reference, so freeing that
            // document falls into the timed part too unless something else still holds it.
            file->Reader = document;
        }
        // The cast is not checked at run time, so the factory has to return a Fast::DisplayList
        // here.
        auto list = std::static_pointer_cast<Fast::DisplayList>(factory->ReadResource(file, init));
        commands = list->Instructions.size();
        benchmark::DoNotOptimize(list->Instructions.data());
    }
    // The count from the last iteration stands for all of them, because each one reads the same
    // text.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * commands));
    state.counters["commands"] = static_cast<double>(commands);
}

// The reader alone, on a parsed document.
void BM_XmlDisplayListRead(benchmark::State& state) {
    ReadDisplayList(state, false);
}
BENCHMARK(BM_XmlDisplayListRead)->Unit(benchmark::kMicrosecond);

// What a load costs: parsing the text, then reading it.
void BM_XmlDisplayListParseAndRead(benchmark::State& state) {
    ReadDisplayList(state, true);
}
BENCHMARK(BM_XmlDisplayListParseAndRead)->Unit(benchmark::kMicrosecond);

} // namespace
