/*
 * Subscribes to device events, attaches integrations to the devices already present, and keeps the
 * two in step from then on. An event reaches handleEvent() on the serial queue, which leads to
 * deviceMatched(), deviceRemoved() or the integration whose supply changed. Until destruction, the
 * instance map, the attachment order and the claims in the published sources change together on
 * that queue, so they carry no lock. Queued work holds the manager weakly and does nothing once it
 * is gone.
 */
#include "classic-service/HID/HIDDeviceIntegrationManager.hpp"

#include "classic-service/HID/HIDLogging.hpp"
#include "classic-service/HID/JoyConDevice.hpp"
#include "classic-service/HID/SonyDualSenseDevice.hpp"

#include <algorithm>
#include <stdexcept>

namespace ClassicPeerAgent {

const std::vector<HIDDeviceIntegrationType>& registeredIntegrationTypes() {
    // Order matters: deviceMatched() takes the first type whose matches() accepts the device.
    static const std::vector<HIDDeviceIntegrationType> types{
        {"SonyDualSenseDevice", SonyDualSenseDevice::vendorID, SonyDualSenseDevice::productIDs, &SonyDualSenseDevice::make},
        {"JoyConDevice", JoyConDevice::vendorID, JoyConDevice::productIDs, &JoyConDevice::make},
    };
    return types;
}

std::shared_ptr<HIDDeviceIntegrationManager> HIDDeviceIntegrationManager::create(Options options) {
    if (!options.sources) throw std::invalid_argument("HIDDeviceIntegrationManager needs the published power sources");
    // The constructor is private, so make_shared cannot reach it. Shared ownership is required
    // because activate() and setUp() rely on weak_from_this().
    return std::shared_ptr<HIDDeviceIntegrationManager>(new HIDDeviceIntegrationManager(std::move(options)));
}

HIDDeviceIntegrationManager::HIDDeviceIntegrationManager(Options options)
    : logger_(hidLogSubsystem(), "HIDDeviceIntegrationManager"),
      devices_(options.hidRoot, options.devRoot),
      events_(options.events ? std::move(options.events) : udevDeviceEvents()),
      sources_(*options.sources),
      queue_(options.queue.value_or(platform::dispatch::DispatchQueue(
          "HIDDeviceIntegrationManager", {.qualityOfService = platform::dispatch::QualityOfService::userInitiated}))),
      open_(std::move(options.open)),
      integrations_(options.integrations.empty() ? registeredIntegrationTypes() : std::move(options.integrations)) {}

HIDDeviceIntegrationManager::~HIDDeviceIntegrationManager() {
    // The subscription goes first, so that events stop being forwarded before the instances are
    // ended.
    notification_.reset();
    for (const auto& [name, instance] : integrationInstances_) {
        instance->invalidate();
        sources_.unclaim(devices_.root() / name);
    }
}

void HIDDeviceIntegrationManager::activate() {
    logger_.debug("activate()");
    queue_.async([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->setUp();
    });
}

void HIDDeviceIntegrationManager::setUp() {
    if (activated_) return;
    activated_ = true;
    // Subscribing before listing leaves no gap: a device that arrives in between shows up in the
    // listing, as an event, or both, and deviceMatched() drops the second sighting. The handler
    // runs on the event source's thread, so it only forwards to the queue, where events wait until
    // setUp() returns.
    notification_ = events_({"hid", "hidraw", "power_supply"}, [weak = weak_from_this(), queue = queue_](const auto& event) {
        queue.async([weak, event] {
            if (const auto self = weak.lock()) self->handleEvent(event);
        });
    });
    if (!notification_) logger_.error("🎮 udev cannot be reached: controllers are read once");
    for (const auto& device : devices_.all()) deviceMatched(device);
}

void HIDDeviceIntegrationManager::handleEvent(const platform::display::DeviceEvent& event) {
    if (event.subsystem == "hid") {
        // An unbind counts as a removal because the driver decides how the battery is read. Once
        // another driver binds, the next event reads the device afresh and the choice is made
        // again.
        if (event.action == "remove" || event.action == "unbind") {
            deviceRemoved(event.name);
        } else if (const auto device = devices_.read(event.name)) {
            deviceMatched(*device);
        }
        return;
    }
    if (event.subsystem == "hidraw" && event.action == "add") {
        // The node of a device that came before it: attach the device now.
        for (const auto& device : devices_.all()) {
            // The event carries the bare node name, so a node path of "/dev/hidraw3" matches an
            // event named "hidraw3".
            if (device.hidraw && device.hidraw->filename() == event.name) deviceMatched(device);
        }
        return;
    }
    if (event.subsystem == "power_supply") {
        for (const auto& [name, instance] : integrationInstances_) {
            std::error_code error;
            // Supplies of unrelated devices raise events too, so only an integration whose device
            // folder holds this supply is told. The error_code overload keeps a folder that
            // vanished meanwhile from throwing; it just counts as no match.
            if (std::filesystem::exists(devices_.root() / name / "power_supply" / event.name, error)) instance->powerSupplyChanged();
        }
    }
}

void HIDDeviceIntegrationManager::deviceMatched(const platform::power::HIDDevice& device) {
    const auto name = device.folder.filename().string();
    // An attached device keeps its instance whatever later events say; only deviceRemoved() makes
    // room for a new one.
    if (integrationInstances_.contains(name)) return;
    // Under hid-generic the integration reads the node: wait for it.
    if (!hasKernelDriver(device) && !device.hidraw) return;
    const auto type = std::ranges::find_if(integrations_, [&](const auto& type) { return type.matches(device); });
    if (type == integrations_.end()) {
        logger_.debug("No integration found for device " + name);
        return;
    }
    std::shared_ptr<HIDDeviceIntegration> instance;
    try {
        instance = type->make(device, HIDIntegrationContext{queue_, &sources_, open_});
    } catch (const WexBase::Error& error) {
        logger_.error("Error initializing integration " + std::string(type->name) + ": " + error.errorDescription());
        return;
    }
    logger_.notice("Activating integration " + std::string(type->name));
    integrationInstances_.emplace(name, instance);
    order_.push_back(name);
    // Claimed before activate(), which may publish a kernel driver's battery at once; the device
    // would otherwise be listed twice for a moment.
    sources_.claim(device.folder);
    instance->activate();
}

void HIDDeviceIntegrationManager::deviceRemoved(const std::string& name) {
    const auto found = integrationInstances_.find(name);
    if (found == integrationInstances_.end()) return;
    // A copy of the pointer, since erasing the entry would otherwise drop the map's reference
    // before invalidate() is called.
    const auto instance = found->second;
    integrationInstances_.erase(found);
    std::erase(order_, name);
    sources_.unclaim(devices_.root() / name);
    instance->invalidate();
}

std::vector<std::string> HIDDeviceIntegrationManager::attachedDevices() const { return order_; }

std::shared_ptr<HIDDeviceIntegration> HIDDeviceIntegrationManager::integration(const std::string& device) const {
    const auto found = integrationInstances_.find(device);
    return found == integrationInstances_.end() ? nullptr : found->second;
}

} // namespace ClassicPeerAgent
