// Feeds arbitrary bytes to the value tree's own readers (JSON, and binary
// property lists behind their "bplist00" magic): each must give a value or
// ValueFormatError, never crash. What one reads must write, read and write
// again to the same bytes.

#include "WexBase/ValueFormatError.hpp"
#include "WexBase/ValueJSON.hpp"
#include "WexBase/ValuePropertyList.hpp"

#include <cstdlib>
#include <string_view>

namespace {

using namespace WexBase;

template <class Write>
void checkStable(const Data& input, Write write, Value (*read)(const Data&)) {
    Data written;
    try {
        written = write(read(input));
    } catch (const ValueFormatError&) {
        return; // malformed input, or a tree the form cannot hold (a date beyond its range)
    }
    if (write(read(written)) != written) std::abort();
}

Value readJSON(const Data& bytes) { return ValueJSON::read(bytes); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Data bytes(data, data + size);
    checkStable(bytes, [](const Value& value) { return dataFromString(ValueJSON::write(value)); }, readJSON);

    constexpr std::string_view kMagic = "bplist00";
    Data binary(kMagic.begin(), kMagic.end());
    binary.insert(binary.end(), data, data + size);
    checkStable(binary, [](const Value& value) { return ValuePropertyList::write(value, PropertyListFormat::binary); },
                ValuePropertyList::read);
    return 0;
}
