#include "WexFoundation/BatteryAlerts/CustomBatteryAlertSettings.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexFoundation/Records/Hasher.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include <optional>

using WexBase::PropertyListFormat;

namespace WexFoundation {

namespace {

using SoundPreference = CustomBatteryAlertSettings::SoundPreference;
using DismissPreference = CustomBatteryAlertSettings::DismissPreference;

const DiskLog& settingsLog() {
    static const DiskLog log(BuildIdentity::identifier("WexFoundation"), "CustomBatteryAlertSettings");
    return log;
}

struct StoredSettings {
    CustomBatteryAlertSettings settings;
    // What was wrong with stored data that could not be read.
    std::optional<std::string> failure;
};

StoredSettings readStoredSettings(std::string_view key) {
    const auto data = wexloGroupDefaults().dataForKey(key);
    if (!data) return {CustomBatteryAlertSettings::defaultValue(), std::nullopt};
    try {
        return {Coding::fromPropertyList<CustomBatteryAlertSettings>(*data), std::nullopt};
    } catch (const Error& error) {
        return {CustomBatteryAlertSettings::defaultValue(), error.errorDescription()};
    }
}

} // namespace

// ---- SoundPreference -------------------------------------------------------------

const AlertSound* SoundPreference::alertSound() const {
    const auto* sound = std::get_if<Sound>(&value_);
    return sound ? &sound->sound : nullptr;
}

std::string SoundPreference::id() const {
    const auto* sound = alertSound();
    return sound ? sound->id : std::string(silentID);
}

// A one-key case record, not a list of fields: coded and hashed by hand.
void SoundPreference::encode(Coding::KeyedEncoder& encoder) const {
    if (const auto* sound = alertSound()) {
        encoder.nestedRecord("sound").encode("_0", *sound);
    } else {
        encoder.encodeCase("silent");
    }
}

SoundPreference SoundPreference::decode(Coding::KeyedDecoder& decoder) {
    Coding::PathNode node;
    const auto found = decoder.decodeCase({"silent", "sound"}, Coding::OneKeyRule::caseKeysOnly, node);
    if (found.name == "silent") return silent();
    return sound(found.values.decode<AlertSound>("_0"));
}

// ---- DismissPreference -----------------------------------------------------------

DismissPreference::DismissPreference(Mode mode, double delay) : mode(mode), delay_(delay) {}

void DismissPreference::setDelay(double delay) { delay_ = delay; }

template <>
struct Coding::RecordFields<DismissPreference> {
    using R = DismissPreference;
    static constexpr auto table = fields(
        field("mode", &R::mode),
        field("delay", &R::delay_));
    static DismissPreference blank() { return DismissPreference(R::Mode::automatic, 0); }
};

void DismissPreference::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

DismissPreference DismissPreference::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<DismissPreference>(decoder);
}

// ---- CustomBatteryAlertSettings --------------------------------------------------

const CustomBatteryAlertSettings& CustomBatteryAlertSettings::defaultValue() {
    static const CustomBatteryAlertSettings settings{};
    return settings;
}

CustomBatteryAlertSettings CustomBatteryAlertSettings::lastUsedCustomSettings(std::string_view key) {
    auto stored = readStoredSettings(key);
    if (stored.failure) {
        settingsLog().errorLog("The last-used custom battery alert settings under \"" + std::string(key) +
                               "\" cannot be read (" + *stored.failure +
                               "); the default settings stand in and the stored value is kept.");
    }
    return std::move(stored.settings);
}

std::optional<Value> CustomBatteryAlertSettings::pendingStoredForm(const CustomBatteryAlertSettings& settings,
                                                                   std::string_view key) {
    if (readStoredSettings(key).settings == settings) return std::nullopt;
    try {
        return Value(Coding::toPropertyList(settings, PropertyListFormat::binary));
    } catch (const Error&) {
        return std::nullopt; // nothing is stored; the previous data stays
    }
}

void CustomBatteryAlertSettings::setLastUsedCustomSettings(const CustomBatteryAlertSettings& settings,
                                                           std::string_view key) {
    if (auto stored = pendingStoredForm(settings, key)) wexloGroupDefaults().setValue(*stored, std::string(key));
}

template <>
struct Coding::RecordFields<CustomBatteryAlertSettings> {
    using R = CustomBatteryAlertSettings;
    static constexpr auto table = fields(
        field("sound", &R::sound),
        field("dismissOption", &R::dismissOption));
};

void CustomBatteryAlertSettings::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

CustomBatteryAlertSettings CustomBatteryAlertSettings::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<CustomBatteryAlertSettings>(decoder);
}

} // namespace WexFoundation

using WexFoundation::Hasher;

std::size_t std::hash<WexFoundation::CustomBatteryAlertSettings::SoundPreference>::operator()(
    const WexFoundation::CustomBatteryAlertSettings::SoundPreference& sound) const noexcept {
    Hasher hasher;
    hasher.combine(sound.value().index());
    if (const auto* alertSound = sound.alertSound()) hasher.combine(*alertSound);
    return hasher.finalize();
}

std::size_t std::hash<WexFoundation::CustomBatteryAlertSettings::DismissPreference>::operator()(
    const WexFoundation::CustomBatteryAlertSettings::DismissPreference& option) const noexcept {
    return WexFoundation::Coding::hashFields(option);
}

std::size_t std::hash<WexFoundation::CustomBatteryAlertSettings>::operator()(
    const WexFoundation::CustomBatteryAlertSettings& settings) const noexcept {
    return WexFoundation::Coding::hashFields(settings);
}
