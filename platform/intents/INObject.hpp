#pragma once

// The base of every object an intent carries: an optional identifier (the
// value's stable key), the text shown to the user and an optional
// pronunciation hint, and its own properties stored by name.
//
// Keyed form (a dictionary of the value tree):
//   {"class": "IntentDevice", "identifier": "...", "displayString": "...",
//    "pronunciationHint": "...", "properties": {"model": {"class": ...}, ...}}
// Absent values write no key. Decoding (decode(), through the ClassRegistry)
// accepts only registered classes, and for each property only the kind and
// class its class's table gives; a property the table does not name is
// ignored. Every failure throws IntentsError, never anything worse.

#include "platform/intents/DynamicPropertyObject.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::intents {

class ClassRegistry;

class INObject : public DynamicPropertyObject {
public:
    INObject(std::optional<std::string> identifier, std::string displayString,
             std::optional<std::string> pronunciationHint);

    const std::optional<std::string>& identifier() const { return identifier_; }
    const std::string& displayString() const { return displayString_; }
    const std::optional<std::string>& pronunciationHint() const { return pronunciationHint_; }

    // Objects of every class support secure coding: decoding checks classes and types.
    static constexpr bool supportsSecureCoding = true;

    WexBase::Value encode() const;
    // expectedClass, when given, is the only class accepted.
    static std::shared_ptr<INObject> decode(const WexBase::Value& value, const ClassRegistry& registry,
                                            std::string_view expectedClass = {});
    template <class T>
    static std::shared_ptr<T> decode(const WexBase::Value& value, const ClassRegistry& registry) {
        auto object = std::dynamic_pointer_cast<T>(decode(value, registry, T::staticClassName));
        if (!object) throwNotOfClass(T::staticClassName);
        return object;
    }

private:
    // The registry made another type under the class's name.
    [[noreturn]] static void throwNotOfClass(std::string_view className);

    std::optional<std::string> identifier_;
    std::string displayString_;
    std::optional<std::string> pronunciationHint_;
};

} // namespace platform::intents
