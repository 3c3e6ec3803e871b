/*
 * Writes an intent as its class name and properties, and rebuilds one by having the registry find
 * the class described in the value.
 */
#include "platform/intents/INIntent.hpp"

#include "platform/intents/ClassRegistry.hpp"

namespace platform::intents {

WexBase::Value INIntent::encode() const {
    return WexBase::Value::Dictionary{{"class", std::string(className())}, {"properties", encodeProperties()}};
}

std::shared_ptr<INIntent> INIntent::decode(const WexBase::Value& value, const ClassRegistry& registry) {
    const ClassDescription description = registry.classOf(value, ClassDescription::Base::intent);
    // The intent must exist first, because decodeProperties fills it in place.
    auto intent = description.makeIntent();
    registry.decodeProperties(value, description, *intent);
    return intent;
}

} // namespace platform::intents
