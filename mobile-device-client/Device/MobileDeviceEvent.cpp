#include "mobile-device-client/Device/MobileDeviceEvent.hpp"

#include "mobile-device-client/Device/MobileDevicePresentation.hpp"
#include "mobile-device-client/Replies/DecimalInteger.hpp"
#include "mobile-device-client/Replies/ReplyReading.hpp"
#include "WexFoundation/Host/ShortMobileDeviceUDID.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/Records/Hasher.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace WexIMDClient {

MobileDeviceEvent MobileDeviceEvent::fromEventString(std::string_view line) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        pieces.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (pieces.size() != 3) {
        throw ReplyError("Invalid device event string: expected 3 components separated by commas, got " +
                         std::to_string(pieces.size()) + " instead.");
    }
    const auto type = parseDecimalInteger<std::int64_t>(pieces[0]);
    if (!type) throw ReplyError("Event type has wrong value type: " + LodoFoundation::quoted(pieces[0]) + ".");
    if (*type < 1 || *type > 3) throw ReplyError("Invalid event type " + std::to_string(*type) + ".");
    const auto code = parseDecimalInteger<std::uint64_t>(pieces[1]);
    if (!code) throw ReplyError("Connection type has wrong value type: " + LodoFoundation::quoted(pieces[1]) + ".");
    return {static_cast<EventType>(*type), std::string(pieces[2]), connectionTypeFromIMDCode(*code)};
}

std::string MobileDeviceEvent::description() const {
    return "<" + std::string(emoji(connectionType)) + " " + std::string(WexIMDClient::description(type)) + ": " +
           WexFoundation::shortMobileDeviceUDID(udid) + ">";
}

std::string_view description(MobileDeviceEvent::EventType type) {
    switch (type) {
    case MobileDeviceEvent::EventType::connected: return "Connected";
    case MobileDeviceEvent::EventType::disconnected: return "Disconnected";
    case MobileDeviceEvent::EventType::paired: return "Paired";
    }
    return "";
}

} // namespace WexIMDClient

std::size_t std::hash<WexIMDClient::MobileDeviceEvent>::operator()(const WexIMDClient::MobileDeviceEvent& event) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(event.type, event.udid, event.connectionType);
    return hasher.finalize();
}
