#pragma once

// How one kind of battery alert of one device is shown: a visual style and
// optional custom sound and dismissal settings. Also keeps, in the app-group
// defaults, the style used last for charged and for low-battery alerts, from
// which (with the custom settings used last) a new alert's presentation starts.
//
// Keyed form: "v" the legacy two-valued style (wexlo, or macOS for every other
// style) as its raw value, "vm" the style's raw value (missing: the value of
// "v"), "c" the custom settings only when present. A raw value outside 0 to 6
// fails decoding (dataCorrupted). Decoding keeps "v" and "vm" as they are, so
// a decoded presentation may hold any pair; the legacy style takes part in
// equality and hashing.
//
//   auto presentation = BatteryAlertPresentation::defaultForLowBatteryAlert();
//   presentation.visualStyle = BatteryAlertPresentation::VisualStyle::macOS;
//   BatteryAlertPresentation::setDefaultForLowBatteryAlert(presentation);

#include "WexFoundation/BatteryAlerts/CustomBatteryAlertSettings.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Records/EnumTable.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace WexFoundation {

class BatteryAlertPresentation {
public:
    // Coded as its integer raw value (0 to 6, in this order).
    enum class VisualStyle { wexlo, macOS, actionHUD, reserved3, reserved4, reserved5, reserved6 };
    static constexpr VisualStyle defaultVisualStyle = VisualStyle::actionHUD;

    static constexpr std::string_view kLastUsedVisualStyleForChargedAlertKey = "lastUsedVisualStyleForChargedAlert";
    static constexpr std::string_view kLastUsedVisualStyleForLowBatteryAlertKey = "lastUsedVisualStyleForLowBatteryAlert";

    // The legacy style becomes wexlo for the wexlo style and macOS for every other.
    BatteryAlertPresentation(VisualStyle visualStyle, std::optional<CustomBatteryAlertSettings> customSettings);

    // Setting it leaves the legacy style as it is.
    VisualStyle visualStyle;
    std::optional<CustomBatteryAlertSettings> customSettings;

    // Read by the coding, equality and hashing only.
    VisualStyle legacyVisualStyle() const { return _legacyVisualStyle; }

    // macOS: both styles macOS; wexlo: both wexlo; none has custom settings.
    static const BatteryAlertPresentation& macOS();
    static const BatteryAlertPresentation& wexlo();
    // Holds the wexlo style, not actionHUD: defaultValue() is a copy of it,
    // stored configurations leave out every presentation equal to
    // defaultValue() and read a missing one as defaultValue(). Changing it
    // would change what every configuration stored without a presentation
    // means, so it stays as it is in spite of its name.
    static const BatteryAlertPresentation& actionHUD();
    static const BatteryAlertPresentation& defaultValue();

    // The style stored under the key; actionHUD when none is stored or it is
    // not a number from 0 to 6 (a Boolean counts as 0 or 1).
    static VisualStyle lastUsedVisualStyleForChargedAlert();
    static VisualStyle lastUsedVisualStyleForLowBatteryAlert();
    // Store the style's raw value; a style equal to the one read now is not
    // written again, so saving back what was read never replaces a stored
    // value this version could not read.
    static void setLastUsedVisualStyleForChargedAlert(VisualStyle style);
    static void setLastUsedVisualStyleForLowBatteryAlert(VisualStyle style);

    // The last-used style with the last-used custom settings (always present).
    static BatteryAlertPresentation defaultForChargedAlert();
    static BatteryAlertPresentation defaultForLowBatteryAlert();
    // Stores the custom settings (when present; absent ones leave the stored
    // settings as they are) and then the style, each only when it differs
    // from what is read now. The style comes last, so whoever reacts to a
    // changed style finds the settings that go with it already stored.
    static void setDefaultForChargedAlert(const BatteryAlertPresentation& presentation);
    static void setDefaultForLowBatteryAlert(const BatteryAlertPresentation& presentation);

    void encode(Coding::KeyedEncoder& encoder) const;
    static BatteryAlertPresentation decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const BatteryAlertPresentation&, const BatteryAlertPresentation&) = default;

private:
    friend struct Coding::RecordFields<BatteryAlertPresentation>;

    BatteryAlertPresentation(VisualStyle legacyVisualStyle, VisualStyle visualStyle,
                             std::optional<CustomBatteryAlertSettings> customSettings);

    VisualStyle _legacyVisualStyle;
};

template <>
struct EnumTraits<BatteryAlertPresentation::VisualStyle> {
    using S = BatteryAlertPresentation::VisualStyle;
    static constexpr std::string_view typeName = "VisualStyle";
    static constexpr EnumCase<S> cases[] = {
        {S::wexlo, 0, "wexlo"},         {S::macOS, 1, "macOS"},         {S::actionHUD, 2, "actionHUD"},
        {S::reserved3, 3, "reserved3"}, {S::reserved4, 4, "reserved4"}, {S::reserved5, 5, "reserved5"},
        {S::reserved6, 6, "reserved6"},
    };
};

// "wexlo", "macOS", "actionHUD"; "<unknown>" for the reserved styles.
std::string_view description(BatteryAlertPresentation::VisualStyle style);
// True for wexlo and actionHUD.
bool supportsDelayOptions(BatteryAlertPresentation::VisualStyle style);

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::BatteryAlertPresentation> {
    std::size_t operator()(const WexFoundation::BatteryAlertPresentation& presentation) const noexcept;
};
