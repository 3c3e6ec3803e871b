#pragma once

// What the classic service runs for accessory batteries once it serves: the
// game controllers' integrations, which publish into this process's power
// sources, and the monitor that posts the accessory power-source names
// ("com.dovez.system.accpowersources.*") when the sources change, so other
// processes (and this one's provider) hear of them.
//
//   ServiceBatteries batteries;
//   batteries.start();

#include "classic-service/HID/HIDDeviceIntegrationManager.hpp"

#include "platform/power/AccessoryPowerSources.hpp"

#include <memory>
#include <optional>

namespace ClassicPeerAgent {

class ServiceBatteries {
public:
    struct Options {
        // A manager of its own when null.
        std::shared_ptr<HIDDeviceIntegrationManager> manager{};
        // The system's accessory sources when null.
        std::shared_ptr<platform::power::AccessoryPowerSources> sources{};
        platform::power::AccessoryPowerSourceMonitor::Options monitor{};
    };

    ServiceBatteries();
    explicit ServiceBatteries(Options options);

    // Activates the integrations and starts the monitor (it reads at once, then every interval).
    void start();
    void stop();

    HIDDeviceIntegrationManager& manager() { return *manager_; }

private:
    std::shared_ptr<HIDDeviceIntegrationManager> manager_;
    platform::power::AccessoryPowerSourceMonitor monitor_;
};

} // namespace ClassicPeerAgent
