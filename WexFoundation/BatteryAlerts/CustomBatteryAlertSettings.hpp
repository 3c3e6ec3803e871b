#pragma once

// How a customised battery alert behaves: the sound it plays, if any, and
// whether it goes away by itself after a delay or stays until clicked. Also
// keeps, in the app-group defaults, the settings used last for charged and
// for low-battery alerts (binary property lists under kChargedAlertKey and
// kLowBatteryAlertKey).
//
// Keyed form ("default" shown):
//   {"sound": {"silent": {}},
//    "dismissOption": {"mode": {"automatic": {}}, "delay": 3}}
// A sound is {"sound": {"_0": <AlertSound>}}. Every key is required; a
// SoundPreference or Mode record must name exactly one case ("Invalid number
// of keys found, expected one."), keys naming no case are ignored. A delay
// that is not a finite number fails decoding (dataCorrupted) and setting it
// throws InvalidAlertNumberError.
//
//   auto settings = CustomBatteryAlertSettings::lastUsedCustomSettingsForLowBatteryAlert();
//   settings.sound = CustomBatteryAlertSettings::SoundPreference::sound(glass);
//   CustomBatteryAlertSettings::setLastUsedCustomSettingsForLowBatteryAlert(settings);

#include "WexFoundation/BatteryAlerts/AlertSound.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Records/EnumTable.hpp"
#include "WexFoundation/Records/FiniteDouble.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace WexFoundation {

struct CustomBatteryAlertSettings {
    class SoundPreference {
    public:
        struct Silent {
            friend bool operator==(const Silent&, const Silent&) = default;
        };
        struct Sound {
            AlertSound sound;
            friend bool operator==(const Sound&, const Sound&) = default;
        };
        using Value = std::variant<Silent, Sound>;

        // The id of silent: five underscores, SILENT, five underscores.
        static constexpr std::string_view silentID = "_____SILENT_____";

        SoundPreference(Value value) : value_(std::move(value)) {}
        SoundPreference(Silent silent) : value_(silent) {}
        SoundPreference(Sound sound) : value_(std::move(sound)) {}
        static SoundPreference silent() { return Silent{}; }
        static SoundPreference sound(AlertSound sound) { return Sound{std::move(sound)}; }

        const Value& value() const { return value_; }
        bool isSilent() const { return std::holds_alternative<Silent>(value_); }
        // The sound to play; nullptr for silent.
        const AlertSound* alertSound() const;
        // The sound's id, or silentID.
        std::string id() const;

        void encode(Coding::KeyedEncoder& encoder) const;
        static SoundPreference decode(Coding::KeyedDecoder& decoder);

        friend bool operator==(const SoundPreference&, const SoundPreference&) = default;

    private:
        Value value_;
    };

    class DismissPreference {
    public:
        // Coded as a one-key record: {"automatic": {}} or {"manual": {}}.
        enum class Mode { automatic, manual };
        static constexpr double defaultAutoDismissInterval = 3.0;

        // Throws InvalidAlertNumberError for a delay that is not finite.
        DismissPreference(Mode mode, double delay);

        Mode mode;
        // Seconds before an automatically dismissed alert goes away; no range is enforced.
        double delay() const { return delay_.value(); }
        // Throws InvalidAlertNumberError for a delay that is not finite.
        void setDelay(double delay);

        void encode(Coding::KeyedEncoder& encoder) const;
        static DismissPreference decode(Coding::KeyedDecoder& decoder);

        friend bool operator==(const DismissPreference&, const DismissPreference&) = default;

    private:
        friend struct Coding::RecordFields<DismissPreference>;

        FiniteDouble delay_;
    };
    using Mode = DismissPreference::Mode;

    static constexpr std::string_view kChargedAlertKey = "lastUsedCustomBatteryAlertSettings-C";
    static constexpr std::string_view kLowBatteryAlertKey = "lastUsedCustomBatteryAlertSettings-L";

    SoundPreference sound = SoundPreference::silent();
    DismissPreference dismissOption{Mode::automatic, DismissPreference::defaultAutoDismissInterval};

    // Silent, dismissed automatically after 3 seconds.
    static const CustomBatteryAlertSettings& defaultValue();

    // The settings stored under key in the app-group defaults; the default
    // settings when there are none. Stored data that cannot be read is left
    // as it is (a newer version may have written it) and logged as an error;
    // the default settings stand in for this read only.
    static CustomBatteryAlertSettings lastUsedCustomSettings(std::string_view key);
    // Stores the settings under key as a binary property list. A value equal
    // to what lastUsedCustomSettings(key) gives now is not written again, so
    // saving back what was read never replaces stored data that could not be read.
    static void setLastUsedCustomSettings(const CustomBatteryAlertSettings& settings, std::string_view key);
    // What setLastUsedCustomSettings() would store under key (the binary
    // property list), or nullopt when it would store nothing; for callers
    // that write it together with other keys.
    static std::optional<Value> pendingStoredForm(const CustomBatteryAlertSettings& settings, std::string_view key);

    static CustomBatteryAlertSettings lastUsedCustomSettingsForChargedAlert() {
        return lastUsedCustomSettings(kChargedAlertKey);
    }
    static void setLastUsedCustomSettingsForChargedAlert(const CustomBatteryAlertSettings& settings) {
        setLastUsedCustomSettings(settings, kChargedAlertKey);
    }
    static CustomBatteryAlertSettings lastUsedCustomSettingsForLowBatteryAlert() {
        return lastUsedCustomSettings(kLowBatteryAlertKey);
    }
    static void setLastUsedCustomSettingsForLowBatteryAlert(const CustomBatteryAlertSettings& settings) {
        setLastUsedCustomSettings(settings, kLowBatteryAlertKey);
    }

    void encode(Coding::KeyedEncoder& encoder) const;
    static CustomBatteryAlertSettings decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const CustomBatteryAlertSettings&, const CustomBatteryAlertSettings&) = default;
};

template <>
struct EnumTraits<CustomBatteryAlertSettings::DismissPreference::Mode> {
    using M = CustomBatteryAlertSettings::DismissPreference::Mode;
    static constexpr std::string_view typeName = "Mode";
    static constexpr EnumNameCase<M> cases[] = {{M::automatic, "automatic"}, {M::manual, "manual"}};
};

// The case name: "automatic" or "manual".
inline std::string_view id(CustomBatteryAlertSettings::DismissPreference::Mode mode) { return caseName(mode); }

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::CustomBatteryAlertSettings::SoundPreference> {
    std::size_t operator()(const WexFoundation::CustomBatteryAlertSettings::SoundPreference& sound) const noexcept;
};

template <>
struct std::hash<WexFoundation::CustomBatteryAlertSettings::DismissPreference> {
    std::size_t operator()(const WexFoundation::CustomBatteryAlertSettings::DismissPreference& option) const noexcept;
};

template <>
struct std::hash<WexFoundation::CustomBatteryAlertSettings> {
    std::size_t operator()(const WexFoundation::CustomBatteryAlertSettings& settings) const noexcept;
};
