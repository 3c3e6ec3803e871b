#pragma once

// A headset's card on the sound server offers one device per direction only
// in some profiles (A2DP: output; HFP/HSP: both; off: none). A side that the
// active profile lacks but another available profile offers is hidden: it is
// listed for look-ups by UID, marked 'hidn', but not in the device list, and
// showing it means switching the profile. Pure functions over the mirror's
// records; profiles are chosen by their sink and source counts and priority,
// never by name (PulseAudio and PipeWire name them differently).

#include "platform/audio/BluezAudioPluginTransport.hpp"
#include "platform/audio/PulseDeviceModel.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::audio {

struct PulseCardProfile {
    std::string name{};
    std::uint32_t sinks = 0;
    std::uint32_t sources = 0;
    std::uint32_t priority = 0;
    bool available = true;
};

struct PulseCard {
    std::uint32_t index = 0;
    std::string name{};
    PulseNode::Properties properties{};
    std::vector<PulseCardProfile> profiles{};
    std::string activeProfile{};
};

struct HiddenDevice {
    // "AA-BB-CC-DD-EE-FF:output" or ":input".
    std::string uid;
    bool output = true;
    friend bool operator==(const HiddenDevice&, const HiddenDevice&) = default;
};

// "AA:BB:CC:DD:EE:FF" of a BlueZ card; nothing for other cards.
std::optional<std::string> cardBluetoothAddress(const PulseCard& card);

// The card's hidden sides: output first.
std::vector<HiddenDevice> hiddenDevices(const PulseCard& card);

// The profile to select so that the link's sides show: for SCO, when the
// active profile has no source, the available profile with a sink and a
// source of highest priority; for A2DP, when the active one has no sink, the
// available profile with a sink of highest priority. Nothing otherwise, and
// nothing for a card that is not BlueZ's (so
// A2DP after SCO keeps the microphone).
std::optional<std::string> profileToShow(const PulseCard& card, BluetoothAudioLink link);

} // namespace platform::audio
