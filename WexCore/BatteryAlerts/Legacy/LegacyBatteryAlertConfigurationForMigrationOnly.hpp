#pragma once

// One device's battery-alert setup as earlier releases stored it, read only
// to bring old data over (the legacy migration and the import of old files).
//
// Keyed form (a property-list dictionary):
//   "id" UUID text, "createdAt" and "modifiedAt" dates: required
//   "chargedAlerts", "lowBatteryAlerts": required lists alternating a
//       position's raw value and its alert {"modifiedAt"?, "value", "isEnabled"}
//   "modernChargedAlertStyle", "modernLowBatteryAlertStyle": optional style
//       dictionaries {"visualStyle": 0 or 1, "customSettings"?}
//   "chargedAlertStyle", "lowBatteryAlertStyle": optional integers of the
//       oldest files (0 wexlo, anything else macOS)
// A style dictionary that reads wins; otherwise the integer gives the style
// without custom settings (macOS when absent or unreadable), so a record
// that has been read always has both styles. A position that is not a
// Battery::Position raw value, an odd-length list or a value that is not a
// finite number fails the record.

#include "WexFoundation/BatteryAlerts/CustomBatteryAlertSettings.hpp"
#include "WexFoundation/Base.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Device/Battery.hpp"
#include "WexFoundation/Records/EnumTable.hpp"
#include "WexFoundation/Records/FiniteDouble.hpp"

#include "WexBase/Date.hpp"
#include "WexBase/UUID.hpp"

#include <map>
#include <optional>

namespace WexCore {

class LegacyBatteryAlertConfigurationForMigrationOnly {
public:
    using Date = WexFoundation::Date;
    using Position = WexFoundation::Battery::Position;

    class Alert {
    public:
        // modifiedAt present.
        Alert(double value, bool isEnabled, Date modifiedAt);

        const std::optional<Date>& modifiedAt() const { return modifiedAt_; }
        double value() const { return value_.value(); }
        // Also moves modifiedAt to now. Throws NonFiniteNumberError for a value that is not finite.
        void setValue(double value);
        bool isEnabled() const { return isEnabled_; }
        // Also moves modifiedAt to now.
        void setIsEnabled(bool isEnabled);

        void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
        static Alert decode(WexFoundation::Coding::KeyedDecoder& decoder);

        friend bool operator==(const Alert&, const Alert&) = default;

    private:
        Alert() = default;

        std::optional<Date> modifiedAt_;
        WexFoundation::FiniteDouble value_;
        bool isEnabled_ = false;
    };

    struct AlertStyle {
        // Coded as its raw value; any other value fails the style.
        enum class VisualStyle { wexlo, macOS };

        VisualStyle visualStyle = VisualStyle::macOS;
        std::optional<WexFoundation::CustomBatteryAlertSettings> customSettings;

        static AlertStyle wexlo() { return {VisualStyle::wexlo, std::nullopt}; }
        static AlertStyle macOS() { return {VisualStyle::macOS, std::nullopt}; }

        void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
        static AlertStyle decode(WexFoundation::Coding::KeyedDecoder& decoder);

        friend bool operator==(const AlertStyle&, const AlertStyle&) = default;
    };

    using AlertMap = std::map<Position, Alert>;

    // A new record: a random id, createdAt and modifiedAt now.
    static LegacyBatteryAlertConfigurationForMigrationOnly make(AlertMap chargedAlerts, AlertMap lowBatteryAlerts,
                                                                std::optional<AlertStyle> chargedAlertStyle = AlertStyle::macOS(),
                                                                std::optional<AlertStyle> lowBatteryAlertStyle = AlertStyle::macOS());

    // Local with, per position of each map, the alert of later modifiedAt
    // (remote's only when strictly later; a missing date counts as the
    // distant past) and remote's alerts for positions local lacks;
    // modifiedAt becomes now. id, createdAt and both styles stay local's.
    static LegacyBatteryAlertConfigurationForMigrationOnly resolveConflict(
        const LegacyBatteryAlertConfigurationForMigrationOnly& local,
        const LegacyBatteryAlertConfigurationForMigrationOnly& remote);

    const WexFoundation::UUID& id() const { return id_; }
    Date createdAt() const { return createdAt_; }
    Date modifiedAt() const { return modifiedAt_; }
    void setModifiedAt(Date date) { modifiedAt_ = date; }
    const std::optional<AlertStyle>& chargedAlertStyle() const { return chargedAlertStyle_; }
    const std::optional<AlertStyle>& lowBatteryAlertStyle() const { return lowBatteryAlertStyle_; }
    const AlertMap& chargedAlerts() const { return chargedAlerts_; }
    AlertMap& chargedAlerts() { return chargedAlerts_; }
    const AlertMap& lowBatteryAlerts() const { return lowBatteryAlerts_; }
    AlertMap& lowBatteryAlerts() { return lowBatteryAlerts_; }

    bool hasEnabledAnyChargedAlerts() const;
    bool hasEnabledAnyLowBatteryAlerts() const;

    // Writes both style forms, as earlier releases did (an absent style
    // writes neither: property lists have no null).
    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static LegacyBatteryAlertConfigurationForMigrationOnly decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const LegacyBatteryAlertConfigurationForMigrationOnly&,
                           const LegacyBatteryAlertConfigurationForMigrationOnly&) = default;

private:
    LegacyBatteryAlertConfigurationForMigrationOnly(WexFoundation::UUID id, Date createdAt, Date modifiedAt)
        : id_(id), createdAt_(createdAt), modifiedAt_(modifiedAt) {}

    WexFoundation::UUID id_;
    Date createdAt_;
    Date modifiedAt_;
    std::optional<AlertStyle> chargedAlertStyle_ = AlertStyle::macOS();
    std::optional<AlertStyle> lowBatteryAlertStyle_ = AlertStyle::macOS();
    AlertMap chargedAlerts_;
    AlertMap lowBatteryAlerts_;
};

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::LegacyBatteryAlertConfigurationForMigrationOnly::AlertStyle::VisualStyle> {
    using S = WexCore::LegacyBatteryAlertConfigurationForMigrationOnly::AlertStyle::VisualStyle;
    static constexpr std::string_view typeName = "VisualStyle";
    static constexpr EnumCase<S> cases[] = {{S::wexlo, 0, "wexlo"}, {S::macOS, 1, "macOS"}};
};
