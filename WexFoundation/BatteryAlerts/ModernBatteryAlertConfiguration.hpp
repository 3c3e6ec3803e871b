#pragma once

// The battery-alert setup of one device: the device it is for (Target), when
// it was last changed, how charged and low-battery alerts are shown, and per
// battery part the charged and low-battery rules. Setting a presentation or
// an alert map to a value unequal to the current one moves updatedAt to the
// current time; setting the target or updatedAt is a plain store. The
// constructor and decoding keep the dates they are given.
//
// Keyed form, written in this order:
//   "t"  target: {"i": [identifiers], "a": <WCBluetoothAddress>}
//   "u"  updatedAt (a date)
//   "ca" chargedAlerts, "la" lowBatteryAlerts: lists alternating a position's
//        raw value and its BatteryAlertPartDefinition: [0, {"v": 0.2, ...}, 2, {...}]
//   "lp" lowBatteryAlertPresentation, "cp" chargedAlertPresentation: only when
//        unequal to BatteryAlertPresentation::defaultValue()
// "t", "u", "ca" and "la" are required. A missing "cp"/"lp" reads as the
// default presentation. One that cannot be read also gives the default, with
// one error in the log, but its stored value is kept and written back
// unchanged until the presentation is set, so that a presentation this
// version cannot read (one of a newer version) is not lost on the next save.
//
//   ModernBatteryAlertConfiguration configuration(target, {}, {{Battery::Position::main, rule}},
//       BatteryAlertPresentation::defaultValue(), BatteryAlertPresentation::defaultValue());

#include "WexFoundation/BatteryAlerts/BatteryAlertPartDefinition.hpp"
#include "WexFoundation/BatteryAlerts/BatteryAlertPresentation.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/Date.hpp"
#include "WexBase/Value.hpp"
#include "WexFoundation/Device/Battery.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace WexFoundation {

class ModernBatteryAlertConfiguration {
public:
    using AlertMap = std::map<Battery::Position, BatteryAlertPartDefinition>;

    // Which device a configuration belongs to: every identifier the device
    // is known by and its address (WCBluetoothAddress::invalid() when it has none).
    class Target {
    public:
        Target(std::set<std::string> identifiers, WCBluetoothAddress address);

        const std::set<std::string>& identifiers() const { return identifiers_; }
        const WCBluetoothAddress& address() const { return address_; }

        // Both targets' identifiers with this target's address; the other's
        // address is ignored, even when this one's is invalid.
        Target merged(const Target& other) const;

        // The identifiers, then the address text, joined with " || ".
        std::string description() const;

        void encode(Coding::KeyedEncoder& encoder) const;
        static Target decode(Coding::KeyedDecoder& decoder);

        friend bool operator==(const Target&, const Target&) = default;

    private:
        friend struct Coding::RecordFields<Target>;

        std::set<std::string> identifiers_;
        WCBluetoothAddress address_;
    };

    // updatedAt becomes the current time.
    ModernBatteryAlertConfiguration(Target target, AlertMap chargedAlerts, AlertMap lowBatteryAlerts,
                                    BatteryAlertPresentation chargedAlertStyle,
                                    BatteryAlertPresentation lowBatteryAlertStyle);

    const Target& target() const { return target_; }
    void setTarget(Target target) { target_ = std::move(target); }
    Date updatedAt() const { return updatedAt_; }
    void setUpdatedAt(Date updatedAt) { updatedAt_ = updatedAt; }

    const BatteryAlertPresentation& chargedAlertPresentation() const { return chargedAlertPresentation_; }
    void setChargedAlertPresentation(BatteryAlertPresentation presentation);
    const BatteryAlertPresentation& lowBatteryAlertPresentation() const { return lowBatteryAlertPresentation_; }
    void setLowBatteryAlertPresentation(BatteryAlertPresentation presentation);
    const AlertMap& chargedAlerts() const { return chargedAlerts_; }
    void setChargedAlerts(AlertMap alerts);
    const AlertMap& lowBatteryAlerts() const { return lowBatteryAlerts_; }
    void setLowBatteryAlerts(AlertMap alerts);

    // "00:11:22:33:44:55 <LOW - M: 0.20 wexlo (no sound) / CHARGED - (off)>"
    std::string description() const;

    void encode(Coding::KeyedEncoder& encoder) const;
    static ModernBatteryAlertConfiguration decode(Coding::KeyedDecoder& decoder);

    // Every field, the kept unreadable presentations included.
    friend bool operator==(const ModernBatteryAlertConfiguration&, const ModernBatteryAlertConfiguration&) = default;

private:
    friend struct std::hash<ModernBatteryAlertConfiguration>;

    Target target_;
    Date updatedAt_;
    BatteryAlertPresentation chargedAlertPresentation_;
    BatteryAlertPresentation lowBatteryAlertPresentation_;
    AlertMap chargedAlerts_;
    AlertMap lowBatteryAlerts_;
    // The stored "cp" and "lp" values that could not be read, written back as
    // they are until the presentation is set.
    std::optional<Value> unreadableChargedAlertPresentation_;
    std::optional<Value> unreadableLowBatteryAlertPresentation_;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::ModernBatteryAlertConfiguration::Target> {
    std::size_t operator()(const WexFoundation::ModernBatteryAlertConfiguration::Target& target) const noexcept;
};

template <>
struct std::hash<WexFoundation::ModernBatteryAlertConfiguration> {
    std::size_t operator()(const WexFoundation::ModernBatteryAlertConfiguration& configuration) const noexcept;
};
