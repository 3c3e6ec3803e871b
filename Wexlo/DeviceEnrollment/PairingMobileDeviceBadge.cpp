/*
 * Turns the latest pairing event into a plain value that describes the badge. badgeOf() chooses
 * the look from the event's type alone, so data carried inside the event has no influence.
 * forState() starts from that look, or from an empty badge without an event, and then adjusts it
 * for the platform level.
 */
#include "Wexlo/DeviceEnrollment/PairingMobileDeviceBadge.hpp"

#include <type_traits>

namespace Wexlo {

using Event = WexIMDClient::MobileDevicePairingSessionEvent;

namespace {

PairingMobileDeviceBadge symbolBadge(std::string symbol, bool shakes, PairingMobileDeviceBadge::Tint tint) {
    return {.kind = PairingMobileDeviceBadge::Kind::symbol, .symbol = std::move(symbol), .shakes = shakes, .tint = tint};
}

PairingMobileDeviceBadge badgeOf(const Event& event) {
    using Tint = PairingMobileDeviceBadge::Tint;
    // The branch is chosen at compile time from the type held. A new event type needs its own
    // branch, because the lambda has no fallback return.
    return std::visit(
        [](const auto& value) -> PairingMobileDeviceBadge {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, Event::Paired>) return symbolBadge("checkmark", false, Tint::green);
            if constexpr (std::is_same_v<Case, Event::Failure> || std::is_same_v<Case, Event::Denied>) {
                return symbolBadge("xmark", true, Tint::red);
            }
            if constexpr (std::is_same_v<Case, Event::WaitingForDialogResponse>) {
                return {.kind = PairingMobileDeviceBadge::Kind::progress};
            }
            if constexpr (std::is_same_v<Case, Event::Locked>) return symbolBadge("lock", true, Tint::red);
            if constexpr (std::is_same_v<Case, Event::Disconnected>) return symbolBadge("cable-slash", true, Tint::red);
            if constexpr (std::is_same_v<Case, Event::EnablingWiFiConnection>) return symbolBadge("wifi", false, Tint::hierarchical);
            if constexpr (std::is_same_v<Case, Event::PairingCompanion>) return symbolBadge("watch", false, Tint::hierarchical);
        },
        event.value);
}

} // namespace

PairingMobileDeviceBadge PairingMobileDeviceBadge::forState(const std::optional<Event>& state,
                                                            const LodoFoundation::SoftwareVersion& platformLevel) {
    auto badge = state ? badgeOf(*state) : PairingMobileDeviceBadge{};
    // A paired event at 26.0.0 gives opacity 0 and checkmarkDrawn true, with the symbol still
    // "checkmark"; at 25.0.0 it keeps opacity 1. Without an event at 26.0.0, hasDrawOnCheckmark is
    // already true but nothing is drawn.
    if (platformLevel >= LodoFoundation::SoftwareVersion{26, 0, 0}) {
        const bool paired = state && state->get<Event::Paired>();
        badge.hasDrawOnCheckmark = true;
        badge.checkmarkDrawn = paired;
        badge.opacity = paired ? 0 : 1;
    }
    return badge;
}

} // namespace Wexlo
