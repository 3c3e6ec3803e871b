#pragma once

// What the classic service runs for accessory batteries once it serves: the
// game controllers' integrations, which publish into this process's power
// sources, and the monitor that posts the accessory power-source names
// ("com.dovez.system.accpowersources.*") when the sources change, so other
// processes (and this one's provider) hear of them.
//
//   ServiceBatteries batteries({.manager = manager, .sources = sources, .center = center});
//   batteries.start();

#include "classic-service/HID/HIDDeviceIntegrationManager.hpp"

#include "platform/power/AccessoryPowerSources.hpp"

#include <memory>

namespace ClassicPeerAgent {

class ServiceBatteries {
public:
    // All three collaborators are required.
    struct Options {
        std::shared_ptr<HIDDeviceIntegrationManager> manager{};
        // The sources the monitor reads (the process's accessory sources).
        std::shared_ptr<platform::power::AccessoryPowerSources> sources{};
        // Where the monitor posts.
        std::shared_ptr<platform::notify::NotifyCenter> center{};
        platform::power::AccessoryPowerSourceMonitor::Options monitor{};
    };

    // Throws std::invalid_argument when a collaborator is missing.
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
