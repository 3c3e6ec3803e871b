#include "WexIMD/Source/Support/IMDValue.hpp"

#include "WexIMD/Source/Support/IMDRawPlist.hpp"

#include "WexBase/BinaryPropertyList.hpp"
#include "WexBase/PropertyListPrecheck.hpp"
#include "WexBase/ValueFormatError.hpp"
#include "WexBase/ValuePropertyList.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace WexIMD {

namespace {

// libplist keeps whole seconds in 32 bits; the lowest second is what it makes
// of every date it cannot hold (NaN, 1e300 ...).
constexpr std::int32_t kLowestSecond = std::numeric_limits<std::int32_t>::min();

} // namespace

const IMDValue* IMDValueFind(const IMDValue& value, std::string_view key) {
    const auto* entries = value.dictionaryValue();
    return entries == nullptr ? nullptr : entries->find(key);
}

const IMDValue& IMDEntry(const IMDValue::Dictionary& dictionary, std::string_view key) {
    static const IMDValue none;
    const auto* found = dictionary.find(key);
    return found == nullptr ? none : *found;
}

std::string IMDValueShapeDescription(const IMDValue& value) {
    if (const auto* entries = value.dictionaryValue()) {
        std::string text = "dictionary {";
        for (const auto& entry : *entries) {
            text += (text.back() == '{' ? "" : ", ") + entry.key;
        }
        return text + "}";
    }
    if (const auto* elements = value.arrayValue()) {
        return fmt::format("array of {}", elements->size());
    }
    return std::string(WexBase::kindName(value.kind()));
}

IMDRawPlist IMDRawPlistFromValue(const IMDValue& value) {
    // Through the base layer's binary form, which refuses what the format
    // cannot hold.
    WexBase::Data bytes;
    try {
        bytes = WexBase::ValuePropertyList::write(value, WexBase::PropertyListFormat::binary);
    } catch (const WexBase::ValueFormatError&) {
        return nullptr;
    }
    plist_t node = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &node);
    return IMDRawPlist(node);
}

std::optional<IMDValue> IMDValueFromRawPlist(plist_t node, std::size_t maximumDepth) {
    if (node == nullptr) {
        return IMDValue();
    }
    const auto type = plist_get_node_type(node);
    if ((type == PLIST_ARRAY || type == PLIST_DICT) && maximumDepth == 0) {
        return std::nullopt;
    }
    switch (type) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return IMDValue(value != 0);
    }
    case PLIST_UINT: {
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return IMDValue(static_cast<std::int64_t>(value));
    }
    case PLIST_UID: {
        std::uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return IMDValue(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return IMDValue(value);
    }
    case PLIST_KEY: {
        char* key = nullptr;
        plist_get_key_val(node, &key);
        IMDValue value(std::string(key != nullptr ? key : ""));
        std::free(key);
        return value;
    }
    case PLIST_STRING: {
        // The pointer form: libplist's copying getter asserts (ending the
        // process) on text that holds a NUL character.
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        std::string value(text != nullptr ? text : "", text != nullptr ? length : 0);
        if (value.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        return IMDValue(std::move(value));
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
        return IMDValue(bytes != nullptr ? WexBase::Data(bytes, bytes + length) : WexBase::Data());
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0;
        std::int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        if (seconds == kLowestSecond || std::abs(static_cast<std::int64_t>(microseconds)) >= 1000000) {
            return std::nullopt;
        }
        // The binary reader drops the sign of the microseconds of dates
        // before 2001; the seconds carry it.
        const double fraction = std::abs(microseconds) / 1e6;
        return IMDValue(IMDDate{seconds < 0 ? seconds - fraction : seconds + fraction});
    }
    case PLIST_ARRAY: {
        IMDValue::Array array;
        const std::uint32_t count = plist_array_get_size(node);
        array.reserve(count);
        for (std::uint32_t index = 0; index < count; ++index) {
            auto element = IMDValueFromRawPlist(plist_array_get_item(node, index), maximumDepth - 1);
            if (!element) {
                return std::nullopt;
            }
            array.push_back(std::move(*element));
        }
        return IMDValue(std::move(array));
    }
    case PLIST_DICT: {
        IMDValue::Dictionary dictionary;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        const std::unique_ptr<void, decltype(&std::free)> iteratorOwner(iterator, &std::free);
        while (iterator != nullptr) {
            char* rawKey = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &rawKey, &item);
            const std::unique_ptr<char, decltype(&std::free)> key(rawKey, &std::free);
            if (key == nullptr) {
                break;
            }
            auto element = IMDValueFromRawPlist(item, maximumDepth - 1);
            if (!element) {
                return std::nullopt;
            }
            dictionary.set(key.get(), std::move(*element));
        }
        return IMDValue(std::move(dictionary));
    }
    default:
        return IMDValue();
    }
}

std::optional<std::string> IMDSerializeXMLPropertyList(const IMDValue& value) {
    try {
        const auto xml = WexBase::ValuePropertyList::write(value, WexBase::PropertyListFormat::xml);
        return std::string(xml.begin(), xml.end());
    } catch (const WexBase::ValueFormatError&) {
        return std::nullopt;
    }
}

std::optional<IMDValue> IMDParsePropertyList(const void* bytes, std::size_t length) {
    if (bytes == nullptr || length == 0 || length > UINT32_MAX) {
        return std::nullopt;
    }
    const auto* text = static_cast<const char*>(bytes);
    const WexBase::Data data(text, text + length);
    constexpr std::size_t kDepth = WexBase::Value::kMaximumNestingDepth;
    if (plist_is_binary(text, static_cast<std::uint32_t>(length)) != 0) {
        // The base layer's own binary reader checks depth, cycles, offsets
        // and text itself.
        try {
            return WexBase::detail::readBinaryPropertyList(data);
        } catch (const WexBase::ValueFormatError&) {
            return std::nullopt;
        }
    }
    // XML has no NUL character, and libplist's XML reader keeps one inside
    // text, so it is refused here; the base layer's checks refuse the rest of
    // what would end the process inside libplist.
    if (std::memchr(text, 0, length) != nullptr || WexBase::detail::xmlPropertyListHazard(data, kDepth)) {
        return std::nullopt;
    }
    plist_t node = nullptr;
    plist_from_memory(text, static_cast<std::uint32_t>(length), &node);
    if (node == nullptr) {
        return std::nullopt;
    }
    IMDRawPlist owner(node);
    return IMDValueFromRawPlist(node, kDepth);
}

} // namespace WexIMD
