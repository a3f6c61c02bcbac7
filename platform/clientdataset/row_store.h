// Row values of the client dataset: rows of a fixed number of values, kept
// in blocks so that growing never moves the rows already stored. A row is
// named by the index of its first value, which stays valid until Clear.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/fbclient/variant.h"

namespace qx {

class TRowStore {
public:
    // Empties the store and sets the values per row.
    void Reset(std::size_t width)
    {
        Clear();
        fWidth = width;
        fStride = std::max<std::size_t>(width, 1);  // a row without values still has an index of its own
        // Blocks of about 2048 values stay below the allocator's mmap threshold.
        fBlockValues = std::max<std::size_t>(1, 2048 / fStride) * fStride;
    }
    void Clear()
    {
        fBlocks.clear();
        fSize = 0;
    }
    bool Empty() const { return fSize == 0; }
    // Appends a row of null values; answers its index.
    std::uint32_t AppendRow()
    {
        if (fSize % fBlockValues == 0 && fSize / fBlockValues == fBlocks.size())
            fBlocks.push_back(std::make_unique<Variant[]>(fBlockValues));
        const auto index = static_cast<std::uint32_t>(fSize);
        fSize += fStride;
        return index;
    }
    // Appends a copy of `values` (Width() of them); answers the row's index.
    std::uint32_t AppendRow(const Variant* values)
    {
        const std::uint32_t index = AppendRow();
        std::copy_n(values, fWidth, Row(index));
        return index;
    }
    Variant* Row(std::uint32_t index) { return fBlocks[index / fBlockValues].get() + index % fBlockValues; }
    const Variant* Row(std::uint32_t index) const { return fBlocks[index / fBlockValues].get() + index % fBlockValues; }
    std::size_t Width() const { return fWidth; }

private:
    std::vector<std::unique_ptr<Variant[]>> fBlocks;
    std::size_t fWidth = 0;
    std::size_t fStride = 1;
    std::size_t fBlockValues = 1;
    std::size_t fSize = 0;  // values in use, whole rows
};

}  // namespace qx
