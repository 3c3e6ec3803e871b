#pragma once

// Property-list coders with default settings, and the shared pair that XPC
// payloads use when they travel as the property-list encoding of a record:
// PropertyListEncoder::xpc() writes binary property lists,
// PropertyListDecoder::xpc() reads either form. Each is made once per process
// and never reconfigured.
//
//   const Data payload = PropertyListEncoder::xpc().encode(device);
//   const Device back = PropertyListDecoder::xpc().decode<Device>(payload);
//
// Encoding throws ValueFormatError where a property list cannot hold a value;
// decoding throws ValueFormatError for malformed bytes and DecodingError for a
// list that does not make the record (ValueCoding.hpp).

#include "WexFoundation/Coding/ValueCoding.hpp"

namespace WexFoundation {

class PropertyListEncoder {
public:
    WexBase::PropertyListFormat outputFormat = WexBase::PropertyListFormat::binary;

    template <class T>
    Data encode(const T& value) const {
        return Coding::toPropertyList(value, outputFormat);
    }

    static const PropertyListEncoder& xpc();
};

class PropertyListDecoder {
public:
    template <class T>
    T decode(const Data& bytes) const {
        return Coding::fromPropertyList<T>(bytes);
    }

    static const PropertyListDecoder& xpc();
};

} // namespace WexFoundation
