#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "vorn/Export.h"
#include "vorn/resource/ResourceFactory.h"

namespace Fast {

// Render-mode names and their other-mode-L blender words, as the XML display
// lists name them in "SetRenderMode". Built before main runs; only read after.
QNZ_API extern std::unordered_map<std::string, uint32_t> renderModes;

// Names shared by the display-list readers.
class QNZ_API ResourceFactoryDisplayList {
protected:
    ~ResourceFactoryDisplayList() = default;
    // The colour-combiner input named (a "G_CCMUX_..." or "G_ACMUX_..." name,
    // matched whole); 6 for any other name and for null.
    uint32_t GetCombineLERPValue(const char* name);
};

// Reads a display list stored as XML: each child element of the root, in
// order, is a command named after it with its operands as attributes. An
// element appends the commands it spans, then its own command, or a pipe
// sync when it has none of its own. The commands are F3DEX2 (microcode 4)
// and extended ones; resource paths are copied into the list's Strings and
// the commands point at the copies. No end command is added: the document
// carries its own "EndDisplayList".
//
// Unknown elements and a "PushShader" without "Shader" print a line to
// standard output and leave a pipe sync. A call, branch or texture image
// whose hexadecimal path (">0x...") is above 0xFFFFFFFF makes ReadResource
// throw std::out_of_range, which the loader turns into a failed load; a
// matrix address stops at 0x7FFFFFFF. Elements whose operands define no
// command (a "FogPosition" with equal bounds, a "LightColor" outside 1 to 8,
// a "ClipRatio" outside 1 to 6, a "LoadTextureBlock" size outside 0 to 3, a
// missing "Path") log an error and leave a pipe sync.
class QNZ_API ResourceFactoryXMLDisplayListV0 : public Vorn::ResourceFactoryXML, public ResourceFactoryDisplayList {
public:
    std::shared_ptr<Vorn::IResource> ReadResource(std::shared_ptr<Vorn::File> file,
                                                  std::shared_ptr<Vorn::ResourceInitData> initData) override;
    // The commands the root's children may make and the texts they may keep,
    // from the parsed document.
    uint64_t MadeSize(const Vorn::File& file) const override;
};

} // namespace Fast
