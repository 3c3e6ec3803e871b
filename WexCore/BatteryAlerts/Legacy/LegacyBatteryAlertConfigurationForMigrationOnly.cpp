#include "WexCore/BatteryAlerts/Legacy/LegacyBatteryAlertConfigurationForMigrationOnly.hpp"

#include "WexFoundation/Coding/KeyValueListCoding.hpp"
#include "WexFoundation/Coding/KeyedCoding.hpp"

#include <algorithm>
#include <limits>

namespace WexCore {

using Legacy = LegacyBatteryAlertConfigurationForMigrationOnly;
using WexFoundation::Coding::KeyedDecoder;
using WexFoundation::Coding::KeyedEncoder;

namespace {

// The single-integer style of the oldest files.
enum class LegacyAlertStyleRaw : std::int64_t { wexlo = 0, macOS = 1 };

// A style dictionary when it reads, else the old integer (0 wexlo, anything
// else, absent or unreadable macOS) without custom settings.
Legacy::AlertStyle decodeStyle(KeyedDecoder& decoder, std::string_view modernKey, std::string_view legacyKey) {
    try {
        if (auto style = decoder.decodeIfPresent<Legacy::AlertStyle>(modernKey)) return std::move(*style);
    } catch (const WexFoundation::Error&) {
    }
    std::optional<std::int64_t> raw;
    try {
        raw = decoder.decodeIfPresent<std::int64_t>(legacyKey);
    } catch (const WexFoundation::Error&) {
    }
    return raw == static_cast<std::int64_t>(LegacyAlertStyleRaw::wexlo) ? Legacy::AlertStyle::wexlo()
                                                                        : Legacy::AlertStyle::macOS();
}

// Later of the two alerts by modifiedAt (remote only when strictly later);
// remote's alerts fill positions local lacks.
void mergeAlerts(Legacy::AlertMap& local, const Legacy::AlertMap& remote) {
    const auto dateOf = [](const Legacy::Alert& alert) {
        return alert.modifiedAt().value_or(WexFoundation::Date{-std::numeric_limits<double>::max()});
    };
    for (auto& [position, alert] : local) {
        const auto other = remote.find(position);
        if (other != remote.end() && dateOf(alert) < dateOf(other->second)) alert = other->second;
    }
    for (const auto& [position, alert] : remote) local.emplace(position, alert);
}

} // namespace

// MARK: - Alert

Legacy::Alert::Alert(double value, bool isEnabled, Date modifiedAt)
    : modifiedAt_(modifiedAt), value_(value), isEnabled_(isEnabled) {}

void Legacy::Alert::setValue(double value) {
    value_ = WexFoundation::FiniteDouble(value);
    modifiedAt_ = Date::now();
}

void Legacy::Alert::setIsEnabled(bool isEnabled) {
    isEnabled_ = isEnabled;
    modifiedAt_ = Date::now();
}

void Legacy::Alert::encode(KeyedEncoder& encoder) const {
    encoder.encode("modifiedAt", modifiedAt_);
    encoder.encode("value", value_);
    encoder.encode("isEnabled", isEnabled_);
}

Legacy::Alert Legacy::Alert::decode(KeyedDecoder& decoder) {
    Alert alert;
    alert.modifiedAt_ = decoder.decodeIfPresent<Date>("modifiedAt");
    alert.value_ = decoder.decode<WexFoundation::FiniteDouble>("value");
    alert.isEnabled_ = decoder.decode<bool>("isEnabled");
    return alert;
}

// MARK: - AlertStyle

void Legacy::AlertStyle::encode(KeyedEncoder& encoder) const {
    encoder.encode("visualStyle", visualStyle);
    encoder.encode("customSettings", customSettings);
}

Legacy::AlertStyle Legacy::AlertStyle::decode(KeyedDecoder& decoder) {
    AlertStyle style;
    style.visualStyle = decoder.decode<VisualStyle>("visualStyle");
    style.customSettings = decoder.decodeIfPresent<WexFoundation::CustomBatteryAlertSettings>("customSettings");
    return style;
}

// MARK: - Record

Legacy Legacy::make(AlertMap chargedAlerts, AlertMap lowBatteryAlerts, std::optional<AlertStyle> chargedAlertStyle,
                    std::optional<AlertStyle> lowBatteryAlertStyle) {
    const Date now = Date::now();
    Legacy record(WexFoundation::UUID(), now, now);
    record.chargedAlerts_ = std::move(chargedAlerts);
    record.lowBatteryAlerts_ = std::move(lowBatteryAlerts);
    record.chargedAlertStyle_ = std::move(chargedAlertStyle);
    record.lowBatteryAlertStyle_ = std::move(lowBatteryAlertStyle);
    return record;
}

Legacy Legacy::resolveConflict(const Legacy& local, const Legacy& remote) {
    Legacy result = local;
    mergeAlerts(result.lowBatteryAlerts_, remote.lowBatteryAlerts_);
    mergeAlerts(result.chargedAlerts_, remote.chargedAlerts_);
    result.modifiedAt_ = Date::now();
    return result;
}

bool Legacy::hasEnabledAnyChargedAlerts() const {
    return std::any_of(chargedAlerts_.begin(), chargedAlerts_.end(), [](const auto& entry) { return entry.second.isEnabled(); });
}

bool Legacy::hasEnabledAnyLowBatteryAlerts() const {
    return std::any_of(lowBatteryAlerts_.begin(), lowBatteryAlerts_.end(),
                       [](const auto& entry) { return entry.second.isEnabled(); });
}

void Legacy::encode(KeyedEncoder& encoder) const {
    encoder.encode("id", id_);
    encoder.encode("createdAt", createdAt_);
    encoder.encode("modifiedAt", modifiedAt_);
    encoder.encode("chargedAlerts", chargedAlerts_);
    encoder.encode("lowBatteryAlerts", lowBatteryAlerts_);
    const auto legacyRaw = [](const std::optional<AlertStyle>& style) -> std::optional<std::int64_t> {
        if (!style) return std::nullopt;
        return WexFoundation::rawValue(style->visualStyle);
    };
    encoder.encode("chargedAlertStyle", legacyRaw(chargedAlertStyle_));
    encoder.encode("lowBatteryAlertStyle", legacyRaw(lowBatteryAlertStyle_));
    encoder.encode("modernChargedAlertStyle", chargedAlertStyle_);
    encoder.encode("modernLowBatteryAlertStyle", lowBatteryAlertStyle_);
}

Legacy Legacy::decode(KeyedDecoder& decoder) {
    Legacy record(decoder.decode<WexFoundation::UUID>("id"), decoder.decode<Date>("createdAt"),
                  decoder.decode<Date>("modifiedAt"));
    record.chargedAlerts_ = decoder.decode<AlertMap>("chargedAlerts");
    record.lowBatteryAlerts_ = decoder.decode<AlertMap>("lowBatteryAlerts");
    record.chargedAlertStyle_ = decodeStyle(decoder, "modernChargedAlertStyle", "chargedAlertStyle");
    record.lowBatteryAlertStyle_ = decodeStyle(decoder, "modernLowBatteryAlertStyle", "lowBatteryAlertStyle");
    return record;
}

} // namespace WexCore
