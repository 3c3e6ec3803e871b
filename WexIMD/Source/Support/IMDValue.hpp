#pragma once

// The property-list values that mobile-device replies are made of: the base
// layer's value tree (IMDValue is WexBase::Value, IMDDate WexBase::Date).
// Replies are built and read as value trees and cross the process boundary as
// XML property lists.
//
// Limits, the same wherever a value enters (a device's reply, a server's
// output): text is free of NUL characters, dates lie within what the format
// library holds (whole seconds in 32 bits around 2001, finite), and nesting
// is bounded: server output by the base layer's reader limit
// (WexBase::Value::kMaximumNestingDepth), device values by
// kIMDMaximumDeviceValueDepth, so that every reply fits on the session bus.

#include "WexBase/Value.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace WexIMD {

using IMDValue = WexBase::Value;
using IMDDate = WexBase::Date;

// The most containers nested in one another in a device value that servers
// pass on (a dictionary of numbers nests one). Replies travel on the session
// bus, whose messages nest at most 64 containers, variants included: about
// three per dictionary level, with a few taken by the reply's own wrapping.
inline constexpr std::size_t kIMDMaximumDeviceValueDepth = 16;

// The entry under key of a dictionary value; null for a missing key or a
// value that is no dictionary.
const IMDValue* IMDValueFind(const IMDValue& value, std::string_view key);

// The entry under key of a dictionary, or a null value when there is none.
const IMDValue& IMDEntry(const IMDValue::Dictionary& dictionary, std::string_view key);

// The value's shape for diagnostics: its kind and, for a dictionary, its
// keys; never its content, which may identify a device.
std::string IMDValueShapeDescription(const IMDValue& value);

// The value as an XML property list (format version 1.0); nullopt when the
// value holds a null (property lists have none), text with a NUL character or
// a date outside the format's range anywhere.
std::optional<std::string> IMDSerializeXMLPropertyList(const IMDValue& value);

// Parses a property list in XML or binary form; nullopt for anything else and
// for lists beyond the limits above. Input that would make libplist end the
// process (deep nesting, cycles, NUL characters) is refused before it
// reaches the library.
std::optional<IMDValue> IMDParsePropertyList(const void* bytes, std::size_t length);
inline std::optional<IMDValue> IMDParsePropertyList(const std::string& text) {
    return IMDParsePropertyList(text.data(), text.size());
}

} // namespace WexIMD
