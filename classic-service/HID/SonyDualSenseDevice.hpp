#pragma once

// The DualSense controller. With hid-playstation bound, the level and state
// come from its power supply ("capacity", "status"). Under hid-generic, the
// integration reads feature report 5 (which makes a pad over Bluetooth send
// its full reports), then follows the status byte of the input reports:
// byte 54 of report 0x31 (Bluetooth), byte 53 of the others (USB); its high
// nibble is the state, its low nibble the level in tens. Each change publishes.

#include "classic-service/HID/HIDDeviceIntegration.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace ClassicPeerAgent {

enum class SonyBatteryState { discharging, charging, full, error, unknown };
std::string_view text(SonyBatteryState state);

class SonyDualSenseDevice : public ControllerIntegration, public std::enable_shared_from_this<SonyDualSenseDevice> {
public:
    static constexpr std::uint32_t vendorID = 0x054C;
    static inline const std::vector<std::uint32_t> productIDs{0x0CE6};

    // What one status byte publishes.
    struct Status {
        SonyBatteryState state;
        std::int64_t level;
        bool isCharging;
        std::string_view transport;
        std::string_view powerSourceState;
        friend bool operator==(const Status&, const Status&) = default;
    };
    static Status status(std::uint8_t reportID, std::uint8_t statusByte);

    static std::shared_ptr<HIDDeviceIntegration> make(const platform::power::HIDDevice& device,
                                                      const HIDIntegrationContext& context);
    SonyDualSenseDevice(const platform::power::HIDDevice& device, const HIDIntegrationContext& context);

    void activate() override;

private:
    void handleReport(std::uint32_t reportID, std::span<const std::uint8_t> report);
    void publish(const KernelBattery& battery) override;

    std::uint8_t previousStatusByteValue_ = 0; // on the reading thread
};

} // namespace ClassicPeerAgent
