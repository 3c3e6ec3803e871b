#include "WexFoundation/Device/Battery.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"

#include <cmath>
#include <string>

namespace WexFoundation {

namespace {

double checkedLevel(double level) {
    if (!std::isfinite(level)) throw InvalidBatteryLevelError(level);
    return level;
}

} // namespace

InvalidBatteryLevelError::InvalidBatteryLevelError(double level)
    : Error("Battery level " + std::to_string(level) + " is not a finite number.") {}

Battery::Battery(Position position, double level, ChargeState chargeState,
                 std::optional<SpecialPowerState> specialPowerState, std::optional<HostStatistics> hostStatistics,
                 std::optional<TimeRemaining> timeRemaining, std::optional<UnreliableState> unreliableState)
    : chargeState(chargeState), specialPowerState(specialPowerState), hostStatistics(std::move(hostStatistics)),
      timeRemaining(timeRemaining), unreliableState(unreliableState), position_(position),
      level_(checkedLevel(level)) {
    if (!this->timeRemaining && this->hostStatistics) this->timeRemaining = this->hostStatistics->timeRemaining;
}

Battery::Battery(Position position, double level, bool isCharging)
    : Battery(position, level, isCharging ? ChargeState::charging : ChargeState::discharging) {}

Battery::Battery(Decoded, Position position, double level, ChargeState chargeState)
    : chargeState(chargeState), position_(position), level_(level) {}

void Battery::setLevel(double level) { level_ = checkedLevel(level); }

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

void Battery::HostStatistics::encode(Coding::KeyedEncoder& encoder) const {
    encoder.encode("powerSourceData", powerSourceData);
    encoder.encode("timeRemaining", timeRemaining);
}

Battery::HostStatistics Battery::HostStatistics::decode(Coding::KeyedDecoder& decoder) {
    return HostStatistics{
        .powerSourceData = decoder.decode<PowerSourceData>("powerSourceData"),
        .timeRemaining = decoder.decodeIfPresent<TimeRemaining>("timeRemaining"),
    };
}

void Battery::encode(Coding::KeyedEncoder& encoder) const {
    encoder.encode("position", position_);
    encoder.encode("level", level_);
    encoder.encode("chargeState", chargeState);
    encoder.encode("specialPowerState", specialPowerState);
    encoder.encode("hostStatistics", hostStatistics);
    encoder.encode("timeRemaining", timeRemaining);
    encoder.encode("unreliableState", unreliableState);
}

Battery Battery::decode(Coding::KeyedDecoder& decoder) {
    const auto position = decoder.decode<Position>("position");
    const auto level = decoder.decode<double>("level");
    if (!std::isfinite(level)) decoder.throwDataCorrupted("level", "Battery level is not a finite number.");
    // Taken as stored: no timeRemaining is derived from the host statistics.
    Battery battery(Decoded{}, position, level, decoder.decode<ChargeState>("chargeState"));
    battery.specialPowerState = decoder.decodeIfPresent<SpecialPowerState>("specialPowerState");
    battery.hostStatistics = decoder.decodeIfPresent<HostStatistics>("hostStatistics");
    battery.timeRemaining = decoder.decodeIfPresent<TimeRemaining>("timeRemaining");
    battery.unreliableState = decoder.decodeIfPresent<UnreliableState>("unreliableState");
    return battery;
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::Battery::TimeRemaining>::operator()(
    const WexFoundation::Battery::TimeRemaining& time) const noexcept {
    WexFoundation::Hasher hasher;
    std::visit([&](const auto& value) { hasher.combine(time.value().index(), value.minutes); }, time.value());
    return hasher.finalize();
}

std::size_t std::hash<WexFoundation::Battery::HostStatistics>::operator()(
    const WexFoundation::Battery::HostStatistics& statistics) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(statistics.powerSourceData, statistics.timeRemaining);
    return hasher.finalize();
}

std::size_t std::hash<WexFoundation::Battery>::operator()(const WexFoundation::Battery& battery) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(battery.position(), battery.level(), battery.chargeState, battery.specialPowerState,
                   battery.hostStatistics, battery.timeRemaining, battery.unreliableState);
    return hasher.finalize();
}
