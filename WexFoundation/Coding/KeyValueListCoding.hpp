#pragma once

// Coding of maps whose key type is neither text nor an integer (a
// Battery::Position, say): such a key cannot name a record's field, so the
// map is written as one list that alternates key and value, in the map's
// order: [0, {...}, 2, {...}]. Include this header where such a map is coded.
//
// Reading takes the list pair by pair: an odd number of elements fails with
// dataCorrupted, a key or value that does not decode fails as it would
// alone, and a key that occurs twice keeps the later value.

#include "WexFoundation/Coding/KeyedCoding.hpp"

#include <concepts>
#include <map>
#include <string>

namespace WexFoundation::Coding {

template <class K, class V>
    requires(!std::same_as<K, std::string> && !std::integral<K>)
struct Codable<std::map<K, V>> {
    static void encode(Encoder& encoder, const std::map<K, V>& values) {
        UnkeyedEncoder list = encoder.unkeyed();
        for (const auto& [key, value] : values) {
            list.encode(key);
            list.encode(value);
        }
    }
    static std::map<K, V> decode(const Decoder& decoder) {
        const UnkeyedDecoder list = decoder.unkeyed();
        if (list.count() % 2 != 0) {
            decoder.throwDataCorrupted("Expected collection of key-value pairs; encountered odd-length array instead.");
        }
        std::map<K, V> values;
        for (std::size_t i = 0; i < list.count(); i += 2) {
            auto key = list.decode<K>(i);
            values.insert_or_assign(std::move(key), list.decode<V>(i + 1));
        }
        return values;
    }
};

} // namespace WexFoundation::Coding
