/*
 * Loads a light as one fixed-size block of bytes, copied from the file straight into the resource,
 * which then lends out a pointer to its own storage.
 */
#include "vorn/fast/resource/Light.h"

namespace Fast {

LightEntry* Light::GetPointer() {
    return &Data;
}

size_t Light::GetPointerSize() {
    return sizeof(LightEntry);
}

std::shared_ptr<Vorn::IResource>
ResourceFactoryBinaryLightV0::ReadResource(std::shared_ptr<Vorn::File> file,
                                           std::shared_ptr<Vorn::ResourceInitData> initData) {
    if (!FileHasValidFormatAndReader(file, initData)) {
        return nullptr;
    }
    auto light = std::make_shared<Light>(initData);
    auto reader = std::get<std::shared_ptr<Vorn::BinaryReader>>(file->Reader);
    // Byte records: never swapped.
    reader->Read(reinterpret_cast<char*>(light->Data.bytes), sizeof(light->Data.bytes));
    return light;
}

uint64_t ResourceFactoryBinaryLightV0::MadeSize(const Vorn::File&) const {
    // The record's size is fixed, so the file is not looked at.
    return sizeof(LightEntry);
}

} // namespace Fast
