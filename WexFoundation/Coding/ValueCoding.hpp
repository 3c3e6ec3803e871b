#pragma once

// Top-level encoding and decoding of a codable value (KeyedCoding.hpp) to and
// from the value tree, JSON text and property lists.
//
//   const std::string json = Coding::toJSON(device);
//   const Device back = Coding::fromJSON<Device>(json);   // throws DecodingError or ValueFormatError
//   const Data plist = Coding::toPropertyList(device, PropertyListFormat::binary);
//
// Writing fails with ValueFormatError where the form cannot hold a value (a
// null in a property list, a real that is not finite in JSON); reading fails
// with ValueFormatError for malformed text or bytes and with DecodingError for
// a well-formed tree that does not make the record.

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/Value.hpp"
#include "WexBase/ValueJSON.hpp"
#include "WexBase/ValuePropertyList.hpp"

#include <string>
#include <string_view>

namespace WexFoundation::Coding {

template <class T>
Value toValue(const T& value) {
    Value root;
    Encoder encoder(root, nullptr);
    Codable<T>::encode(encoder, value);
    return root;
}

template <class T>
T fromValue(const Value& value) {
    return Codable<T>::decode(Decoder(value, nullptr));
}

template <class T>
std::string toJSON(const T& value, const WexBase::JSONWriteOptions& options = {}) {
    return WexBase::ValueJSON::write(toValue(value), options);
}

template <class T>
T fromJSON(std::string_view text) {
    return fromValue<T>(WexBase::ValueJSON::read(text));
}

template <class T>
T fromJSON(const Data& bytes) {
    return fromValue<T>(WexBase::ValueJSON::read(bytes));
}

template <class T>
Data toPropertyList(const T& value, WexBase::PropertyListFormat format) {
    return WexBase::ValuePropertyList::write(toValue(value), format);
}

template <class T>
T fromPropertyList(const Data& bytes) {
    return fromValue<T>(WexBase::ValuePropertyList::read(bytes));
}

} // namespace WexFoundation::Coding
