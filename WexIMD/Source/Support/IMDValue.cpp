#include "WexIMD/Source/Support/IMDValue.hpp"

#include "WexIMD/Source/Support/IMDRawPlist.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace WexIMD {

namespace {

constexpr double kReferenceDateFromUnix = 978307200.0;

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
        return IMDRawPlist(plist_new_string(v->c_str()));
    }
    if (const auto* v = value.data()) {
        return IMDRawPlist(plist_new_data(reinterpret_cast<const char*>(v->data()), v->size()));
    }
    if (const auto* v = value.date()) {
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

IMDValue IMDValueFromRawPlist(plist_t node) {
    if (node == nullptr) {
        return {};
    }
    switch (plist_get_node_type(node)) {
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
    case PLIST_STRING:
    case PLIST_KEY: {
        char* text = nullptr;
        if (plist_get_node_type(node) == PLIST_STRING) {
            plist_get_string_val(node, &text);
        } else {
            plist_get_key_val(node, &text);
        }
        IMDValue value(std::string(text != nullptr ? text : ""));
        std::free(text);
        return value;
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        IMDValue::Data data(reinterpret_cast<std::uint8_t*>(bytes),
                            reinterpret_cast<std::uint8_t*>(bytes) + length);
        std::free(bytes);
        return IMDValue(std::move(data));
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0;
        std::int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        return IMDValue(IMDDate{seconds + microseconds / 1e6});
    }
    case PLIST_ARRAY: {
        IMDValue::Array array;
        const std::uint32_t count = plist_array_get_size(node);
        array.reserve(count);
        for (std::uint32_t index = 0; index < count; ++index) {
            array.push_back(IMDValueFromRawPlist(plist_array_get_item(node, index)));
        }
        return IMDValue(std::move(array));
    }
    case PLIST_DICT: {
        IMDValue::Dictionary dictionary;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        while (iterator != nullptr) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            if (key == nullptr) {
                break;
            }
            dictionary.emplace(key, IMDValueFromRawPlist(item));
            std::free(key);
        }
        std::free(iterator);
        return IMDValue(std::move(dictionary));
    }
    default:
        return {};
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
    plist_t node = nullptr;
    plist_from_memory(static_cast<const char*>(bytes), static_cast<std::uint32_t>(length), &node);
    if (node == nullptr) {
        return std::nullopt;
    }
    IMDRawPlist owner(node);
    return IMDValueFromRawPlist(node);
}

} // namespace WexIMD
