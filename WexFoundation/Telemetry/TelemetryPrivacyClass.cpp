#include "WexFoundation/Telemetry/TelemetryPrivacyClass.hpp"

#include "WexBase/Value.hpp"

namespace WexFoundation {

std::optional<WexBase::Value> SettingsKeyValue<TelemetryPrivacyClass>::representation(
    TelemetryPrivacyClass privacyClass) {
    return WexBase::Value(rawValue(privacyClass));
}

std::optional<TelemetryPrivacyClass> SettingsKeyValue<TelemetryPrivacyClass>::read(const WexBase::Value& stored) {
    // Only a stored integer counts: the text "4" is no class.
    const auto raw = stored.integerValue();
    if (!raw) return std::nullopt;
    return fromRawValue<TelemetryPrivacyClass>(*raw);
}

} // namespace WexFoundation
