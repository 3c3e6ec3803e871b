#pragma once

// Whole-buffer helpers over the streaming filters, fed and read in pages.

#include "platform/compression/BlockStream.hpp"
#include "platform/compression/InputFilter.hpp"
#include "platform/compression/OutputFilter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace platform::compression::testing {

inline Bytes filterThrough(FilterOperation operation, FilterAlgorithm algorithm, ByteView input, std::size_t page) {
    Bytes out;
    int ends = 0;
    OutputFilter filter(operation, algorithm, page, [&](std::optional<ByteView> piece) {
        if (piece) {
            EXPECT_LE(piece->size(), page);
            out.insert(out.end(), piece->begin(), piece->end());
        } else {
            ++ends;
        }
    });
    writeInPages(input, page, [&](ByteView piece) { filter.write(piece); });
    EXPECT_EQ(ends, 1);
    return out;
}

inline Bytes compressed(FilterAlgorithm algorithm, ByteView input, std::size_t page = 128) {
    return filterThrough(FilterOperation::compress, algorithm, input, page);
}

// Pulls the output in pages; the input arrives in slices of at most sliceSize.
inline Bytes decompressed(FilterAlgorithm algorithm, ByteView input, std::size_t page = 128,
                          std::size_t sliceSize = 65536) {
    std::size_t offset = 0;
    InputFilter filter(FilterOperation::decompress, algorithm, sliceSize, [&](std::size_t most) {
        const ByteView slice = input.subspan(offset, std::min(most, input.size() - offset));
        offset += slice.size();
        return slice;
    });
    Bytes out;
    while (const auto piece = filter.readData(page)) {
        EXPECT_GE(piece->size(), 1u);
        EXPECT_LE(piece->size(), page);
        out.insert(out.end(), piece->begin(), piece->end());
    }
    EXPECT_FALSE(filter.readData(page).has_value());
    return out;
}

inline Bytes readFixture(const std::string& name) {
    std::ifstream in(std::string(WEXLO_TEST_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Text that compresses, then random bytes that do not.
inline Bytes mixedSample(std::size_t size) {
    Bytes data(size);
    std::mt19937 random(11);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = i < size / 2 ? static_cast<std::uint8_t>("battery left 81% right 79% case 40%\n"[i % 36])
                               : static_cast<std::uint8_t>(random());
    }
    return data;
}

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

} // namespace platform::compression::testing
