#include "WexFoundation/BatteryAlerts/BatteryAlertPresentation.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"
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

// The settings and the style go into the suite in one update, so another
// process never sees the one without the other.
void setDefault(const BatteryAlertPresentation& presentation, std::string_view styleKey, std::string_view settingsKey) {
    platform::defaults::Defaults::KeyChanges changes;
    if (presentation.customSettings) {
        if (auto stored = CustomBatteryAlertSettings::pendingStoredForm(*presentation.customSettings, settingsKey)) {
            changes.emplace_back(std::string(settingsKey), std::move(*stored));
        }
    }
    if (lastUsedVisualStyle(styleKey) != presentation.visualStyle) {
        changes.emplace_back(std::string(styleKey), Value(rawValue(presentation.visualStyle)));
    }
    wexloGroupDefaults().setValues(changes);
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

template <>
struct Coding::RecordFields<BatteryAlertPresentation> {
    using R = BatteryAlertPresentation;
    static constexpr auto table = fields(
        field("v", &R::_legacyVisualStyle),
        field("vm", &R::visualStyle, missingAs(&R::_legacyVisualStyle)),
        field("c", &R::customSettings));
    // Filled as stored: the legacy style is not derived from the style.
    static BatteryAlertPresentation blank() { return BatteryAlertPresentation(VisualStyle::wexlo, std::nullopt); }
};

void BatteryAlertPresentation::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

BatteryAlertPresentation BatteryAlertPresentation::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<BatteryAlertPresentation>(decoder);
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
    return WexFoundation::Coding::hashFields(presentation);
}
