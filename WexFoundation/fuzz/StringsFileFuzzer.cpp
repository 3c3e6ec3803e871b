// Feeds arbitrary bytes to the .strings reader: it either gives a table of
// texts or refuses with ValueFormatError, within its length limit.

#include "WexBase/ValueFormatError.hpp"
#include "WexFoundation/Symbols/StringsFile.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const WexBase::Data bytes(data, data + size);
    try {
        const auto table = WexFoundation::StringsFile::parse(bytes);
        const auto* entries = table.dictionaryValue();
        if (entries == nullptr) std::abort();
        for (const auto& entry : *entries) {
            if (!entry.value.stringValue()) std::abort();
        }
    } catch (const WexBase::ValueFormatError&) {
    }
    return 0;
}
