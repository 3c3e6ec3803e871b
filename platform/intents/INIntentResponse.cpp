/*
 * Writes a response as class name, properties and, when set, its user activity, and reads the same
 * form back. Decoding finds the class, makes the response, fills its properties and then checks
 * the activity, so a malformed activity throws and no response is returned.
 */
#include "platform/intents/INIntentResponse.hpp"

#include "platform/intents/ClassRegistry.hpp"
#include "platform/intents/IntentsError.hpp"

namespace platform::intents {

WexBase::Value INIntentResponse::encode() const {
    WexBase::Value::Dictionary form{{"class", std::string(className())}, {"properties", encodeProperties()}};
    if (userActivity_) {
        form.set("userActivity", WexBase::Value::Dictionary{{"activityType", userActivity_->activityType},
                                                            {"userInfo", userActivity_->userInfo}});
    }
    return form;
}

std::shared_ptr<INIntentResponse> INIntentResponse::decode(const WexBase::Value& value, const ClassRegistry& registry) {
    const ClassDescription description = registry.classOf(value, ClassDescription::Base::response);
    auto response = description.makeResponse();
    registry.decodeProperties(value, description, *response);
    const WexBase::Value& activity = value["userActivity"];
    if (!activity.isNull()) {
        const std::string* type = activity["activityType"].stringValue();
        const WexBase::Value& info = activity["userInfo"];
        // The type must be text, even an empty one, while userInfo may be null; a userInfo that is
        // a number or a list throws.
        if (!type || (!info.isNull() && !info.dictionaryValue())) {
            throw IntentsError(IntentsError::Code::wrongType,
                               std::string(description.name) + ".userActivity is not an activity");
        }
        // The check above leaves null or a dictionary, so dictionaryValue() can be dereferenced
        // here.
        response->setUserActivity(
            UserActivity{*type, info.isNull() ? WexBase::Value::Dictionary{} : *info.dictionaryValue()});
    }
    return response;
}

} // namespace platform::intents
