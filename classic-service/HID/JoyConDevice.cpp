/*
 * Finds out which pad is connected, then turns its status byte into a published battery level.
 * Reports arrive on the client's reading thread, while packets go out from the queue; the two
 * sides meet in the atomic kind_, which stays 0 until a flash reply names a supported kind. Only
 * then does handleReport() look at battery bytes. With a kernel driver none of this runs, and
 * publish() passes on the driver's reading instead.
 */
#include "classic-service/HID/JoyConDevice.hpp"

#include "platform/posix/PosixError.hpp"

#include <cstdio>

namespace ClassicPeerAgent {

namespace {

constexpr std::uint8_t kSubcommandReply = 0x21;
constexpr std::uint8_t kFullReport = 0x30;

std::string hexByte(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

} // namespace

std::shared_ptr<HIDDeviceIntegration> JoyConDevice::make(const platform::power::HIDDevice& device,
                                                         const HIDIntegrationContext& context) {
    return std::make_shared<JoyConDevice>(device, context);
}

JoyConDevice::JoyConDevice(const platform::power::HIDDevice& device, const HIDIntegrationContext& context)
    : ControllerIntegration(device, context, "JoyConDevice(" + device.uniq + ")"), queue_(context.queue) {}

// The report handler captures this and uses members of this class, so reading must stop here; by
// the time the base destructor runs, those members are gone.
JoyConDevice::~JoyConDevice() { JoyConDevice::invalidate(); }

// Accepts just the values Kind declares, so the cast cannot yield an unnamed kind. Zero gives
// none, which lets kind_ use it for "unknown".
std::optional<JoyConDevice::Kind> JoyConDevice::kindFromDeviceType(std::uint8_t byte) {
    switch (byte) {
    case 1: case 2: case 3: case 7: case 8: case 11: return static_cast<Kind>(byte);
    default: return std::nullopt;
    }
}

std::string_view JoyConDevice::name(Kind kind) {
    switch (kind) {
    case Kind::joyConLeft: return "joyConLeft";
    case Kind::joyConRight: return "joyConRight";
    case Kind::proController: return "proController";
    case Kind::famicomController1: return "famicomController1";
    case Kind::famicomController2: return "famicomController2";
    case Kind::snesController: return "snesController";
    }
    return "";
}

// Only the top three bits count, so 0x80 and 0x90 both shift down to 4 and give 100, while 0x60
// gives 3 and so 80. None means not present, which differs from a level of 0.
std::optional<std::int64_t> JoyConDevice::levelOfStatusByte(std::uint8_t byte) {
    switch (byte >> 5) {
    case 4: return 100;
    case 3: return 80;
    case 2: return 50;
    case 1: return 20;
    case 0: return std::nullopt;
    default: return 0;
    }
}

std::optional<JoyConDevice::Kind> JoyConDevice::kind() const { return kindFromDeviceType(kind_.load()); }

void JoyConDevice::activate() {
    // The client stops reading before this integration ends (invalidate() in the destructor).
    const bool reading = startReading([this](std::uint32_t id, std::span<const std::uint8_t> report) { handleReport(id, report); });
    // False also covers a kernel driver, in which case no packet may be sent to the pad.
    if (!reading) return;
    // A retry checks kind() when it fires, not when it is scheduled, so a pad that has answered by
    // then is not asked again.
    const auto send = [weak = weak_from_this()] {
        if (const auto self = weak.lock(); self && !self->kind()) self->sendSPIFlashRead();
    };
    queue_.async([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->sendSPIFlashRead();
    });
    // Both retries count from the activation.
    retries_.push_back(queue_.asyncAfter(std::chrono::milliseconds(500), send));
    retries_.push_back(queue_.asyncAfter(std::chrono::milliseconds(1200), send));
}

// Runs twice for a pad the manager removes, once from the manager and once from the destructor, so
// each step here has to bear repeating.
void JoyConDevice::invalidate() {
    for (const auto& retry : retries_) retry.cancel();
    ControllerIntegration::invalidate();
}

void JoyConDevice::sendSPIFlashRead() {
    try {
        // A failed send is only logged; the scheduled retries ask again while the kind is unknown.
        client_.setReport(kSPIFlashReadPacket);
        logger_.debug("🎮 SPI flash read packet sent successfully");
    } catch (const platform::posix::PosixError& error) {
        logger_.debug("🎮 Error sending SPI flash read packet: " + std::to_string(error.code()));
    }
}

void JoyConDevice::sendInitializationPacket() {
    // The counter stays within 0 to 15: the first packet carries 1, and 15 is followed by 0.
    packetCounter_ = static_cast<std::uint8_t>((packetCounter_ + 1) & 0x0F);
    const std::array<std::uint8_t, 12> packet{0x01, packetCounter_, 0x00, 0x01, 0x00, 0x40, 0x00, 0x01, 0x00, 0x40, 0x03, 0x30};
    try {
        client_.setReport(packet);
        logger_.debug("🎮 Initialization packet sent successfully");
    } catch (const platform::posix::PosixError& error) {
        logger_.debug("🎮 Error sending initialization packet: " + std::to_string(error.code()));
    }
}

void JoyConDevice::handleReport(std::uint32_t reportID, std::span<const std::uint8_t> report) {
    if (reportID != kSubcommandReply && reportID != kFullReport) return;
    // Bytes 15 and 16 are the flash address, low byte first, as in kSPIFlashReadPacket: 0x12, 0x60
    // for 0x6012. The check keeps replies to other subcommands from being taken for a kind, and 21
    // bytes are the least that hold byte 20.
    if (!kind()) {
        // The kind comes from the reply to the flash read of 0x6012 only.
        if (reportID != kSubcommandReply || report.size() < 21 || report[15] != 0x12 || report[16] != 0x60) return;
        const std::uint8_t deviceType = report[20];
        if (const auto detected = kindFromDeviceType(deviceType)) {
            kind_ = deviceType;
            logger_.debug("🎮 Detected controller kind: " + std::string(name(*detected)));
        } else {
            logger_.error("🎮 Unsupported controller kind " + std::to_string(deviceType));
        }
        // Sending moves to the queue because packetCounter_ belongs to it. The packet follows an
        // unsupported kind as well, but kind_ then stays 0 and battery bytes remain ignored.
        queue_.async([weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->sendInitializationPacket();
        });
        return;
    }
    // Replies and the 0x30 reports the initialization turns on carry the same byte.
    if (report.size() < 3) return;
    const std::uint8_t status = report[2];
    // Reports repeat the same byte many times over; only a change is worth a publish.
    if (status == previousBatteryStatusByte_) return;
    previousBatteryStatusByte_ = status;
    logger_.debug("🎮 Status byte: " + hexByte(status));
    const auto level = levelOfStatusByte(status);
    if (level) logger_.debug("🎮 Capacity = " + std::to_string(*level) + "%, isCharging = 0");
    // Without a level the pad is published as not present, with a capacity of 0. For example, 0x40
    // shifts to 2 and publishes 50, present.
    client_.powerSource().publish(controllerName("Nintendo Controller"), level.has_value(), false, level.value_or(0), 100, "Bluetooth",
                                  "Game Controller", "Battery Power");
}

void JoyConDevice::publish(const KernelBattery& battery) {
    // As the pad's own levels: a critical (empty) pad reads as not present.
    const bool present = battery.capacityLevel != "Critical";
    client_.powerSource().publish(controllerName("Nintendo Controller"), present, false, battery.level, 100, "Bluetooth",
                                  "Game Controller", "Battery Power");
}

} // namespace ClassicPeerAgent
