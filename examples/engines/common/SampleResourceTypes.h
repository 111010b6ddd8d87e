#pragma once

#include <cstdint>

// The resource type codes under which the sample engines register the
// runtime's graphics readers, and which their archive packer
// (pack_sample_archive.py, which reads this file) and the tests write into
// resource headers. The runtime registers none of these: every game port
// chooses its own codes. Each spells four letters, "S" for sample first.
namespace SampleResourceTypes {

constexpr uint32_t kTexture = 0x53544558; // "STEX"
constexpr uint32_t kVertex = 0x53565458;  // "SVTX"
constexpr uint32_t kMatrix = 0x534D5458;  // "SMTX"
constexpr uint32_t kLight = 0x534C4754;   // "SLGT"
// One type per kind of resource, whether stored as binary or as XML.
constexpr uint32_t kDisplayList = 0x53444C54; // "SDLT"
// A second display-list type for XML lists registered apart.
constexpr uint32_t kXmlDisplayList = 0x53584454; // "SXDT"

} // namespace SampleResourceTypes
