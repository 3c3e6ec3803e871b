#pragma once

// Legacy battery-alert property lists built with libplist itself, as files
// of earlier releases would come: XML or binary, with any shape a test asks
// for. Each builder takes ownership of the nodes handed to it.

#include "WexBase/Data.hpp"

#include <plist/plist.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace LegacyPlists {

inline plist_t text(const std::string& value) { return plist_new_string(value.c_str()); }
inline plist_t integer(std::int64_t value) { return plist_new_uint(static_cast<std::uint64_t>(value)); }
inline plist_t real(double value) { return plist_new_real(value); }
inline plist_t boolean(bool value) { return plist_new_bool(value ? 1 : 0); }
// Seconds since 2001-01-01.
inline plist_t date(std::int32_t seconds) { return plist_new_date(seconds, 0); }

inline plist_t dict(std::initializer_list<std::pair<const char*, plist_t>> entries) {
    plist_t node = plist_new_dict();
    for (const auto& [key, value] : entries) plist_dict_set_item(node, key, value);
    return node;
}

inline plist_t array(std::initializer_list<plist_t> items) {
    plist_t node = plist_new_array();
    for (plist_t item : items) plist_array_append_item(node, item);
    return node;
}

inline plist_t alert(double value, bool enabled, std::optional<std::int32_t> modified = 100) {
    plist_t node = dict({{"value", real(value)}, {"isEnabled", boolean(enabled)}});
    if (modified) plist_dict_set_item(node, "modifiedAt", date(*modified));
    return node;
}

// A record with one low-battery alert on the position and no style members;
// extra members are added as given.
inline plist_t record(double lowValue, std::int64_t position = 2,
                      std::initializer_list<std::pair<const char*, plist_t>> extra = {}) {
    plist_t node = dict({{"id", text("0E6D3F2A-5B1C-4C7E-9A8B-1D2E3F4A5B6C")},
                         {"createdAt", date(10)},
                         {"modifiedAt", date(20)},
                         {"chargedAlerts", array({})},
                         {"lowBatteryAlerts", array({integer(position), alert(lowValue, true)})}});
    for (const auto& [key, value] : extra) plist_dict_set_item(node, key, value);
    return node;
}

enum class Form { xml, binary };

// The bytes of the tree in the form; frees the tree.
inline WexBase::Data bytesOf(plist_t root, Form form) {
    char* buffer = nullptr;
    std::uint32_t length = 0;
    if (form == Form::xml) {
        plist_to_xml(root, &buffer, &length);
    } else {
        plist_to_bin(root, &buffer, &length);
    }
    WexBase::Data bytes(buffer, buffer + length);
    if (form == Form::xml) {
        plist_to_xml_free(buffer);
    } else {
        plist_to_bin_free(buffer);
    }
    plist_free(root);
    return bytes;
}

} // namespace LegacyPlists
