/*
 * Walks a value tree recursively, mixing each node's kind and content into a hasher of its own;
 * dictionaries and values call each other for nested content.
 */
#include "now-playing/model/ValueHash.hpp"

#include "WexFoundation/Records/Hasher.hpp"

#include <functional>
#include <string>

namespace WexNowPlaying {

std::size_t hashValue(const WexBase::Value::Dictionary& dictionary) noexcept {
    // Entries are summed, so the order of the keys does not matter.
    std::size_t sum = dictionary.size();
    for (const auto& entry : dictionary) {
        // A fresh hasher per entry ties a key to its value before the sum; the unsigned sum may
        // wrap without harm.
        WexFoundation::Hasher hasher;
        hasher.combine(entry.key, hashValue(entry.value));
        sum += hasher.finalize();
    }
    return sum;
}

std::size_t hashValue(const WexBase::Value& value) noexcept {
    using Kind = WexBase::Value::Kind;
    WexFoundation::Hasher hasher;
    // The kind goes in first, so an empty array and an empty string start from different input.
    hasher.combine(static_cast<int>(value.kind()));
    switch (value.kind()) {
    case Kind::null: break;
    case Kind::boolean: hasher.combine(*value.boolValue()); break;
    case Kind::integer:
        // The signed reading is preferred; the unsigned one serves integers that have none.
        if (const auto signedValue = value.integerValue()) {
            hasher.combine(*signedValue);
        } else {
            hasher.combine(*value.unsignedValue());
        }
        break;
    case Kind::real: hasher.combine(*value.doubleValue()); break;
    case Kind::string: hasher.combine(*value.stringValue()); break;
    case Kind::data:
        hasher.combine(std::string_view(reinterpret_cast<const char*>(value.dataValue()->data()), value.dataValue()->size()));
        break;
    case Kind::date: hasher.combine(*value.dateValue()); break;
    case Kind::array:
        // Elements are combined in sequence, so here, unlike in dictionaries, order counts.
        for (const auto& element : *value.arrayValue()) hasher.combine(hashValue(element));
        break;
    case Kind::dictionary: hasher.combine(hashValue(*value.dictionaryValue())); break;
    }
    return hasher.finalize();
}

} // namespace WexNowPlaying
