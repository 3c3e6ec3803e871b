#include "WexIMD/Source/Support/IMDValue.hpp"

#include "WexIMD/Source/Support/IMDRawPlist.hpp"

#include "WexBase/PropertyListPrecheck.hpp"
#include "WexBase/Value.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace WexIMD {

namespace {

constexpr double kReferenceDateFromUnix = 978307200.0;
constexpr std::int32_t kLowestSecond = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kHighestSecond = std::numeric_limits<std::int32_t>::max();

// libplist keeps whole seconds in 32 bits; the lowest second is what it makes
// of every date it cannot hold, so it is refused too.
bool isPlistDate(double seconds) {
    return std::isfinite(seconds) && std::trunc(seconds) > kLowestSecond && std::trunc(seconds) <= kHighestSecond;
}

} // namespace

IMDDate IMDDate::now() {
    const auto since1970 = std::chrono::duration<double>(
        std::chrono::system_clock::now().time_since_epoch());
    return IMDDate{since1970.count() - kReferenceDateFromUnix};
}

const IMDValue* IMDValue::find(const std::string& key) const {
    const auto* entries = dictionary();
    if (entries == nullptr) {
        return nullptr;
    }
    const auto found = entries->find(key);
    return found == entries->end() ? nullptr : &found->second;
}

std::string IMDValue::shapeDescription() const {
    if (const auto* entries = dictionary()) {
        std::string text = "dictionary {";
        for (const auto& [key, value] : *entries) {
            text += (text.back() == '{' ? "" : ", ") + key;
        }
        return text + "}";
    }
    if (const auto* elements = array()) {
        return fmt::format("array of {}", elements->size());
    }
    static constexpr const char* kinds[] = {"null", "boolean", "integer", "real", "string", "data", "date"};
    const std::size_t index = storage_.index();
    return index < std::size(kinds) ? kinds[index] : "value";
}

IMDRawPlist IMDRawPlistFromValue(const IMDValue& value) {
    if (const auto* v = value.boolean()) {
        return IMDRawPlist(plist_new_bool(*v ? 1 : 0));
    }
    if (const auto* v = value.integer()) {
        // libplist has one integer type; a negative number is stored as its
        // two's complement and written back signed.
        return IMDRawPlist(plist_new_uint(static_cast<std::uint64_t>(*v)));
    }
    if (const auto* v = value.real()) {
        return IMDRawPlist(plist_new_real(*v));
    }
    if (const auto* v = value.string()) {
        if (v->find('\0') != std::string::npos) {
            return nullptr;
        }
        return IMDRawPlist(plist_new_string(v->c_str()));
    }
    if (const auto* v = value.data()) {
        return IMDRawPlist(plist_new_data(reinterpret_cast<const char*>(v->data()), v->size()));
    }
    if (const auto* v = value.date()) {
        if (!isPlistDate(v->secondsSinceReferenceDate)) {
            return nullptr;
        }
        double whole = 0;
        const double fraction = std::modf(v->secondsSinceReferenceDate, &whole);
        return IMDRawPlist(plist_new_date(static_cast<std::int32_t>(whole),
                                          static_cast<std::int32_t>(fraction * 1e6)));
    }
    if (const auto* v = value.array()) {
        IMDRawPlist node(plist_new_array());
        for (const auto& element : *v) {
            auto item = IMDRawPlistFromValue(element);
            if (!item) {
                return nullptr;
            }
            plist_array_append_item(node.get(), item.release());
        }
        return node;
    }
    if (const auto* v = value.dictionary()) {
        IMDRawPlist node(plist_new_dict());
        for (const auto& [key, element] : *v) {
            auto item = IMDRawPlistFromValue(element);
            if (!item) {
                return nullptr;
            }
            plist_dict_set_item(node.get(), key.c_str(), item.release());
        }
        return node;
    }
    return nullptr;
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
        return IMDValue(bytes != nullptr ? IMDValue::Data(bytes, bytes + length) : IMDValue::Data());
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
            dictionary.emplace(key.get(), std::move(*element));
        }
        return IMDValue(std::move(dictionary));
    }
    default:
        return IMDValue();
    }
}

std::optional<std::string> IMDSerializeXMLPropertyList(const IMDValue& value) {
    const auto node = IMDRawPlistFromValue(value);
    if (!node) {
        return std::nullopt;
    }
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node.get(), &xml, &length);
    if (xml == nullptr) {
        return std::nullopt;
    }
    std::string text(xml, length);
    plist_to_xml_free(xml);
    return text;
}

std::optional<IMDValue> IMDParsePropertyList(const void* bytes, std::size_t length) {
    if (bytes == nullptr || length == 0 || length > UINT32_MAX) {
        return std::nullopt;
    }
    const auto* text = static_cast<const char*>(bytes);
    const WexBase::Data data(text, text + length);
    const bool binary = plist_is_binary(text, static_cast<std::uint32_t>(length)) != 0;
    // XML has no NUL character, and libplist's XML reader keeps one inside
    // text, so it is refused here; the base layer's checks refuse the rest of
    // what would end the process inside libplist.
    constexpr std::size_t kDepth = WexBase::Value::kMaximumNestingDepth;
    const auto hazard = binary ? WexBase::detail::binaryPropertyListHazard(data, kDepth)
                               : (std::memchr(text, 0, length) != nullptr
                                      ? std::optional<std::string>("a NUL character")
                                      : WexBase::detail::xmlPropertyListHazard(data, kDepth));
    if (hazard) {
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
