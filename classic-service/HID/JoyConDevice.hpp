#pragma once

// The Nintendo controllers (left and right Joy-Con, Pro Controller, Famicom
// and SNES pads). With hid-nintendo bound, the level comes from its power
// supply ("capacity_level"). Under hid-generic, the integration asks the pad
// for its kind (SPI flash byte 0x6012) at once and again 0.5 s and 1.2 s
// after activation while the kind is unknown, sends the initialization
// packet after each kind reply, and reads the battery byte (byte 2) of the
// 0x21 replies and of the 0x30 reports the initialization turns on. Each
// change of that byte publishes; charging is never reported.

#include "classic-service/HID/HIDDeviceIntegration.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace ClassicPeerAgent {

class JoyConDevice : public ControllerIntegration, public std::enable_shared_from_this<JoyConDevice> {
public:
    enum class Kind : std::uint8_t { joyConLeft = 1, joyConRight = 2, proController = 3, famicomController1 = 7, famicomController2 = 8, snesController = 11 };

    static constexpr std::uint32_t vendorID = 0x057E;
    static inline const std::vector<std::uint32_t> productIDs{0x2006, 0x2007, 0x2009, 0x2017};

    static std::shared_ptr<HIDDeviceIntegration> make(const platform::power::HIDDevice& device,
                                                      const HIDIntegrationContext& context);
    JoyConDevice(const platform::power::HIDDevice& device, const HIDIntegrationContext& context);
    ~JoyConDevice() override;

    void activate() override;
    void invalidate() override;

    std::optional<Kind> kind() const;

    static std::optional<Kind> kindFromDeviceType(std::uint8_t byte);
    static std::string_view name(Kind kind);
    // The published level of a battery status byte (top three bits), none when not present.
    static std::optional<std::int64_t> levelOfStatusByte(std::uint8_t byte);

    static constexpr std::array<std::uint8_t, 16> kSPIFlashReadPacket{0x01, 0x00, 0x00, 0x01, 0x00, 0x40, 0x00, 0x01,
                                                                      0x00, 0x40, 0x10, 0x12, 0x60, 0x00, 0x00, 0x01};

private:
    void handleReport(std::uint32_t reportID, std::span<const std::uint8_t> report);
    void sendSPIFlashRead();
    void sendInitializationPacket();
    void publish(const KernelBattery& battery) override;

    const platform::dispatch::DispatchQueue queue_;
    std::uint8_t packetCounter_ = 0;                   // on the queue
    std::atomic<std::uint8_t> kind_ = 0;              // 0: unknown
    std::uint8_t previousBatteryStatusByte_ = 0;      // on the reading thread
    std::vector<platform::dispatch::WorkItem> retries_;
};

} // namespace ClassicPeerAgent
