#include "WexFoundation/Settings/SettingsKeyValue.hpp"
#include "WexFoundation/Settings/LenientRecordCollection.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/ValueJSON.hpp"
#include "WexBase/ValuePropertyList.hpp"
#include "platform/log/Logger.hpp"

#include <algorithm>

using WexBase::ValueJSON;
using WexBase::ValuePropertyList;

namespace WexFoundation::SettingsValues {

void logFault(const std::string& message) {
    static const platform::log::Logger log(BuildIdentity::identifier("WexCore.Preferences"), "SettingsKeyValue");
    log.fault(message);
}

void logUnreadableEntry(const std::string& message) {
    static const platform::log::Logger log(BuildIdentity::identifier("WexCore.Preferences"), "SettingsKeyValue");
    log.error(message);
}

std::optional<Value> propertyListRoot(const Value& stored) {
    const auto* data = stored.dataValue();
    if (!data) return stored;
    try {
        return ValuePropertyList::read(*data);
    } catch (const Error&) {
        return std::nullopt;
    }
}

Value sortedKeys(const Value& value) {
    if (const auto* array = value.arrayValue()) {
        Value::Array sorted;
        sorted.reserve(array->size());
        for (const auto& element : *array) sorted.push_back(sortedKeys(element));
        return Value(std::move(sorted));
    }
    if (const auto* dictionary = value.dictionaryValue()) {
        std::vector<std::string> keys = dictionary->keys();
        std::sort(keys.begin(), keys.end());
        Value::Dictionary sorted;
        for (const auto& key : keys) sorted.set(key, sortedKeys(*dictionary->find(key)));
        return Value(std::move(sorted));
    }
    return value;
}

std::string compactJSON(const Value& value) { return ValueJSON::write(sortedKeys(value)); }

} // namespace WexFoundation::SettingsValues
