#pragma once

// Attaches an integration to every controller it knows among the kernel's
// HID devices, and ends it when the device goes. Devices are read from sysfs
// at activation and followed through udev's events of the "hid", "hidraw"
// and "power_supply" subsystems; all of the manager's work runs on its
// serial queue "HIDDeviceIntegrationManager".
//
// GUARANTEES
// - One instance per device, keyed by the device's sysfs folder: removing
//   one of two pads of a type ends only that pad's integration.
// - A device with an integration is claimed in the published sources, so
//   the kernel's supply of that device is not listed beside the published one.
// - A device whose integration cannot be made (no serial number ...) is
//   logged and gets none; the next event of the device tries again.
//
//   auto manager = HIDDeviceIntegrationManager::create({.sources = &published});
//   manager->activate();

#include "classic-service/HID/HIDDeviceIntegration.hpp"
#include "classic-service/HID/KernelDeviceEvents.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ClassicPeerAgent {

class HIDDeviceIntegrationManager : public std::enable_shared_from_this<HIDDeviceIntegrationManager> {
public:
    struct Options {
        std::filesystem::path hidRoot = "/sys/bus/hid/devices";
        std::filesystem::path devRoot = "/dev";
        // udev's events when empty.
        KernelDeviceEvents events{};
        // Where the integrations publish; required, and it outlives the manager.
        platform::power::PublishedPowerSources* sources = nullptr;
        // Its own "HIDDeviceIntegrationManager" queue when absent.
        std::optional<platform::dispatch::DispatchQueue> queue{};
        HIDRawOpener open{};
        // The registered types when empty.
        std::vector<HIDDeviceIntegrationType> integrations{};
    };

    // Throws std::invalid_argument without published sources.
    static std::shared_ptr<HIDDeviceIntegrationManager> create(Options options);
    ~HIDDeviceIntegrationManager();

    // Queues the set-up (read every device, follow the events); returns at once.
    // A second call does nothing.
    void activate();

    // The devices (sysfs folder names) with an integration, in order of attachment; on the queue.
    std::vector<std::string> attachedDevices() const;
    // The integration of a device (its folder name), or null; on the queue.
    std::shared_ptr<HIDDeviceIntegration> integration(const std::string& device) const;
    const platform::dispatch::DispatchQueue& queue() const { return queue_; }

private:
    explicit HIDDeviceIntegrationManager(Options options);

    void setUp();
    void handleEvent(const platform::display::DeviceEvent& event);
    void deviceMatched(const platform::power::HIDDevice& device);
    void deviceRemoved(const std::string& name);

    const platform::log::Logger logger_;
    const platform::power::HIDDevices devices_;
    const KernelDeviceEvents events_;
    platform::power::PublishedPowerSources& sources_;
    const platform::dispatch::DispatchQueue queue_;
    const HIDRawOpener open_;
    const std::vector<HIDDeviceIntegrationType> integrations_;
    bool activated_ = false;
    std::optional<WexBase::Cancellable> notification_;
    // On the queue: the instances by device folder name, and the order they came in.
    std::map<std::string, std::shared_ptr<HIDDeviceIntegration>> integrationInstances_;
    std::vector<std::string> order_;
};

} // namespace ClassicPeerAgent
