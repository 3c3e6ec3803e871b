#include "WexFoundation/BatteryAlerts/BatteryAlertPresentation.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"

#include <cmath>

namespace WexFoundation {

namespace {

using VisualStyle = BatteryAlertPresentation::VisualStyle;

VisualStyle legacyStyle(VisualStyle style) { return style == VisualStyle::wexlo ? VisualStyle::wexlo : VisualStyle::macOS; }

// The integer a stored number stands for: a Boolean is 0 or 1, a real is cut
// toward zero.
std::optional<std::int64_t> storedInteger(const Value& value) {
    if (const auto flag = value.boolValue()) return *flag ? 1 : 0;
    if (const auto integer = value.integerValue()) return integer;
    if (const auto real = value.doubleValue(); real && std::isfinite(*real) && std::fabs(*real) < 9.0e18) {
        return static_cast<std::int64_t>(*real);
    }
    return std::nullopt;
}

VisualStyle lastUsedVisualStyle(std::string_view key) {
    const auto stored = wexloGroupDefaults().value(key);
    const auto integer = stored ? storedInteger(*stored) : std::nullopt;
    const auto style = integer ? fromRawValue<VisualStyle>(*integer) : std::nullopt;
    return style.value_or(VisualStyle::actionHUD);
}

void setLastUsedVisualStyle(VisualStyle style, std::string_view key) {
    if (lastUsedVisualStyle(key) == style) return;
    wexloGroupDefaults().setValue(Value(rawValue(style)), std::string(key));
}

void setDefault(const BatteryAlertPresentation& presentation, std::string_view styleKey, std::string_view settingsKey) {
    if (presentation.customSettings) {
        CustomBatteryAlertSettings::setLastUsedCustomSettings(*presentation.customSettings, settingsKey);
    }
    setLastUsedVisualStyle(presentation.visualStyle, styleKey);
}

} // namespace

BatteryAlertPresentation::BatteryAlertPresentation(VisualStyle visualStyle,
                                                   std::optional<CustomBatteryAlertSettings> customSettings)
    : BatteryAlertPresentation(legacyStyle(visualStyle), visualStyle, std::move(customSettings)) {}

BatteryAlertPresentation::BatteryAlertPresentation(VisualStyle legacyVisualStyle, VisualStyle visualStyle,
                                                   std::optional<CustomBatteryAlertSettings> customSettings)
    : visualStyle(visualStyle), customSettings(std::move(customSettings)), _legacyVisualStyle(legacyVisualStyle) {}

const BatteryAlertPresentation& BatteryAlertPresentation::macOS() {
    static const BatteryAlertPresentation presentation(VisualStyle::macOS, std::nullopt);
    return presentation;
}

const BatteryAlertPresentation& BatteryAlertPresentation::wexlo() {
    static const BatteryAlertPresentation presentation(VisualStyle::wexlo, std::nullopt);
    return presentation;
}

const BatteryAlertPresentation& BatteryAlertPresentation::actionHUD() {
    static const BatteryAlertPresentation presentation(VisualStyle::wexlo, std::nullopt);
    return presentation;
}

const BatteryAlertPresentation& BatteryAlertPresentation::defaultValue() {
    static const BatteryAlertPresentation presentation = actionHUD();
    return presentation;
}

VisualStyle BatteryAlertPresentation::lastUsedVisualStyleForChargedAlert() {
    return lastUsedVisualStyle(kLastUsedVisualStyleForChargedAlertKey);
}

VisualStyle BatteryAlertPresentation::lastUsedVisualStyleForLowBatteryAlert() {
    return lastUsedVisualStyle(kLastUsedVisualStyleForLowBatteryAlertKey);
}

void BatteryAlertPresentation::setLastUsedVisualStyleForChargedAlert(VisualStyle style) {
    setLastUsedVisualStyle(style, kLastUsedVisualStyleForChargedAlertKey);
}

void BatteryAlertPresentation::setLastUsedVisualStyleForLowBatteryAlert(VisualStyle style) {
    setLastUsedVisualStyle(style, kLastUsedVisualStyleForLowBatteryAlertKey);
}

BatteryAlertPresentation BatteryAlertPresentation::defaultForChargedAlert() {
    return BatteryAlertPresentation(lastUsedVisualStyleForChargedAlert(),
                                    CustomBatteryAlertSettings::lastUsedCustomSettingsForChargedAlert());
}

BatteryAlertPresentation BatteryAlertPresentation::defaultForLowBatteryAlert() {
    return BatteryAlertPresentation(lastUsedVisualStyleForLowBatteryAlert(),
                                    CustomBatteryAlertSettings::lastUsedCustomSettingsForLowBatteryAlert());
}

void BatteryAlertPresentation::setDefaultForChargedAlert(const BatteryAlertPresentation& presentation) {
    setDefault(presentation, kLastUsedVisualStyleForChargedAlertKey, CustomBatteryAlertSettings::kChargedAlertKey);
}

void BatteryAlertPresentation::setDefaultForLowBatteryAlert(const BatteryAlertPresentation& presentation) {
    setDefault(presentation, kLastUsedVisualStyleForLowBatteryAlertKey,
               CustomBatteryAlertSettings::kLowBatteryAlertKey);
}

void BatteryAlertPresentation::encode(Coding::KeyedEncoder& encoder) const {
    encoder.encode("v", _legacyVisualStyle);
    encoder.encode("vm", visualStyle);
    encoder.encode("c", customSettings);
}

BatteryAlertPresentation BatteryAlertPresentation::decode(Coding::KeyedDecoder& decoder) {
    const auto legacy = decoder.decode<VisualStyle>("v");
    const auto style = decoder.decodeIfPresent<VisualStyle>("vm").value_or(legacy);
    return BatteryAlertPresentation(legacy, style, decoder.decodeIfPresent<CustomBatteryAlertSettings>("c"));
}

std::string_view description(VisualStyle style) {
    switch (style) {
    case VisualStyle::wexlo:
    case VisualStyle::macOS:
    case VisualStyle::actionHUD: return caseName(style);
    default: return "<unknown>";
    }
}

bool supportsDelayOptions(VisualStyle style) { return style == VisualStyle::wexlo || style == VisualStyle::actionHUD; }

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::BatteryAlertPresentation>::operator()(
    const WexFoundation::BatteryAlertPresentation& presentation) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(presentation.legacyVisualStyle(), presentation.visualStyle, presentation.customSettings);
    return hasher.finalize();
}
