/*
 * Gives the payload classes typed reads from an XPC dictionary and a write for optional text.
 * text(), integer() and flag() share one lookup that treats a null entry as missing, then convert
 * the value; a failed conversion ends in the same result as a missing key.
 */
#include "now-playing/model/PayloadCoding.hpp"

#include "WexFoundation/XPC/XPCValue.hpp"

namespace WexNowPlaying::payload {

namespace {

const XPCObject* find(const XPCObject::Dictionary& archive, std::string_view key) {
    const auto found = archive.find(std::string(key));
    if (found == archive.end() || found->second.isNull()) return nullptr;
    // Points into the archive itself, so it is usable only while that entry exists.
    return &found->second;
}

} // namespace

const XPCObject::Dictionary* entries(const XPCObject& archive) { return archive.dictionaryEntries(); }

std::optional<std::string> text(const XPCObject::Dictionary& archive, std::string_view key) {
    const XPCObject* value = find(archive, key);
    return value ? value->stringValue() : std::nullopt;
}

std::int64_t integer(const XPCObject::Dictionary& archive, std::string_view key) {
    const XPCObject* value = find(archive, key);
    // A stored 0, a missing key and a value of another type all come out as 0; contains() tells a
    // missing key from the other two.
    return value ? WexFoundation::xpcPlatformIntegerFromXPC(*value).value_or(0) : 0;
}

bool flag(const XPCObject::Dictionary& archive, std::string_view key) {
    const XPCObject* value = find(archive, key);
    return value ? WexFoundation::XPCValue<bool>::fromXPC(*value).value_or(false) : false;
}

bool contains(const XPCObject::Dictionary& archive, std::string_view key) { return find(archive, key) != nullptr; }

void setText(XPCObject::Dictionary& archive, std::string_view key, const std::optional<std::string>& value) {
    if (value) archive.emplace(std::string(key), XPCObject::string(*value));
}

} // namespace WexNowPlaying::payload
