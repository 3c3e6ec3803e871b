#pragma once

// Raises battery alerts: each change of a live device of this computer
// (WexServicesCoordinator::localDeviceChanges()) is checked part by
// part against the device's battery-alert configuration. A low-battery rule
// holds while the part discharges at or under its level, a charged rule
// while the part charges at or over its level.
//
// GUARANTEES
// - An alert is raised once per crossing: after a part's rule has raised
//   one, it raises again only once the level has gone back over the rule
//   (above a low-battery level, under a charged level). A device first seen
//   inside a rule raises it, unless the remembered rules (Options::memory,
//   kept across runs) say that this crossing raised it already. A disabled
//   or removed rule raises nothing and starts armed again.
// - While any hold is set (the system state, Do Not Disturb, the focus
//   filter) nothing is presented: raised
//   alerts wait. When the last hold ends, each waiting alert whose rule
//   still holds for the device's current record (Options::currentRecord,
//   checked against the configuration of that moment) is presented then;
//   the others are dropped, as are those of a device without a current
//   record. A lost device's waiting alerts are dropped. The monitor keeps
//   no device records of its own.
// - Any thread; present runs on the caller's thread, outside the monitor's
//   lock, at most once per raised alert.
//
//   BatteryAlertMonitor monitor({.configuration = lookUp, .present = notify});
//   monitor.deviceChanged(change);   // a change of the live devices store
//   monitor.setHeld(BatteryAlertMonitor::Hold::doNotDisturb, true);

#include "WexBase/UnfairLock.hpp"
#include "WexFoundation/BatteryAlerts/ModernBatteryAlertConfiguration.hpp"
#include "WexFoundation/Device/Battery.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace WexCore {
class ModernBatteryAlertsStorage;
struct LiveDeviceChange;
} // namespace WexCore

namespace platform::defaults {
class Defaults;
}

namespace WexFoundation {
class DeviceDescriptionsStorageManager;
}

namespace WexUI {

enum class BatteryAlertKind { lowBattery, charged };

// One raised alert: the device as it was when raised, the part and its
// level, and how the configuration wants it shown.
struct BatteryAlert {
    std::string deviceID;
    // Plain text, as the device reports it.
    std::string deviceName;
    WexFoundation::Battery::Position position = WexFoundation::Battery::Position::main;
    BatteryAlertKind kind = BatteryAlertKind::lowBattery;
    double level = 0;
    WexFoundation::BatteryAlertPresentation presentation = WexFoundation::BatteryAlertPresentation::defaultValue();

    friend bool operator==(const BatteryAlert&, const BatteryAlert&) = default;
};

class BatteryAlertMonitor {
public:
    // Why alerts wait; each is set and cleared on its own.
    enum class Hold : std::uint8_t {
        systemState = 1,   // sleep, display off, lock, lock screen, screen saver
        doNotDisturb = 2,
        focusFilter = 4,
    };

    struct Options {
        // The device's configuration, none when it has none; any thread.
        std::function<std::optional<WexFoundation::ModernBatteryAlertConfiguration>(const WexFoundation::Device&)>
            configuration;
        // Shows one alert.
        std::function<void(const BatteryAlert&)> present;
        // This computer's current record of a device (the live devices'),
        // none when it has none; asked when the last hold ends, outside the
        // monitor's lock, from the thread that ends it.
        std::function<std::optional<WexFoundation::Device>(const std::string& deviceID)> currentRecord;
        // Where the rules that raised are remembered across runs, so that a
        // new run does not raise the same crossing again; none: in memory only.
        struct Memory {
            // The remembered rules, read once when the monitor is made.
            std::function<std::set<std::string>()> load;
            // Changes them in place, as the store's locked read-modify-write.
            std::function<void(const std::function<void(std::set<std::string>&)>&)> modify;
        };
        std::optional<Memory> memory{};
    };

    // A memory in one key of a defaults suite (a list of texts), changed
    // through the suite's locked modifyValue().
    static Options::Memory rememberedIn(platform::defaults::Defaults& defaults, std::string key);

    // Throws std::invalid_argument when an option is missing.
    explicit BatteryAlertMonitor(Options options);

    void deviceChanged(const WexCore::LiveDeviceChange& change);
    void setHeld(Hold hold, bool held);
    bool isHeld() const;

private:
    using Key = std::tuple<std::string, WexFoundation::Battery::Position, BatteryAlertKind>;
    static std::string remembered(const Key& key);
    // The rule goes back to armed; rearmed receives its remembered form when it had raised.
    void rearm(const Key& key, std::set<std::string>& rearmed) WEX_REQUIRES(lock_);

    // The alert the rule raises for the battery now, if its condition holds.
    static std::optional<BatteryAlert> holding(const WexFoundation::Device& device,
                                               const WexFoundation::ModernBatteryAlertConfiguration& configuration,
                                               const WexFoundation::Battery& battery, BatteryAlertKind kind);
    // The waiting alerts whose rule still holds for the device's current record.
    std::vector<BatteryAlert> stillHolding(std::vector<BatteryAlert> waiting) const;

    const Options options_;
    mutable WexBase::UnfairLock lock_;
    std::uint8_t holds_ WEX_GUARDED_BY(lock_) = 0;
    // The rules that raised and have not been re-armed since.
    std::set<Key> fired_ WEX_GUARDED_BY(lock_);
    // The remembered rules of earlier runs this run has not looked at yet.
    std::set<std::string> rememberedAtStart_ WEX_GUARDED_BY(lock_);
    std::map<Key, BatteryAlert> waiting_ WEX_GUARDED_BY(lock_);
};

// The configuration look-up over the battery-alert storage and the device
// registry (both non-null): the stored configuration of the registry's
// target of the device.
std::function<std::optional<WexFoundation::ModernBatteryAlertConfiguration>(const WexFoundation::Device&)>
storedBatteryAlertConfigurations(std::shared_ptr<WexCore::ModernBatteryAlertsStorage> storage,
                                 std::shared_ptr<const WexFoundation::DeviceDescriptionsStorageManager> registry);

} // namespace WexUI
