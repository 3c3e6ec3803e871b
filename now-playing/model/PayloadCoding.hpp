#pragma once

// Reading and writing the payloads' archives: each payload travels through
// the XPC layer as one dictionary of XPC objects under its coder keys. Reading
// is typed: a value of another type than its key's reads as missing, which
// takes the place of the class lists that a secure decoder checks.

#include "platform/xpc/XPCObject.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace WexNowPlaying::payload {

using platform::xpc::XPCObject;

// The entries of an archive, or nullptr when the object is no dictionary.
const XPCObject::Dictionary* entries(const XPCObject& archive);

// The text under key, or nothing when missing or not text.
std::optional<std::string> text(const XPCObject::Dictionary& archive, std::string_view key);
// The integer under key (signed, or unsigned within the signed range); 0 when missing.
std::int64_t integer(const XPCObject::Dictionary& archive, std::string_view key);
// The Boolean under key; false when missing.
bool flag(const XPCObject::Dictionary& archive, std::string_view key);
// Whether the archive holds a value (not null) under key.
bool contains(const XPCObject::Dictionary& archive, std::string_view key);

// Writes text only when present (an absent object is no entry).
void setText(XPCObject::Dictionary& archive, std::string_view key, const std::optional<std::string>& value);

} // namespace WexNowPlaying::payload
