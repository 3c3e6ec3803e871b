#pragma once

// One sound a battery alert can play: an operating-system alert sound
// (isSystemSound) or one of the product's own. id is the sound's identity;
// equality and hashing cover all five fields, so two sounds with the same id
// but another name, flag or file name are unequal.
//
// Keyed form: "id", "name", "isSystemSound", "isEasterEgg" (both always
// written; missing or null read as false) and "customFilename" (only when
// present). A present key of the wrong type fails decoding.
//
//   AlertSound sound("Glass", "Glass", true, false, std::nullopt);

#include "WexFoundation/Coding/DecodableDefault.hpp"
#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace WexFoundation {

class AlertSound {
public:
    AlertSound(std::string id, std::string name, bool isSystemSound, bool isEasterEgg,
               std::optional<std::string> customFilename);

    // The identity; for a sound of the product's list also its file's base
    // name unless customFilename is set.
    std::string id;
    // The name as listed, before localization; for a system sound its file's base name.
    std::string name;
    // The file's base name when it differs from id.
    std::optional<std::string> customFilename;

    bool isSystemSound() const { return _isSystemSound.wrappedValue; }
    void setIsSystemSound(bool value) { _isSystemSound.wrappedValue = value; }
    bool isEasterEgg() const { return _isEasterEgg.wrappedValue; }
    void setIsEasterEgg(bool value) { _isEasterEgg.wrappedValue = value; }

    void encode(Coding::KeyedEncoder& encoder) const;
    static AlertSound decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const AlertSound&, const AlertSound&) = default;

private:
    friend struct Coding::RecordFields<AlertSound>;

    using FalseByDefault = DecodableDefault::Wrapper<DecodableDefault::Sources::False>;

    FalseByDefault _isSystemSound;
    FalseByDefault _isEasterEgg;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::AlertSound> {
    std::size_t operator()(const WexFoundation::AlertSound& sound) const noexcept;
};
