/*
 * Works out which sides of a Bluetooth card its active profile leaves out and which profile would
 * bring them back. Both questions first need the card's Bluetooth address, then compare the active
 * profile's sink and source counts with those of the best available profile. Nothing is stored or
 * switched here; the caller acts on the returned name.
 */
#include "platform/audio/BluetoothCardProfiles.hpp"

#include <algorithm>

namespace platform::audio {

namespace {

// Null when the active name is not among the listed profiles. Callers then use an empty profile
// with 0 sinks and 0 sources, so both sides count as missing.
const PulseCardProfile* activeOf(const PulseCard& card) {
    for (const auto& profile : card.profiles) {
        if (profile.name == card.activeProfile) return &profile;
    }
    return nullptr;
}

// The available profile of highest priority that passes `wanted` (the first listed of equals).
template <class Wanted>
const PulseCardProfile* best(const PulseCard& card, Wanted wanted) {
    const PulseCardProfile* chosen = nullptr;
    for (const auto& profile : card.profiles) {
        if (!profile.available || !wanted(profile)) continue;
        if (!chosen || profile.priority > chosen->priority) chosen = &profile;
    }
    return chosen;
}

} // namespace

std::optional<std::string> cardBluetoothAddress(const PulseCard& card) {
    if (auto address = pulseBluetoothAddress(PulseNode{.cardProperties = card.properties})) return address;
    // PulseAudio names a BlueZ card "bluez_card.XX_XX_XX_XX_XX_XX"; its nodes carry the same suffix.
    constexpr std::string_view prefix = "bluez_card.";
    if (!card.name.starts_with(prefix)) return std::nullopt;
    // Rewrites "bluez_card.AA_BB_CC_DD_EE_FF" as the node name "bluez_output.AA_BB_CC_DD_EE_FF",
    // so that the node parser can read the address from it.
    return pulseBluetoothAddress(PulseNode{.name = "bluez_output." + card.name.substr(prefix.size())});
}

std::vector<HiddenDevice> hiddenDevices(const PulseCard& card) {
    const auto address = cardBluetoothAddress(card);
    if (!address) return {};
    const PulseCardProfile none;
    const PulseCardProfile& active = activeOf(card) ? *activeOf(card) : none;
    std::string dashed = *address;
    std::replace(dashed.begin(), dashed.end(), ':', '-');
    std::vector<HiddenDevice> hidden;
    // With an active profile of 1 sink and 0 sources and an available one of 1 and 1, this test
    // fails and the next one passes: only ":input" is hidden.
    if (active.sinks == 0 && best(card, [](const auto& profile) { return profile.sinks > 0; })) {
        hidden.push_back({dashed + ":output", true});
    }
    if (active.sources == 0 && best(card, [](const auto& profile) { return profile.sources > 0; })) {
        hidden.push_back({dashed + ":input", false});
    }
    return hidden;
}

std::optional<std::string> profileToShow(const PulseCard& card, BluetoothAudioLink link) {
    if (!cardBluetoothAddress(card)) return std::nullopt;
    const PulseCardProfile none;
    const PulseCardProfile& active = activeOf(card) ? *activeOf(card) : none;
    const PulseCardProfile* chosen = nullptr;
    if (link == BluetoothAudioLink::sco) {
        if (active.sources > 0) return std::nullopt;
        chosen = best(card, [](const auto& profile) { return profile.sinks > 0 && profile.sources > 0; });
    } else {
        if (active.sinks > 0) return std::nullopt;
        chosen = best(card, [](const auto& profile) { return profile.sinks > 0; });
    }
    if (!chosen) return std::nullopt;
    return chosen->name;
}

} // namespace platform::audio
