/*
 * Converts an incoming object to one of the five alternatives of the variant, and prints that
 * variant for error texts. The three numeric types merge into one double, while types with no
 * alternative of their own keep just a word such as "list", so their contents cannot be recovered
 * from the value.
 */
#include "helper/Scripting/ScriptValue.hpp"

#include <fmt/format.h>

namespace WexloHelper {

using platform::xpc::XPCObject;

ScriptValue ScriptValue::fromXPCObject(const XPCObject& object) {
    switch (object.type()) {
    case XPCObject::Type::null: return {};
    case XPCObject::Type::boolean: return ScriptValue(*object.boolValue());
    case XPCObject::Type::int64: return number(double(*object.int64Value()));
    // A double holds integers exactly up to 2^53; above that they may round, as 9007199254740993
    // becomes 9007199254740992.
    case XPCObject::Type::uint64: return number(double(*object.uint64Value()));
    case XPCObject::Type::double_: return number(*object.doubleValue());
    case XPCObject::Type::string: return text(*object.stringValue());
    case XPCObject::Type::data: return ScriptValue(Other{"data"});
    case XPCObject::Type::date: return ScriptValue(Other{"date"});
    case XPCObject::Type::uuid: return ScriptValue(Other{"uuid"});
    case XPCObject::Type::array: return ScriptValue(Other{"list"});
    case XPCObject::Type::dictionary: return ScriptValue(Other{"record"});
    case XPCObject::Type::endpoint: return ScriptValue(Other{"endpoint"});
    }
    // A type outside the listed cases reads as nothing.
    return {};
}

std::string ScriptValue::printedDescription() const {
    struct Printer {
        std::string operator()(std::monostate) const { return "missing value"; }
        std::string operator()(bool value) const { return value ? "true" : "false"; }
        // The default format gives the shortest text that reads back as the same double, so 2.5
        // prints as "2.5".
        std::string operator()(const Number& number) const { return fmt::format("{}", number.value); }
        std::string operator()(const std::string& text) const { return text; }
        std::string operator()(const Other& other) const { return other.description; }
    };
    return std::visit(Printer{}, storage_);
}

} // namespace WexloHelper
