#pragma once

// Property lists of arrays nested `depth` levels deep, each holding the
// next. libplist's own readers recurse once a level and run out of stack at
// about 100,000 (the binary one only after a check that takes time growing
// with the square of the depth); the base layer refuses both.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace WexTesting {

// Binary, around the integer 0.
std::vector<std::uint8_t> deeplyNestedBinaryPropertyList(std::size_t depth);
// XML, the innermost array empty.
std::string deeplyNestedXMLPropertyList(std::size_t depth);

} // namespace WexTesting
