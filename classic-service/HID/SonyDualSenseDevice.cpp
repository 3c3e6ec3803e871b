/*
 * Decodes the pad's status byte into level, charging state and transport, and publishes when that
 * byte changes. activate() starts the report reader and then requests a feature report, while
 * handleReport() takes each input report, picks the byte by transport and passes it through
 * status(). With a kernel driver, publish() builds the same kind of entry from the driver's
 * reading, and no report is requested from the pad.
 */
#include "classic-service/HID/SonyDualSenseDevice.hpp"

#include "platform/posix/PosixError.hpp"

#include <algorithm>
#include <vector>

namespace ClassicPeerAgent {

namespace {

constexpr std::uint8_t kBluetoothReport = 0x31;
constexpr std::uint8_t kElementsReport = 5;
// The Bluetooth status byte at index 54 needs 55 bytes; the same minimum is applied to USB, whose
// byte sits at 53.
constexpr std::size_t kShortestReport = 55;

} // namespace

std::string_view text(SonyBatteryState state) {
    switch (state) {
    case SonyBatteryState::discharging: return "discharging";
    case SonyBatteryState::charging: return "charging";
    case SonyBatteryState::full: return "full";
    case SonyBatteryState::error: return "error";
    case SonyBatteryState::unknown: return "unknown";
    }
    return "unknown";
}

// For report 0x31 and byte 0x15, the high nibble 1 means charging and the low nibble 5 gives 5 *
// 10 + 5 = 55, so the result is 55%, charging, "Bluetooth", "AC Power".
SonyDualSenseDevice::Status SonyDualSenseDevice::status(std::uint8_t reportID, std::uint8_t statusByte) {
    const bool bluetooth = reportID == kBluetoothReport;
    // The state is the high nibble over both transports: the USB report
    // carries the same structure one byte earlier.
    const int stateValue = (statusByte & 0xF0) >> 4;
    // The low nibble counts steps of ten and the added 5 is the middle of a step: 0 gives 5 and 9
    // gives 95. From 10 up the sum passes 100 and is capped.
    const std::int64_t nibbleLevel = std::min(static_cast<std::int64_t>(statusByte & 0x0F) * 10 + 5, std::int64_t{100});
    Status result{SonyBatteryState::unknown, 0, false, bluetooth ? "Bluetooth" : "USB", "Battery Power"};
    switch (stateValue) {
    case 0: result.state = SonyBatteryState::discharging; result.level = nibbleLevel; break;
    case 1: result.state = SonyBatteryState::charging; result.level = nibbleLevel; result.isCharging = true; break;
    case 2: result.state = SonyBatteryState::full; result.level = 100; break;
    // Error states, like unknown ones, keep the initial level of 0 and are not charging.
    case 10: case 11: case 15: result.state = SonyBatteryState::error; break;
    default: break;
    }
    // A full pad counts as on external power only over USB; over Bluetooth it stays on "Battery
    // Power".
    if (result.isCharging || (result.state == SonyBatteryState::full && !bluetooth)) result.powerSourceState = "AC Power";
    return result;
}

std::shared_ptr<HIDDeviceIntegration> SonyDualSenseDevice::make(const platform::power::HIDDevice& device,
                                                                const HIDIntegrationContext& context) {
    return std::make_shared<SonyDualSenseDevice>(device, context);
}

SonyDualSenseDevice::SonyDualSenseDevice(const platform::power::HIDDevice& device, const HIDIntegrationContext& context)
    : ControllerIntegration(device, context, "SonyDualSenseDevice") {}

// The handler uses members of this class, so reading has to end before they are destroyed.
SonyDualSenseDevice::~SonyDualSenseDevice() { ControllerIntegration::invalidate(); }

void SonyDualSenseDevice::activate() {
    const auto& features = client_.layout().featureReportSizes;
    const auto feature = features.find(kElementsReport);
    // The feature report matters only for raw reading. With a kernel driver the entry may be
    // absent, and startReading() then returns false, so feature is not dereferenced below.
    if (!hasKernelDriver(client_.device()) && feature == features.end()) {
        logger_.debug("🎮 activate()");
        logger_.error("🎮 Couldn't find the required HID elements");
        return;
    }
    // The client stops reading before this integration ends (invalidate() in the destructor).
    const bool reading = startReading([this](std::uint32_t id, std::span<const std::uint8_t> report) { handleReport(id, report); });
    if (!reading) return;
    // Reading report 5 is what switches a pad over Bluetooth to its full reports.
    std::vector<std::uint8_t> buffer(feature->second);
    // The first byte of the buffer tells the driver which feature report to fetch.
    buffer[0] = kElementsReport;
    try {
        client_.getFeatureReport(buffer);
        logger_.debug("🎮 Successfully read element report 5");
    } catch (const platform::posix::PosixError& error) {
        // Reading has already started, so a failure here is logged and the reports that do arrive
        // are still handled.
        logger_.error("🎮 Error " + std::to_string(error.code()) + " reading element report 5");
    }
}

void SonyDualSenseDevice::handleReport(std::uint32_t reportID, std::span<const std::uint8_t> report) {
    if (report.size() < kShortestReport) return;
    const std::uint8_t statusByte = reportID == kBluetoothReport ? report[54] : report[53];
    if (statusByte == previousStatusByteValue_) return;
    previousStatusByteValue_ = statusByte;
    logger_.debug("🎮 Received new status " + std::to_string(statusByte));
    const auto current = status(static_cast<std::uint8_t>(reportID), statusByte);
    logger_.debug("🎮 Capacity = " + std::to_string(current.level) + " | State = " + std::string(text(current.state)));
    client_.powerSource().publish(controllerName("Fallback Name"), true, current.isCharging, current.level, 100, std::string(current.transport),
                                  "Game Controller", std::string(current.powerSourceState));
}

void SonyDualSenseDevice::publish(const KernelBattery& battery) {
    // 0x0003 is the kernel's bus number for USB; any other bus is published as Bluetooth.
    const bool usb = client_.device().bus == 0x0003;
    const bool charging = battery.status == "Charging";
    // The same rule as in status(): charging is on external power, and full is so only over USB.
    const bool onPower = charging || (battery.status == "Full" && usb);
    client_.powerSource().publish(controllerName("Fallback Name"), true, charging, battery.level, 100,
                                  usb ? "USB" : "Bluetooth", "Game Controller", onPower ? "AC Power" : "Battery Power");
}

} // namespace ClassicPeerAgent
