#include "WexBase/ValuePropertyList.hpp"

#include "WexBase/BinaryPropertyList.hpp"
#include "WexBase/PropertyListPrecheck.hpp"
#include "WexBase/UTF8Validation.hpp"
#include "WexBase/ValueFormatError.hpp"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

// How libplist 2.2 holds integers: it has one integer node type, PLIST_UINT,
// holding 64 bits and a width (8 or 16 bytes). Negative numbers are their
// two's complement with width 8, and both writers treat width 8 as signed:
// -5 is written as <integer>-5</integer> and as an 8-byte binary integer, and
// reads back as the same bits. A value above INT64_MAX made with
// plist_new_uint() also gets width 8 and would come back as a negative
// number; only the XML reader gives such values width 16, which the writers
// keep unsigned (a 128-bit binary integer, decimal digits in XML). The width
// is not readable through the API, but plist_compare_node_value() compares
// it: a node that differs from plist_new_uint() of its own bits is a wide,
// unsigned one.

namespace WexBase {

namespace {

struct NodeDeleter {
    void operator()(void* node) const {
        if (node) plist_free(static_cast<plist_t>(node));
    }
};
using Node = std::unique_ptr<void, NodeDeleter>;

[[noreturn]] void failWritingPropertyList(const std::string& reason) {
    throw ValueFormatError("The value could not be written as a property list: " + reason);
}

[[noreturn]] void failReading(const std::string& reason) {
    throw ValueFormatError("The property list could not be read: " + reason);
}

// Well-formed UTF-8 without NUL, which libplist's C strings cannot carry.
bool isPlistText(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = detail::utf8SequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

Node wideUnsignedNode(std::uint64_t value) {
    // Only the XML reader makes the wide integer node (see the top of this file).
    const std::string xml = "<plist version=\"1.0\"><integer>" + std::to_string(value) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &node);
    if (!node || plist_get_node_type(node) != PLIST_UINT) failWritingPropertyList("the integer " + std::to_string(value));
    return Node(node);
}

Node dateNode(Date date) {
    detail::checkPropertyListDate(date);
    const double seconds = date.secondsSinceReferenceDate;
    const double whole = std::trunc(seconds);
    constexpr double kLowest = std::numeric_limits<std::int32_t>::min();
    constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
    auto wholeSeconds = static_cast<std::int64_t>(whole);
    auto micros = std::llround((seconds - whole) * 1e6);
    if (micros >= 1000000 || micros <= -1000000) { // rounding reached the next second
        wholeSeconds += micros > 0 ? 1 : -1;
        micros = 0;
        if (wholeSeconds < kLowest || wholeSeconds > kHighest) failWritingPropertyList("a date outside the format's range");
    }
    return Node(plist_new_date(static_cast<std::int32_t>(wholeSeconds), static_cast<std::int32_t>(micros)));
}

Node toNode(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::null: failWritingPropertyList("property lists cannot hold null");
    case Value::Kind::boolean: return Node(plist_new_bool(*value.boolValue() ? 1 : 0));
    case Value::Kind::integer:
        if (const auto integer = value.integerValue()) return Node(plist_new_uint(static_cast<std::uint64_t>(*integer)));
        return wideUnsignedNode(*value.unsignedValue());
    case Value::Kind::real: return Node(plist_new_real(*value.doubleValue()));
    case Value::Kind::string: {
        const std::string& text = *value.stringValue();
        if (!isPlistText(text)) failWritingPropertyList("text that is not valid UTF-8 or holds NUL characters");
        return Node(plist_new_string(text.c_str()));
    }
    case Value::Kind::data: {
        const Data& data = *value.dataValue();
        return Node(plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
    }
    case Value::Kind::date: return dateNode(*value.dateValue());
    case Value::Kind::array: {
        Node array(plist_new_array());
        for (const auto& element : *value.arrayValue()) {
            Node child = toNode(element);
            plist_array_append_item(array.get(), child.release());
        }
        return array;
    }
    case Value::Kind::dictionary: {
        Node dictionary(plist_new_dict());
        for (const auto& entry : *value.dictionaryValue()) {
            if (!isPlistText(entry.key)) failWritingPropertyList("a key that is not valid UTF-8 or holds NUL characters");
            Node child = toNode(entry.value);
            plist_dict_set_item(dictionary.get(), entry.key.c_str(), child.release());
        }
        return dictionary;
    }
    }
    failWritingPropertyList("an unknown kind of value");
}

Value integerFromNode(plist_t node) {
    std::uint64_t bits = 0;
    plist_get_uint_val(node, &bits);
    if (bits > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        const Node narrow(plist_new_uint(bits));
        if (!plist_compare_node_value(node, narrow.get())) return Value(bits); // wide: unsigned
    }
    return Value(static_cast<std::int64_t>(bits));
}

Value dateFromNode(plist_t node) {
    std::int32_t seconds = 0;
    std::int32_t micros = 0;
    plist_get_date_val(node, &seconds, &micros);
    return Date{seconds + micros / 1e6};
}

Value fromNode(plist_t node, std::size_t depth) {
    if (depth > Value::kMaximumNestingDepth) {
        failReading("nesting deeper than " + std::to_string(Value::kMaximumNestingDepth) + " levels");
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return Value(flag != 0);
    }
    case PLIST_UINT: return integerFromNode(node);
    case PLIST_REAL: {
        double real = 0;
        plist_get_real_val(node, &real);
        return Value(real);
    }
    case PLIST_STRING: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return Value(std::string(text ? text : "", text ? length : 0));
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
        return Value(bytes ? Data(bytes, bytes + length) : Data());
    }
    case PLIST_DATE: return dateFromNode(node);
    case PLIST_ARRAY: {
        Value::Array array;
        const std::uint32_t count = plist_array_get_size(node);
        array.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            plist_t item = plist_array_get_item(node, i);
            if (!item) failReading("an array with a missing element");
            array.push_back(fromNode(item, depth + 1));
        }
        return Value(std::move(array));
    }
    case PLIST_DICT: {
        Value::Dictionary dictionary;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        const std::unique_ptr<void, decltype(&std::free)> iteratorOwner(iterator, &std::free);
        while (true) {
            char* rawKey = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &rawKey, &item);
            const std::unique_ptr<char, decltype(&std::free)> key(rawKey, &std::free);
            if (!item) break;
            if (!key) failReading("a dictionary entry without a key");
            dictionary.set(key.get(), fromNode(item, depth + 1));
        }
        return Value(std::move(dictionary));
    }
    case PLIST_UID: failReading("it holds a UID (keyed archive), which has no place in a value tree");
    default: failReading("it holds a node of an unknown type");
    }
}

} // namespace

Data ValuePropertyList::write(const Value& value, PropertyListFormat format) {
    if (format == PropertyListFormat::binary) return detail::writeBinaryPropertyList(value);
    const Node root = toNode(value);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &bytes, &length);
    if (!bytes) failWritingPropertyList("the format library produced no output");
    Data data(reinterpret_cast<const std::uint8_t*>(bytes), reinterpret_cast<const std::uint8_t*>(bytes) + length);
    plist_to_xml_free(bytes);
    return data;
}

Value ValuePropertyList::read(const Data& bytes) {
    if (bytes.empty()) failReading("it is empty");
    constexpr std::string_view kBinaryMagic = "bplist00";
    if (bytes.size() >= kBinaryMagic.size() && std::equal(kBinaryMagic.begin(), kBinaryMagic.end(), bytes.begin())) {
        return detail::readBinaryPropertyList(bytes);
    }
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) failReading("it is larger than 4 GB");
    if (const auto hazard = detail::xmlPropertyListHazard(bytes, Value::kMaximumNestingDepth)) {
        failReading("it holds " + *hazard);
    }
    plist_t raw = nullptr;
    plist_from_xml(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &raw);
    const Node root(raw);
    if (!root) failReading("it is not a well-formed XML or binary property list");
    return fromNode(root.get(), 0);
}

} // namespace WexBase
