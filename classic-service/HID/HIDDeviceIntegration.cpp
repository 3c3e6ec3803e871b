/*
 * Decides how a controller's battery level reaches its power source. If a specific kernel driver
 * runs the device, its reports are left alone and the battery is read from the device's
 * power_supply folder, once at the start and again on each powerSupplyChanged(); otherwise the
 * client reads reports from the hidraw node and passes them to the handler. Both ways share one
 * HIDDeviceClient, whose activated and invalidated flags decide whether later calls have any
 * effect.
 */
#include "classic-service/HID/HIDDeviceIntegration.hpp"

#include "classic-service/HID/HIDLogging.hpp"

#include "platform/posix/TextFile.hpp"

#include <algorithm>
#include <charconv>

namespace ClassicPeerAgent {

namespace {

std::optional<std::int64_t> percent(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::int64_t value = 0;
    const auto* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    // The whole text must be a number: "85" gives 85, while "85%" stops before the end, "101" is
    // out of range and empty text fails to parse, so all three give nothing.
    if (error != std::errc{} || stop != end || value < 0 || value > 100) return std::nullopt;
    return value;
}

// The kernel's capacity levels, as the controller's own levels.
std::optional<std::int64_t> levelOf(const std::string& capacityLevel) {
    if (capacityLevel == "Full") return 100;
    if (capacityLevel == "High") return 80;
    if (capacityLevel == "Normal") return 50;
    if (capacityLevel == "Low") return 20;
    if (capacityLevel == "Critical") return 0;
    return std::nullopt;
}

} // namespace

bool HIDDeviceIntegrationType::matches(const platform::power::HIDDevice& device) const {
    return device.vendor == vendorID && std::ranges::find(productIDs, device.product) != productIDs.end();
}

ControllerIntegration::ControllerIntegration(const platform::power::HIDDevice& device, const HIDIntegrationContext& context,
                                             const std::string& logCategory)
    : logger_(hidLogSubsystem(), logCategory), client_(device, *context.sources, context.open) {}

// Any derived part is already destroyed at this point, so the call names this class's own
// invalidate().
ControllerIntegration::~ControllerIntegration() { ControllerIntegration::invalidate(); }

bool ControllerIntegration::startReading(HIDDeviceClient::ReportHandler handler) {
    logger_.debug("🎮 activate()");
    if (hasKernelDriver(client_.device())) {
        client_.activate(nullptr);
        publishKernelBattery();
        // False here means that no reports will arrive, not that activation failed; the handler is
        // dropped and the battery has been published if it could be read.
        return false;
    }
    return client_.activate(std::move(handler));
}

void ControllerIntegration::invalidate() {
    if (!client_.isActivated() || client_.isInvalidated()) return;
    logger_.debug("🎮 invalidate()");
    client_.invalidate();
}

void ControllerIntegration::powerSupplyChanged() {
    if (client_.isActivated() && !client_.isInvalidated() && hasKernelDriver(client_.device())) publishKernelBattery();
}

void ControllerIntegration::publishKernelBattery() {
    const auto battery = readKernelBattery(client_.device());
    // A failed read leaves the last published battery standing, and an unchanged one is not
    // published again.
    if (!battery || battery == previousKernelBattery_) return;
    previousKernelBattery_ = battery;
    publish(*battery);
}

std::string ControllerIntegration::controllerName(const char* fallback) const {
    return client_.device().name.empty() ? fallback : client_.device().name;
}

bool hasKernelDriver(const platform::power::HIDDevice& device) {
    // hid-generic is the kernel's fallback driver for devices without a specific one, so it counts
    // as no driver.
    return !device.driver.empty() && device.driver != "hid-generic";
}

std::optional<KernelBattery> readKernelBattery(const platform::power::HIDDevice& device) {
    std::vector<std::filesystem::path> supplies;
    std::error_code error;
    // With the error code passed in, a device without a power_supply folder gives an empty list
    // instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(device.folder / "power_supply", error)) {
        supplies.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes the same supply win on every read.
    std::ranges::sort(supplies);
    for (const auto& supply : supplies) {
        KernelBattery battery;
        battery.status = platform::posix::readFirstLine(supply / "status").value_or("");
        battery.capacityLevel = platform::posix::readFirstLine(supply / "capacity_level").value_or("");
        auto level = percent(platform::posix::readFirstLine(supply / "capacity"));
        // The number takes precedence and the named level only fills in: with no usable capacity,
        // "High" gives 80. A supply with neither is skipped for the next one.
        if (!level) level = levelOf(battery.capacityLevel);
        if (!level) continue;
        battery.level = *level;
        return battery;
    }
    return std::nullopt;
}

} // namespace ClassicPeerAgent
