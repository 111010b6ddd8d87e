#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Errors.h"

namespace vitrel {

// A view of host memory as an array of one or more dimensions, stored row
// major. The view does not own the elements: the host keeps them alive and in
// place until the processor has finished generating.
template <typename T> struct MTDArray {
    T* data = nullptr;
    std::vector<uint64_t> dimensions;

    MTDArray() = default;
    MTDArray(T* first, std::vector<uint64_t> sizes) : data(first), dimensions(std::move(sizes)) {}

    // Number of elements one step of the first index moves over.
    uint64_t stride() const {
        uint64_t size = 1;
        for (size_t i = 1; i < dimensions.size(); i++) {
            size *= dimensions[i];
        }
        return size;
    }

    // True when the index lies inside dimension `axis`. A negative index is
    // widened with its sign and compared as unsigned, so it is always outside.
    bool in_bounds(size_t axis, int32_t index) const {
        return axis < dimensions.size() && static_cast<uint64_t>(static_cast<int64_t>(index)) < dimensions[axis];
    }

    // The sub-view at `index` of the first dimension, with the remaining
    // dimensions. Throws RuntimeError "Index out of bounds".
    MTDArray sub_view(int32_t index) const {
        if (!in_bounds(0, index)) {
            throw RuntimeError("Index out of bounds");
        }
        return MTDArray(data + static_cast<uint64_t>(index) * stride(),
                        std::vector<uint64_t>(dimensions.begin() + 1, dimensions.end()));
    }

    // The element at (row, column) of a view of two or more dimensions: storage
    // position row * stride + column, where column must lie inside the second
    // dimension. Throws RuntimeError "Index out of bounds", also on a view of
    // fewer than two dimensions.
    T& at(int32_t row, int32_t column) const {
        if (dimensions.size() < 2 || !in_bounds(0, row) || !in_bounds(1, column)) {
            throw RuntimeError("Index out of bounds");
        }
        return data[static_cast<uint64_t>(row) * stride() + static_cast<uint64_t>(column)];
    }
};

} // namespace vitrel
