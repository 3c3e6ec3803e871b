#include "WexFoundation/BatteryAlerts/AlertSound.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

namespace WexFoundation {

AlertSound::AlertSound(std::string id, std::string name, bool isSystemSound, bool isEasterEgg,
                       std::optional<std::string> customFilename)
    : id(std::move(id)), name(std::move(name)), customFilename(std::move(customFilename)),
      _isSystemSound{isSystemSound}, _isEasterEgg{isEasterEgg} {}

template <>
struct Coding::RecordFields<AlertSound> {
    using R = AlertSound;
    static constexpr auto table = fields(
        field("id", &R::id),
        field("name", &R::name),
        field("isSystemSound", &R::_isSystemSound),
        field("isEasterEgg", &R::_isEasterEgg),
        field("customFilename", &R::customFilename));
    static AlertSound blank() { return AlertSound({}, {}, false, false, std::nullopt); }
};

void AlertSound::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

AlertSound AlertSound::decode(Coding::KeyedDecoder& decoder) { return Coding::decodeFields<AlertSound>(decoder); }

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::AlertSound>::operator()(const WexFoundation::AlertSound& sound) const noexcept {
    return WexFoundation::Coding::hashFields(sound);
}
