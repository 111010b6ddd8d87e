/*
 * Loads a fixed-size matrix of 32-bit words from a binary file into a resource that lends out a
 * pointer to its own storage.
 */
#include "vorn/fast/resource/Matrix.h"

namespace Fast {

Matrix::Matrix() : Resource(std::make_shared<Vorn::ResourceInitData>()) {}

MtxS* Matrix::GetPointer() {
    return &Data;
}

size_t Matrix::GetPointerSize() {
    return sizeof(MtxS);
}

std::shared_ptr<Vorn::IResource>
ResourceFactoryBinaryMatrixV0::ReadResource(std::shared_ptr<Vorn::File> file,
                                            std::shared_ptr<Vorn::ResourceInitData> initData) {
    if (!FileHasValidFormatAndReader(file, initData)) {
        return nullptr;
    }
    auto matrix = std::make_shared<Matrix>(initData);
    auto reader = std::get<std::shared_ptr<Vorn::BinaryReader>>(file->Reader);
    // Both loops take references, so each word read lands in Data itself; copies would leave the
    // matrix unfilled.
    for (auto& row : matrix->Data.m) {
        for (int32_t& word : row) {
            word = reader->ReadInt32();
        }
    }
    return matrix;
}

uint64_t ResourceFactoryBinaryMatrixV0::MadeSize(const Vorn::File&) const {
    return sizeof(MtxS);
}

} // namespace Fast
