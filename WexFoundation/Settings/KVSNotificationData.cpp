#include "WexFoundation/Settings/KVSNotificationData.hpp"

#include "platform/cloudkvs/KeyValueStore.hpp"

namespace WexFoundation {

std::optional<KVSNotificationData> KVSNotificationData::parse(const std::optional<Value::Dictionary>& userInfo) {
    if (!userInfo) return std::nullopt;
    const Value* reason = userInfo->find(platform::cloudkvs::kChangeReasonKey);
    const auto number = reason ? reason->integerValue() : std::nullopt;
    if (!number || *number < 0 || *number > 3) return std::nullopt;
    std::vector<std::string> keys;
    if (const Value* changed = userInfo->find(platform::cloudkvs::kChangedKeysKey); changed && changed->arrayValue()) {
        for (const auto& element : *changed->arrayValue()) {
            const auto* name = element.stringValue();
            if (!name) {
                keys.clear();
                break;
            }
            keys.push_back(*name);
        }
    }
    return KVSNotificationData{static_cast<Event>(*number), std::move(keys)};
}

std::string description(KVSNotificationData::Event event) {
    switch (event) {
    case KVSNotificationData::Event::serverChange: return "serverChange";
    case KVSNotificationData::Event::initialSync: return "initialSync";
    case KVSNotificationData::Event::quotaViolation: return "quotaViolation";
    case KVSNotificationData::Event::accountChange: return "accountChange";
    }
    return "unknown";
}

} // namespace WexFoundation
