#include "platform/audio/BluetoothCardProfiles.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace platform::audio {
namespace {

// The cards of fixtures/bluetooth_cards.json (the shape of `pactl -f json list
// cards`): an A2DP-only and an HFP card on PipeWire, an off card on
// PulseAudio, an A2DP card without usable HFP, and a sound card.
std::vector<PulseCard> recordedCards() {
    std::ifstream file(std::string(WEXLO_TEST_FIXTURES) + "/bluetooth_cards.json");
    const auto json = nlohmann::json::parse(file);
    std::vector<PulseCard> cards;
    for (const auto& entry : json) {
        PulseCard card{.index = entry["index"], .name = entry["name"], .activeProfile = entry["active_profile"]};
        for (const auto& [key, value] : entry["properties"].items()) card.properties[key] = value;
        for (const auto& [name, profile] : entry["profiles"].items()) {
            card.profiles.push_back({name, profile["sinks"], profile["sources"], profile["priority"], profile["available"]});
        }
        cards.push_back(std::move(card));
    }
    return cards;
}

TEST(BluetoothCardProfiles, HiddenSidesAndTheProfilesThatShowThem) {
    const auto cards = recordedCards();
    ASSERT_EQ(cards.size(), 5U);
    const std::string out = "00-1A-7D-DA-71-13:output";
    const std::string in = "00-1A-7D-DA-71-13:input";
    struct Case {
        std::vector<HiddenDevice> hidden;
        std::optional<std::string> forSco;
        std::optional<std::string> forA2dp;
    };
    const std::vector<Case> expected{
        // A2DP active: the microphone is hidden; SCO switches to the duplex profile.
        {{{in, false}}, "headset-head-unit", std::nullopt},
        // HFP active: nothing hidden, nothing to switch (A2DP after SCO keeps the microphone).
        {{}, std::nullopt, std::nullopt},
        // Off: both hidden; each link picks its best profile by priority.
        {{{out, true}, {in, false}}, "handsfree_head_unit", "a2dp_sink"},
        // No available profile with a source: nothing hidden, nothing for SCO.
        {{}, std::nullopt, std::nullopt},
        // Not a BlueZ card.
        {{}, std::nullopt, std::nullopt},
    };
    for (std::size_t index = 0; index < cards.size(); ++index) {
        const auto& card = cards[index];
        EXPECT_EQ(hiddenDevices(card), expected[index].hidden) << index;
        EXPECT_EQ(profileToShow(card, BluetoothAudioLink::sco), expected[index].forSco) << index;
        EXPECT_EQ(profileToShow(card, BluetoothAudioLink::a2dp), expected[index].forA2dp) << index;
    }
    EXPECT_EQ(cardBluetoothAddress(cards[3]), "11:22:33:44:55:66") << "from the card's name";
    EXPECT_EQ(cardBluetoothAddress(cards[4]), std::nullopt);
}

} // namespace
} // namespace platform::audio
