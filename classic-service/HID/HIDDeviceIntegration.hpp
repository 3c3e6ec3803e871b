#pragma once

// What a controller integration is: made for one HID device, activated once,
// invalidated when its device goes. `HIDDeviceIntegrationType` names the
// devices a kind of integration accepts (vendor and products) and makes it.
//
// An integration reads its controller's battery from the kernel driver's
// power supply when a driver other than hid-generic is bound (and never
// touches the hidraw node then), else from the controller's own reports.

#include "classic-service/HID/HIDDeviceClient.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"
#include "platform/power/HIDDevices.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ClassicPeerAgent {

// What the manager hands each integration it makes.
struct HIDIntegrationContext {
    // Output reports and timed retries run here.
    platform::dispatch::DispatchQueue queue;
    // Never null.
    platform::power::PublishedPowerSources* sources = nullptr;
    HIDRawOpener open{};
};

class HIDDeviceIntegration {
public:
    virtual ~HIDDeviceIntegration() = default;
    virtual void activate() = 0;
    virtual void invalidate() = 0;
    // One of the device's power supplies changed (a kernel driver's reading).
    virtual void powerSupplyChanged() = 0;
};

struct HIDDeviceIntegrationType {
    std::string_view name;
    std::uint32_t vendorID;
    std::vector<std::uint32_t> productIDs;
    // Throws (HIDDeviceClient::MissingPropertiesError) when the device lacks what a client needs.
    std::shared_ptr<HIDDeviceIntegration> (*make)(const platform::power::HIDDevice& device,
                                                  const HIDIntegrationContext& context);

    bool matches(const platform::power::HIDDevice& device) const;
};

// The registered types, in the order they are tried: the DualSense, then the Nintendo controllers.
const std::vector<HIDDeviceIntegrationType>& registeredIntegrationTypes();

// A kernel driver's battery: the device's first power supply with a level
// ("capacity" from 0 to 100, else "capacity_level") and its "status".
struct KernelBattery {
    std::int64_t level = 0;
    std::string status; // "Charging", "Discharging", "Full", "Not charging" ...
    std::string capacityLevel; // "Critical", "Low", "Normal", "High", "Full", or empty
    friend bool operator==(const KernelBattery&, const KernelBattery&) = default;
};
// What both controllers share: the client, the choice between the kernel
// driver's supply and the raw reports, and invalidation.
class ControllerIntegration : public HIDDeviceIntegration {
public:
    void invalidate() override;
    void powerSupplyChanged() override;
    HIDDeviceClient& client() { return client_; }

protected:
    ControllerIntegration(const platform::power::HIDDevice& device, const HIDIntegrationContext& context,
                          const std::string& logCategory);
    ~ControllerIntegration() override;

    // Logs the activation. With a kernel driver: activates the client without
    // reading and publishes the driver's battery (false). Else reads reports
    // into `handler` (true; false when the node cannot be read). A subclass
    // whose handler uses its members invalidates in its own destructor.
    bool startReading(HIDDeviceClient::ReportHandler handler);
    // Publishes a new reading of the kernel driver's supply.
    virtual void publish(const KernelBattery& battery) = 0;
    // The device's name, else `fallback`.
    std::string controllerName(const char* fallback) const;

    const platform::log::Logger logger_;
    HIDDeviceClient client_;

private:
    void publishKernelBattery();
    std::optional<KernelBattery> previousKernelBattery_; // on the manager's queue
};

// None without a supply or without a level (a capacity that is no number
// from 0 to 100, an "Unknown" level).
std::optional<KernelBattery> readKernelBattery(const platform::power::HIDDevice& device);
// Whether the kernel driver speaks for the device (any driver but hid-generic).
bool hasKernelDriver(const platform::power::HIDDevice& device);

} // namespace ClassicPeerAgent
