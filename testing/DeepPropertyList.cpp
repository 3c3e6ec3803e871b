#include "testing/DeepPropertyList.hpp"

namespace WexTesting {

namespace {

std::size_t byteWidth(std::uint64_t value) {
    std::size_t width = 1;
    while (value >>= 8) ++width;
    return width;
}

void putBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t width) {
    for (std::size_t index = width; index > 0; --index) out.push_back(static_cast<std::uint8_t>(value >> (8 * (index - 1))));
}

} // namespace

std::vector<std::uint8_t> deeplyNestedBinaryPropertyList(std::size_t depth) {
    // Objects 0 to depth - 1 are one-element arrays holding the next object;
    // the last object is the integer 0.
    const std::size_t objects = depth + 1;
    const std::size_t referenceWidth = byteWidth(objects - 1);
    std::vector<std::uint8_t> out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    offsets.reserve(objects);
    for (std::size_t index = 0; index < depth; ++index) {
        offsets.push_back(out.size());
        out.push_back(0xA1);
        putBigEndian(out, index + 1, referenceWidth);
    }
    offsets.push_back(out.size());
    out.insert(out.end(), {0x10, 0x00});
    const std::uint64_t tableOffset = out.size();
    const std::size_t offsetWidth = byteWidth(tableOffset);
    for (const auto offset : offsets) putBigEndian(out, offset, offsetWidth);
    out.insert(out.end(), 6, 0);
    out.push_back(static_cast<std::uint8_t>(offsetWidth));
    out.push_back(static_cast<std::uint8_t>(referenceWidth));
    putBigEndian(out, objects, 8);
    putBigEndian(out, 0, 8);
    putBigEndian(out, tableOffset, 8);
    return out;
}

std::string deeplyNestedXMLPropertyList(std::size_t depth) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    text.reserve(text.size() + depth * 15 + 8);
    for (std::size_t level = 0; level < depth; ++level) text += "<array>";
    for (std::size_t level = 0; level < depth; ++level) text += "</array>";
    return text + "</plist>";
}

} // namespace WexTesting
