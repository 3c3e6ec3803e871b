#include "WexFoundation/Device/ChargingCase.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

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

template <>
struct Coding::RecordFields<ChargingCase> {
    using R = ChargingCase;
    static constexpr auto table = fields(
        field("version", &R::version_),
        field("ledColor", &R::ledColor_),
        field("ledStatus", &R::ledStatus_),
        field("lidClosed", &R::lidClosed));
    static ChargingCase blank() { return ChargingCase(0, R::LEDColor::off, R::LEDStatus::on, false); }
};

void ChargingCase::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

ChargingCase ChargingCase::decode(Coding::KeyedDecoder& decoder) { return Coding::decodeFields<ChargingCase>(decoder); }

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::ChargingCase>::operator()(
    const WexFoundation::ChargingCase& chargingCase) const noexcept {
    return WexFoundation::Coding::hashFields(chargingCase);
}
