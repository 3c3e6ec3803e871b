#include "WexFoundation/Knowledge/DeviceCustomSFSymbolConfiguration.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"

namespace WexFoundation {

namespace {

// The symbol map as one array of alternating keys and values.
struct PartSymbolPairs {
    std::map<DeviceIconPart, DeviceCustomSFSymbol> entries;

    void encode(Coding::Encoder& encoder) const {
        Coding::UnkeyedEncoder list = encoder.unkeyed();
        for (const auto& [part, symbol] : entries) {
            list.encode(part);
            list.encode(symbol);
        }
    }

    static PartSymbolPairs decode(Coding::Decoder& decoder) {
        const Coding::UnkeyedDecoder list = decoder.unkeyed();
        if (list.count() % 2 != 0) {
            decoder.throwDataCorrupted("Expected collection of key-value pairs; encountered odd-length array instead.");
        }
        PartSymbolPairs pairs;
        for (std::size_t i = 0; i < list.count(); i += 2) {
            // A part listed twice keeps its last symbol.
            pairs.entries.insert_or_assign(list.decode<DeviceIconPart>(i), list.decode<DeviceCustomSFSymbol>(i + 1));
        }
        return pairs;
    }
};

} // namespace

std::optional<DeviceCustomSFSymbol> DeviceCustomSFSymbolConfiguration::operator[](DeviceIconPart part) const {
    const auto found = symbolByPart.find(part);
    if (found == symbolByPart.end()) return std::nullopt;
    return found->second;
}

void DeviceCustomSFSymbolConfiguration::set(DeviceIconPart part, std::optional<DeviceCustomSFSymbol> symbol) {
    if (symbol) {
        symbolByPart.insert_or_assign(part, std::move(*symbol));
    } else {
        symbolByPart.erase(part);
    }
}

std::string DeviceCustomSFSymbolConfiguration::description() const {
    std::string text;
    for (const auto& [part, symbol] : symbolByPart) {
        if (!text.empty()) text += " | ";
        text += part.description() + ": " + symbol.id;
    }
    return text;
}

void DeviceCustomSFSymbolConfiguration::encode(Coding::KeyedEncoder& encoder) const {
    encoder.encode("s", PartSymbolPairs{symbolByPart});
}

DeviceCustomSFSymbolConfiguration DeviceCustomSFSymbolConfiguration::decode(Coding::KeyedDecoder& decoder) {
    return {decoder.decode<PartSymbolPairs>("s").entries};
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::DeviceCustomSFSymbolConfiguration>::operator()(
    const WexFoundation::DeviceCustomSFSymbolConfiguration& configuration) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(configuration.symbolByPart.size());
    for (const auto& [part, symbol] : configuration.symbolByPart) hasher.combine(part, symbol);
    return hasher.finalize();
}
