/*
 * Writes an object's texts and properties in keyed form and rebuilds it through the class
 * registry. Decoding goes from the class to the texts to the properties, since the texts are
 * needed to construct the object and the properties are filled into it afterwards. A failure at
 * any step throws, so a half-filled object is never returned.
 */
#include "platform/intents/INObject.hpp"

#include "platform/intents/ClassRegistry.hpp"
#include "platform/intents/IntentsError.hpp"

namespace platform::intents {

INObject::INObject(std::optional<std::string> identifier, std::string displayString,
                   std::optional<std::string> pronunciationHint)
    : identifier_(std::move(identifier)), displayString_(std::move(displayString)),
      pronunciationHint_(std::move(pronunciationHint)) {}

WexBase::Value INObject::encode() const {
    WexBase::Value::Dictionary form;
    form.set("class", std::string(className()));
    if (identifier_) form.set("identifier", *identifier_);
    form.set("displayString", displayString_);
    if (pronunciationHint_) form.set("pronunciationHint", *pronunciationHint_);
    form.set("properties", encodeProperties());
    return form;
}

namespace {

// Tells absence from error: null gives nullopt, text gives a copy, and anything else throws with
// the class and key in the message, such as "IntentDevice.identifier is not text".
std::optional<std::string> optionalText(const WexBase::Value& form, std::string_view className, std::string_view key) {
    const WexBase::Value& value = form[key];
    if (value.isNull()) return std::nullopt;
    if (const std::string* text = value.stringValue()) return *text;
    throw IntentsError(IntentsError::Code::wrongType, std::string(className) + "." + std::string(key) + " is not text");
}

} // namespace

std::shared_ptr<INObject> INObject::decode(const WexBase::Value& value, const ClassRegistry& registry,
                                           std::string_view expectedClass) {
    const ClassDescription description = registry.classOf(value, ClassDescription::Base::object);
    // Names are compared exactly, so a class derived from the expected one is refused too. An
    // empty expectedClass accepts whatever object class classOf returns.
    if (!expectedClass.empty() && description.name != expectedClass) {
        throw IntentsError(IntentsError::Code::unknownClass, "expected an object of class " +
                                                                 std::string(expectedClass) + ", found " +
                                                                 std::string(description.name));
    }
    auto displayString = optionalText(value, description.name, "displayString");
    // Null counts as missing but an empty text does not, which matches encode(): it writes the
    // display string even when empty.
    if (!displayString) {
        throw IntentsError(IntentsError::Code::missingValue, std::string(description.name) + " has no display string");
    }
    auto object = description.makeObject(optionalText(value, description.name, "identifier"), std::move(*displayString),
                                         optionalText(value, description.name, "pronunciationHint"));
    registry.decodeProperties(value, description, *object);
    return object;
}

// Defined here so that the decode template in the header can throw without the header including
// IntentsError.hpp.
void INObject::throwNotOfClass(std::string_view className) {
    throw IntentsError(IntentsError::Code::unknownClass,
                       "the class registered as " + std::string(className) + " makes objects of another type");
}

} // namespace platform::intents
