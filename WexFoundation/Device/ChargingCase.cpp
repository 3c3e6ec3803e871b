#include "WexFoundation/Device/ChargingCase.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"

namespace WexFoundation {

std::string_view description(ChargingCase::LEDColor color) {
    static constexpr std::string_view letters[] = {"-", "G", "O", "W", "R"};
    return letters[rawValue(color)];
}

std::string description(ChargingCase::LEDStatus status) { return std::to_string(rawValue(status)); }

std::string ChargingCase::description() const {
    return "V: " + std::to_string(version_) + " LED: " + std::string(WexFoundation::description(ledColor_)) + " (" +
           std::to_string(rawValue(ledStatus_)) + ") LC? " + (lidClosed ? "Y" : "N");
}

void ChargingCase::encode(Coding::KeyedEncoder& encoder) const {
    encoder.encode("version", version_);
    encoder.encode("ledColor", ledColor_);
    encoder.encode("ledStatus", ledStatus_);
    encoder.encode("lidClosed", lidClosed);
}

ChargingCase ChargingCase::decode(Coding::KeyedDecoder& decoder) {
    const auto version = decoder.decode<std::int64_t>("version");
    const auto ledColor = decoder.decode<LEDColor>("ledColor");
    const auto ledStatus = decoder.decode<LEDStatus>("ledStatus");
    return ChargingCase(version, ledColor, ledStatus, decoder.decode<bool>("lidClosed"));
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::ChargingCase>::operator()(
    const WexFoundation::ChargingCase& chargingCase) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(chargingCase.version(), chargingCase.ledColor(), chargingCase.ledStatus(), chargingCase.lidClosed);
    return hasher.finalize();
}
