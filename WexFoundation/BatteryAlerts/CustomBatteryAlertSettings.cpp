#include "WexFoundation/BatteryAlerts/CustomBatteryAlertSettings.hpp"

#include "WexFoundation/BatteryAlerts/InvalidAlertNumberError.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexFoundation/Records/Hasher.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include <cmath>
#include <optional>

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

DismissPreference::DismissPreference(Mode mode, double delay)
    : mode(mode), delay_(InvalidAlertNumberError::checked("delay", delay)) {}

void DismissPreference::setDelay(double delay) { delay_ = InvalidAlertNumberError::checked("delay", delay); }

void DismissPreference::encode(Coding::KeyedEncoder& encoder) const {
    encoder.encode("mode", mode);
    encoder.encode("delay", delay_);
}

DismissPreference DismissPreference::decode(Coding::KeyedDecoder& decoder) {
    const auto mode = decoder.decode<Mode>("mode");
    const auto delay = decoder.decode<double>("delay");
    if (!std::isfinite(delay)) decoder.throwDataCorrupted("delay", "The delay is not a finite number.");
    return DismissPreference(mode, delay);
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

void CustomBatteryAlertSettings::setLastUsedCustomSettings(const CustomBatteryAlertSettings& settings,
                                                           std::string_view key) {
    if (readStoredSettings(key).settings == settings) return;
    Data data;
    try {
        data = Coding::toPropertyList(settings, PropertyListFormat::binary);
    } catch (const Error&) {
        return; // nothing is stored; the previous data stays
    }
    wexloGroupDefaults().setValue(Value(std::move(data)), std::string(key));
}

void CustomBatteryAlertSettings::encode(Coding::KeyedEncoder& encoder) const {
    encoder.encode("sound", sound);
    encoder.encode("dismissOption", dismissOption);
}

CustomBatteryAlertSettings CustomBatteryAlertSettings::decode(Coding::KeyedDecoder& decoder) {
    auto sound = decoder.decode<SoundPreference>("sound");
    return CustomBatteryAlertSettings{.sound = std::move(sound),
                                      .dismissOption = decoder.decode<DismissPreference>("dismissOption")};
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
    Hasher hasher;
    hasher.combine(option.mode, option.delay());
    return hasher.finalize();
}

std::size_t std::hash<WexFoundation::CustomBatteryAlertSettings>::operator()(
    const WexFoundation::CustomBatteryAlertSettings& settings) const noexcept {
    Hasher hasher;
    hasher.combine(settings.sound, settings.dismissOption);
    return hasher.finalize();
}
