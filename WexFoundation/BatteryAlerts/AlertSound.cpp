#include "WexFoundation/BatteryAlerts/AlertSound.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"

namespace WexFoundation {

AlertSound::AlertSound(std::string id, std::string name, bool isSystemSound, bool isEasterEgg,
                       std::optional<std::string> customFilename)
    : id(std::move(id)), name(std::move(name)), customFilename(std::move(customFilename)),
      _isSystemSound{isSystemSound}, _isEasterEgg{isEasterEgg} {}

void AlertSound::encode(Coding::KeyedEncoder& encoder) const {
    encoder.encode("id", id);
    encoder.encode("name", name);
    encoder.encode("isSystemSound", _isSystemSound);
    encoder.encode("isEasterEgg", _isEasterEgg);
    encoder.encode("customFilename", customFilename);
}

AlertSound AlertSound::decode(Coding::KeyedDecoder& decoder) {
    auto id = decoder.decode<std::string>("id");
    auto name = decoder.decode<std::string>("name");
    const auto isSystemSound = decoder.decode<FalseByDefault>("isSystemSound");
    const auto isEasterEgg = decoder.decode<FalseByDefault>("isEasterEgg");
    return AlertSound(std::move(id), std::move(name), isSystemSound.wrappedValue, isEasterEgg.wrappedValue,
                      decoder.decodeIfPresent<std::string>("customFilename"));
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::AlertSound>::operator()(const WexFoundation::AlertSound& sound) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(sound.id, sound.name, sound.isSystemSound(), sound.isEasterEgg(), sound.customFilename);
    return hasher.finalize();
}
