/*
 * Converts between ordinary D-Bus values, typed by a method's signature, and XPC objects. Reading
 * follows the types found in the message and spends a ReadBudget shared by the whole recursion; it
 * folds D-Bus types together, so integer widths, structs and variants are not preserved. Writing
 * therefore needs the signature: completeTypes splits it into one type per result, and
 * appendPlainValue follows each type while checking that the object fits. The signature parser
 * accepts only types for which the reader and writer have a branch.
 */
#include "platform/xpc/detail/PlainCodec.hpp"

#include "platform/xpc/XPCError.hpp"
#include "platform/xpc/detail/DBusCodec.hpp"
#include "platform/xpc/detail/DBusValues.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <limits>
#include <string_view>
#include <vector>

namespace platform::xpc::detail {

namespace {

// Types that are a single character and hold nothing else. File descriptors are absent, so a
// signature with "h" is not plain.
constexpr std::string_view kBasicTypes = "ybnqiuxtdsog";
// Types allowed as dictionary keys, because an XPC dictionary is keyed by text.
constexpr std::string_view kTextTypes = "sog";
// D-Bus nests at most 32 arrays and 32 structs in a signature.
constexpr int kMaximumSignatureDepth = 64;

// The length of the complete type that starts at position; 0 when none does
// or it is not a plain type.
std::size_t completeTypeLength(std::string_view signature, std::size_t position, int depth = 0) {
    // Running off the end covers a signature such as "a", whose element type is missing. The depth
    // test bounds the recursion on long runs of "a" or "(".
    if (position >= signature.size() || depth > kMaximumSignatureDepth) return 0;
    const char type = signature[position];
    if (kBasicTypes.find(type) != std::string_view::npos || type == 'v') return 1;
    if (type == 'a') {
        // A dict entry is legal only directly inside an array, so it is handled here and a lone
        // "{" falls through to 0. For "a{sv}" at 0 the key is at 2, the value at 3 has length 1,
        // the brace is at 4, and the result is 5.
        if (position + 1 < signature.size() && signature[position + 1] == '{') {
            const auto keyAt = position + 2;
            if (keyAt >= signature.size() || kTextTypes.find(signature[keyAt]) == std::string_view::npos) return 0;
            const auto value = completeTypeLength(signature, keyAt + 1, depth + 1);
            const auto closing = keyAt + 1 + value;
            if (!value || closing >= signature.size() || signature[closing] != '}') return 0;
            return closing + 1 - position;
        }
        const auto element = completeTypeLength(signature, position + 1, depth + 1);
        return element ? element + 1 : 0;
    }
    if (type == '(') {
        auto at = position + 1;
        while (at < signature.size() && signature[at] != ')') {
            const auto member = completeTypeLength(signature, at, depth + 1);
            if (!member) return 0;
            at += member;
        }
        // Refuses a struct that is never closed and the empty struct "()", which D-Bus does not
        // allow. For "(is)" the members end at 3 and the result is 4.
        if (at >= signature.size() || at == position + 1) return 0;
        return at + 1 - position;
    }
    return 0;
}

// Splits a signature into its top-level types: "ia{sv}" gives "i" and "a{sv}". One bad type voids
// the whole result, so an empty list means either no types or an invalid signature. The views
// point into the argument, which must outlive them.
std::vector<std::string_view> completeTypes(std::string_view signature) {
    std::vector<std::string_view> types;
    for (std::size_t at = 0; at < signature.size();) {
        const auto length = completeTypeLength(signature, at);
        if (!length) return {};
        types.push_back(signature.substr(at, length));
        at += length;
    }
    return types;
}

// What one message's reading may still spend; none: unbounded.
struct ReadBudget {
    const std::optional<PlainReadLimits>& limits;
    std::size_t values = 0;

    // Counts array elements and dictionary entries across the whole message, not per container: an
    // array of two one-element arrays spends 4. The check precedes the reading of the value, so
    // the first one over the limit is not read.
    void countValue() {
        if (limits && ++values > limits->maximumValues) throw PlainLimitsExceeded();
    }
    // Applies to each text or byte array by itself; lengths are not added up.
    void checkLength(std::size_t bytes) const {
        if (limits && bytes > limits->maximumTextBytes) throw PlainLimitsExceeded();
    }
};

// Reads one complete value and leaves the read position after it. Every container entered must be
// exited again, or the following peek would report the end of the inner container instead of the
// next sibling.
XPCObject readPlainValue(sdbus::Message& message, ReadBudget& budget) {
    const auto [type, contents] = peek(message);
    if (type.size() != 1) malformed("a value is missing");
    switch (type.front()) {
    case 'b': return XPCObject::boolean(readBasic<bool>(message));
    // All unsigned widths become uint64 and all signed ones int64, so a receiver handles two
    // integer types and not seven.
    case 'y': return XPCObject::uint64(readBasic<std::uint8_t>(message));
    case 'q': return XPCObject::uint64(readBasic<std::uint16_t>(message));
    case 'u': return XPCObject::uint64(readBasic<std::uint32_t>(message));
    case 't': return XPCObject::uint64(readBasic<std::uint64_t>(message));
    case 'n': return XPCObject::int64(readBasic<std::int16_t>(message));
    case 'i': return XPCObject::int64(readBasic<std::int32_t>(message));
    case 'x': return XPCObject::int64(readBasic<std::int64_t>(message));
    case 'd': return XPCObject::double_(readBasic<double>(message));
    case 's': {
        auto text = readBasic<std::string>(message);
        budget.checkLength(text.size());
        return XPCObject::string(text);
    }
    case 'o': {
        std::string path = readBasic<sdbus::ObjectPath>(message);
        budget.checkLength(path.size());
        return XPCObject::string(path);
    }
    case 'g': {
        std::string signature = readBasic<sdbus::Signature>(message);
        budget.checkLength(signature.size());
        return XPCObject::string(signature);
    }
    // The variant disappears: its contents are returned as if they had been sent directly.
    case 'v': {
        message.enterVariant(contents);
        auto value = readPlainValue(message, budget);
        message.exitVariant();
        return value;
    }
    // A struct becomes an array of its members, which are not counted against the budget as
    // elements are.
    case 'r': {
        XPCObject::Array members;
        message.enterStruct(contents);
        while (!peek(message).first.empty()) members.push_back(readPlainValue(message, budget));
        message.exitStruct();
        return XPCObject::array(std::move(members));
    }
    case 'a': {
        // Bytes are read in one call as data and bypass the element count; only their length is
        // limited.
        if (contents == "y") {
            auto bytes = readBytes(message);
            budget.checkLength(bytes.size());
            return XPCObject::data(std::move(bytes));
        }
        message.enterContainer(contents);
        if (contents.front() != '{') {
            XPCObject::Array elements;
            while (!peek(message).first.empty()) {
                budget.countValue();
                elements.push_back(readPlainValue(message, budget));
            }
            message.exitContainer();
            return XPCObject::array(std::move(elements));
        }
        XPCObject::Dictionary entries;
        while (!peek(message).first.empty()) {
            budget.countValue();
            // Entering an entry takes its signature without the braces, so "{sv}" becomes "sv".
            message.enterDictEntry(contents.substr(1, contents.size() - 2));
            const auto key = readPlainValue(message, budget);
            // Object paths and signatures also read as text and pass as keys; an integer key is
            // refused.
            if (!key.stringContents()) malformed("a dictionary whose keys are not text");
            // A repeated key keeps the last value, yet each occurrence was counted.
            entries.insert_or_assign(*key.stringContents(), readPlainValue(message, budget));
            message.exitDictEntry();
        }
        message.exitContainer();
        return XPCObject::dictionary(std::move(entries));
    }
    default: malformed("a value of D-Bus type " + type);
    }
}

// Never returns, which lets callers dereference the value straight after their check.
[[noreturn]] void doesNotFitPlainType(std::string_view type) {
    throw XPCError(XPCError::Code::invalidArguments,
                   "A result does not fit the method's type " + std::string(type));
}

// Writes an integer of exactly the wire type T from either a signed or an unsigned object, as long
// as its value fits. Nothing is truncated: 300 for "y" exceeds 255 and throws, as does -1 for any
// unsigned type.
template <class T>
void appendPlainInteger(sdbus::Message& message, std::string_view type, const XPCObject& object) {
    using Limits = std::numeric_limits<T>;
    if (const auto value = object.int64Value()) {
        // The upper bound is compared unsigned because the maximum of uint64 does not fit int64.
        // Only positive values take that comparison; a negative one would convert to a huge number
        // and be refused wrongly.
        if (*value < static_cast<std::int64_t>(Limits::min()) ||
            (*value > 0 && static_cast<std::uint64_t>(*value) > static_cast<std::uint64_t>(Limits::max()))) {
            doesNotFitPlainType(type);
        }
        message << static_cast<T>(*value);
        return;
    }
    if (const auto value = object.uint64Value()) {
        if (*value > static_cast<std::uint64_t>(Limits::max())) doesNotFitPlainType(type);
        message << static_cast<T>(*value);
        return;
    }
    doesNotFitPlainType(type);
}

// Writes one object as the given type, which must be a single complete type from completeTypes;
// the front and substr calls rely on that. Apart from integer widths nothing is converted, so an
// integer object does not fit "d".
void appendPlainValue(sdbus::Message& message, std::string_view type, const XPCObject& object) {
    const auto text = [&]() -> const std::string& {
        if (!object.stringContents()) doesNotFitPlainType(type);
        return *object.stringContents();
    };
    switch (type.front()) {
    case 'b':
        if (!object.boolValue()) doesNotFitPlainType(type);
        message << *object.boolValue();
        return;
    case 'y': return appendPlainInteger<std::uint8_t>(message, type, object);
    case 'q': return appendPlainInteger<std::uint16_t>(message, type, object);
    case 'u': return appendPlainInteger<std::uint32_t>(message, type, object);
    case 't': return appendPlainInteger<std::uint64_t>(message, type, object);
    case 'n': return appendPlainInteger<std::int16_t>(message, type, object);
    case 'i': return appendPlainInteger<std::int32_t>(message, type, object);
    case 'x': return appendPlainInteger<std::int64_t>(message, type, object);
    case 'd':
        if (!object.doubleValue()) doesNotFitPlainType(type);
        message << *object.doubleValue();
        return;
    case 's': message << text(); return;
    case 'o': message << sdbus::ObjectPath(text()); return;
    case 'g': message << sdbus::Signature(text()); return;
    // The method leaves the type open, so the object goes out in the variant form of DBusCodec,
    // tagged structs included.
    case 'v': return appendVariant(message, object);
    case '(': {
        const auto members = completeTypes(type.substr(1, type.size() - 2));
        const auto* values = object.arrayElements();
        // Members are matched by position, so a count that differs is refused before the struct is
        // opened.
        if (!values || values->size() != members.size()) doesNotFitPlainType(type);
        message.openStruct(std::string(type.substr(1, type.size() - 2)));
        for (std::size_t index = 0; index < members.size(); ++index) appendPlainValue(message, members[index], (*values)[index]);
        message.closeStruct();
        return;
    }
    default: break;
    }
    // An array.
    const auto element = type.substr(1);
    if (element == "y") {
        const auto* bytes = object.dataContents();
        if (!bytes) doesNotFitPlainType(type);
        return appendBytes(message, bytes->data(), bytes->size());
    }
    if (element.front() == '{') {
        const auto* entries = object.dictionaryEntries();
        if (!entries) doesNotFitPlainType(type);
        const auto entry = element.substr(1, element.size() - 2);
        message.openContainer(std::string(element));
        for (const auto& [key, value] : *entries) {
            message.openDictEntry(std::string(entry));
            // The key type is one character, which the signature parser guarantees by allowing
            // only text types there. Sending the key through the same function gives it the right
            // wire type, such as an object path for "o".
            appendPlainValue(message, entry.substr(0, 1), XPCObject::string(key));
            appendPlainValue(message, entry.substr(1), value);
            message.closeDictEntry();
        }
        message.closeContainer();
        return;
    }
    const auto* elements = object.arrayElements();
    if (!elements) doesNotFitPlainType(type);
    message.openContainer(std::string(element));
    for (const auto& value : *elements) appendPlainValue(message, element, value);
    message.closeContainer();
}

} // namespace

bool isPlainSignature(const std::string& signature) {
    // An empty signature is valid and means no values; it is tested apart because completeTypes
    // answers it with the same empty list as an invalid one.
    return signature.empty() || !completeTypes(signature).empty();
}

// Reads until the message ends, so a message without arguments gives an empty array. One budget
// serves all arguments together.
XPCObject::Array readPlainArguments(sdbus::Message& message, const std::optional<PlainReadLimits>& limits) {
    ReadBudget budget{limits};
    try {
        XPCObject::Array arguments;
        while (!peek(message).first.empty()) arguments.push_back(readPlainValue(message, budget));
        return arguments;
    } catch (const sdbus::Error& error) {
        malformed(error.getMessage());
    }
}

void appendPlainResults(sdbus::Message& message, const std::string& signature, const XPCObject::Array& results) {
    const auto types = completeTypes(signature);
    if (types.size() != results.size()) {
        throw XPCError(XPCError::Code::invalidArguments, std::to_string(results.size()) +
                                                             " results for a method whose results are \"" + signature + "\"");
    }
    // Measures the results as if each value were wrapped in a variant. The plain form has no more
    // containers than that, so the check can only be stricter than needed.
    checkCarriable(results);
    try {
        for (std::size_t index = 0; index < types.size(); ++index) appendPlainValue(message, types[index], results[index]);
    } catch (const sdbus::Error& error) {
        // sd-bus refuses what D-Bus cannot carry: text that is not UTF-8, a malformed path.
        throw XPCError(XPCError::Code::invalidArguments, "The reply cannot be built: " + error.getMessage());
    }
}

} // namespace platform::xpc::detail
