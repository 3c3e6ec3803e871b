#pragma once

// What the battery-alert import fuzzers share: a resolver that knows every
// device (so every record read goes on to conversion and export), an empty
// registry in place of the user's, and a quiet system log.

#include "WexFoundation/BatteryAlerts/BatteryAlertsMigrationTargetResolver.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"

#include "platform/log/Logger.hpp"

namespace BatteryAlertsFuzzing {

class KnowsEveryDevice : public WexFoundation::BatteryAlertsMigrationTargetResolver {
public:
    std::optional<WexFoundation::ModernBatteryAlertConfiguration::Target> target(const std::string& id) const override {
        return WexFoundation::ModernBatteryAlertConfiguration::Target({id}, WexFoundation::WCBluetoothAddress::invalid());
    }
    std::optional<WexFoundation::DeviceDescription> deviceDescription(
        const WexFoundation::ModernBatteryAlertConfiguration::Target& target) const override {
        const std::string id = target.identifiers().empty() ? std::string("none") : *target.identifiers().begin();
        return WexFoundation::DeviceDescription{.id = id, .name = id, .pid = 8206,
                                                .address = WexFoundation::Data{0, 0x11, 0x22, 0x33, 0x44, 0x55}};
    }
};

struct Environment {
    Environment() {
        platform::log::setSinkForTesting([](const platform::log::Entry&) {});
    }
    // An empty registry in place of the user's.
    std::shared_ptr<FakeDeviceDescriptionsStorageManager> registry = std::make_shared<FakeDeviceDescriptionsStorageManager>();
    KnowsEveryDevice resolver;
};

} // namespace BatteryAlertsFuzzing
