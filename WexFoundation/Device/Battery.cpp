#include "WexFoundation/Device/Battery.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/Records/Hasher.hpp"

#include <string>

namespace WexFoundation {

Battery::Battery(Position position, double level, ChargeState chargeState,
                 std::optional<SpecialPowerState> specialPowerState, std::optional<HostStatistics> hostStatistics,
                 std::optional<TimeRemaining> timeRemaining, std::optional<UnreliableState> unreliableState)
    : chargeState(chargeState), specialPowerState(specialPowerState), hostStatistics(std::move(hostStatistics)),
      timeRemaining(timeRemaining), unreliableState(unreliableState), position_(position), level_(level) {
    if (!this->timeRemaining && this->hostStatistics) this->timeRemaining = this->hostStatistics->timeRemaining;
}

Battery::Battery(Position position, double level, bool isCharging)
    : Battery(position, level, isCharging ? ChargeState::charging : ChargeState::discharging) {}

void Battery::setLevel(double level) { level_ = level; }

std::int64_t Battery::id() const { return rawValue(position_); }

std::int64_t Battery::batteryTimeRemaining() const {
    if (!hasTimeRemaining()) return -1;
    const auto* discharge = std::get_if<TimeRemaining::Discharge>(&hostStatistics->timeRemaining->value());
    return discharge ? discharge->minutes : -1;
}

std::int64_t Battery::chargeTimeRemaining() const {
    if (!hasTimeRemaining()) return -1;
    const auto* charge = std::get_if<TimeRemaining::Charge>(&hostStatistics->timeRemaining->value());
    return charge ? charge->minutes : -1;
}

std::optional<ChiralPropertySide> Battery::side() const { return WexFoundation::side(position_); }

std::optional<Battery::Position> Battery::oppositeSide() const { return WexFoundation::oppositeSide(position_); }

std::optional<ChiralPropertySide> side(Battery::Position position) {
    switch (position) {
    case Battery::Position::leftBud: return ChiralPropertySide::left;
    case Battery::Position::rightBud: return ChiralPropertySide::right;
    default: return std::nullopt;
    }
}

std::optional<Battery::Position> oppositeSide(Battery::Position position) {
    switch (position) {
    case Battery::Position::leftBud: return Battery::Position::rightBud;
    case Battery::Position::rightBud: return Battery::Position::leftBud;
    default: return std::nullopt;
    }
}

std::string_view singleLetterDescription(Battery::Position position) {
    switch (position) {
    case Battery::Position::main: return "M";
    case Battery::Position::chargingCase: return "C";
    case Battery::Position::leftBud: return "L";
    case Battery::Position::rightBud: return "R";
    }
    return "?";
}

std::optional<Battery> batteryAt(const std::vector<Battery>& batteries, Battery::Position position) {
    for (const auto& battery : batteries) {
        if (battery.position() == position) return battery;
    }
    return std::nullopt;
}

// A one-key case record, not a list of fields: coded and hashed by hand.
void Battery::HostStatistics::TimeRemaining::encode(Coding::KeyedEncoder& encoder) const {
    if (const auto* charge = std::get_if<Charge>(&value_)) {
        encoder.nestedRecord("charge").encode("_0", charge->minutes);
    } else {
        encoder.nestedRecord("discharge").encode("_0", std::get<Discharge>(value_).minutes);
    }
}

Battery::TimeRemaining Battery::HostStatistics::TimeRemaining::decode(Coding::KeyedDecoder& decoder) {
    Coding::PathNode node;
    const auto found = decoder.decodeCase({"charge", "discharge"}, Coding::OneKeyRule::allKeys, node);
    const auto minutes = found.values.decode<std::int64_t>("_0");
    return found.name == "charge" ? charge(minutes) : discharge(minutes);
}

template <>
struct Coding::RecordFields<Battery::HostStatistics> {
    using R = Battery::HostStatistics;
    static constexpr auto table = fields(
        field("powerSourceData", &R::powerSourceData),
        field("timeRemaining", &R::timeRemaining));
};

void Battery::HostStatistics::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

Battery::HostStatistics Battery::HostStatistics::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<HostStatistics>(decoder);
}

template <>
struct Coding::RecordFields<Battery> {
    using R = Battery;
    static constexpr auto table = fields(
        field("position", &R::position_),
        field("level", &R::level_),
        field("chargeState", &R::chargeState),
        field("specialPowerState", &R::specialPowerState),
        field("hostStatistics", &R::hostStatistics),
        field("timeRemaining", &R::timeRemaining),
        field("unreliableState", &R::unreliableState));
    // Filled as stored: no timeRemaining is derived from the host statistics.
    static Battery blank() { return Battery(R::Position::main, 0, R::ChargeState::discharging); }
};

void Battery::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

Battery Battery::decode(Coding::KeyedDecoder& decoder) { return Coding::decodeFields<Battery>(decoder); }

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::Battery::TimeRemaining>::operator()(
    const WexFoundation::Battery::TimeRemaining& time) const noexcept {
    WexFoundation::Hasher hasher;
    std::visit([&](const auto& value) { hasher.combine(time.value().index(), value.minutes); }, time.value());
    return hasher.finalize();
}

std::size_t std::hash<WexFoundation::Battery::HostStatistics>::operator()(
    const WexFoundation::Battery::HostStatistics& statistics) const noexcept {
    return WexFoundation::Coding::hashFields(statistics);
}

std::size_t std::hash<WexFoundation::Battery>::operator()(const WexFoundation::Battery& battery) const noexcept {
    return WexFoundation::Coding::hashFields(battery);
}
