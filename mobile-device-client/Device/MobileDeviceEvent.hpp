#pragma once

// One line of the events server: a device was connected, disconnected or
// paired. Not coded.

#include "mobile-device-client/Device/MobileDeviceEnums.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace WexIMDClient {

struct MobileDeviceEvent {
    enum class EventType { connected = 1, disconnected = 2, paired = 3 };

    EventType type = EventType::connected;
    // As the line gave it (may be empty).
    std::string udid{};
    MobileDeviceConnectionType connectionType = MobileDeviceConnectionType::USB;

    // "type,connection,udid" without its line end: exactly three pieces split
    // at every comma (nothing trimmed); a signed decimal event type 1, 2 or 3;
    // an unsigned decimal connection code (1 USB, 99 companion, else network).
    // Throws ReplyError, checking in that order:
    //   "Invalid device event string: expected 3 components separated by commas, got N instead."
    //   "Event type has wrong value type: "P"."      "Invalid event type N."
    //   "Connection type has wrong value type: "P"."
    static MobileDeviceEvent fromEventString(std::string_view line);

    // "<" emoji, space, type's description, ": ", the UDID's last 16 characters, ">".
    std::string description() const;

    friend bool operator==(const MobileDeviceEvent&, const MobileDeviceEvent&) = default;
};

// "Connected", "Disconnected", "Paired".
std::string_view description(MobileDeviceEvent::EventType type);

} // namespace WexIMDClient

template <>
struct std::hash<WexIMDClient::MobileDeviceEvent> {
    std::size_t operator()(const WexIMDClient::MobileDeviceEvent& event) const noexcept;
};
