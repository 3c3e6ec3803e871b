#pragma once

// One loosely typed value a script passes: nothing, a Boolean, a number
// object, a text, or any other object (kept only as its printed form). The
// argument readers (ScriptArgumentReaders.hpp) turn it into typed values.
//
// From the scripting connection's arguments: a boolean stays a Boolean;
// unsigned, signed and floating-point numbers become number objects (a code
// arrives as an unsigned number); a text stays a text; nothing (null) stays
// nothing; anything else (arrays, dictionaries, data) is another object.

#include "platform/xpc/XPCObject.hpp"

#include <string>
#include <variant>

namespace WexloHelper {

class ScriptValue {
public:
    struct Number {
        double value = 0;
        friend bool operator==(const Number&, const Number&) = default;
    };
    struct Other {
        std::string description;
        friend bool operator==(const Other&, const Other&) = default;
    };
    using Storage = std::variant<std::monostate, bool, Number, std::string, Other>;

    ScriptValue() = default;
    ScriptValue(Storage storage) : storage_(std::move(storage)) {}
    static ScriptValue number(double value) { return ScriptValue(Number{value}); }
    static ScriptValue text(std::string text) { return ScriptValue(std::move(text)); }
    static ScriptValue fromXPCObject(const platform::xpc::XPCObject& object);

    bool isNothing() const { return std::holds_alternative<std::monostate>(storage_); }
    const Storage& storage() const { return storage_; }

    // How the value reads in an error text ("42", "2.5", "true", the text).
    std::string printedDescription() const;

    friend bool operator==(const ScriptValue&, const ScriptValue&) = default;

private:
    Storage storage_;
};

} // namespace WexloHelper
