/*
 * Checks the value types behind spatial audio without a fixture or a device. A state combines a
 * codec, a channel count and the user's settings, and from these derives the active mode, the
 * texts and the modes that a picker offers. Other tests convert between settings and raw device
 * values, and look up codec names in the built-in table. The name fetcher is tested with a source
 * that counts how often it is asked.
 */
#include "audio/SpatialAudio/SpatialAudioState.hpp"
#include "audio/SpatialAudio/SystemCodecDescriptionFetcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <unordered_set>

namespace WexAudio {
namespace {

using platform::audio::fourCharCode;
using WexFoundation::SpatialAudioMode;
using WexFoundation::SpatialAudioSettings;
using U = WexFoundation::UnifiedSpatialAudioMode;

TEST(SpatialAudioState, CodecsAgainstChannelCounts) {
    // The two modes differ on purpose, so that picking the wrong one shows up in the active and
    // the unified mode.
    const SpatialAudioSettings settings{.stereo = SpatialAudioMode::fixed, .multichannel = SpatialAudioMode::headTracked};
    struct Case {
        platform::audio::FourCharCode codec;
        std::int64_t channels;
        std::optional<std::string> content;
        U unified;
    };
    // The channel count decides between stereo and multichannel, with more than two being
    // multichannel; the codec then refines the text. So "ec+3" with 2 channels is plain "Stereo",
    // "qc+3" with 6 is "Dolby Atmos", and "zlac" adds "(Lossless)" to either. An unknown codec has
    // no content text, but its mode is still derived from the channels.
    for (const auto& [codec, channels, content, unified] : std::vector<Case>{
             {fourCharCode("qaac"), 2, "Stereo", U::stereoFixed},
             {fourCharCode("qc+3"), 6, "Dolby Atmos", U::multichannelHeadTracked},
             {fourCharCode("ec+3"), 2, "Stereo", U::stereoFixed},
             {fourCharCode("zlac"), 2, "Stereo (Lossless)", U::stereoFixed},
             {fourCharCode("zlac"), 8, "Multichannel (Lossless)", U::multichannelHeadTracked},
             {fourCharCode("qaac"), 3, "Multichannel", U::multichannelHeadTracked},
             {fourCharCode("****"), 2, std::nullopt, U::stereoFixed},
         }) {
        const SpatialAudioState state(codec, channels, settings, 501);
        EXPECT_EQ(state.contentDescription(), content) << channels;
        EXPECT_EQ(state.isMultichannel, channels > 2);
        EXPECT_EQ(state.activeMode, channels > 2 ? settings.multichannel : settings.stereo);
        EXPECT_EQ(state.unifiedMode, unified);
    }
    EXPECT_EQ(SpatialAudioState(fourCharCode("qaac"), 2, settings, 1).description(),
              "Stereo - 2 channels - Stereo: Fixed / Multichannel: Head Tracked");
    // Without a content text the built-in codec name stands; without either, a placeholder.
    EXPECT_EQ(SpatialAudioState(fourCharCode("****"), 2, {}, 1).description(),
              "<Unknown Codec> - 2 channels - Stereo: ? / Multichannel: ?");
}

TEST(SpatialAudioState, EmptyStateAndPickerOptions) {
    const auto& empty = SpatialAudioState::empty();
    EXPECT_EQ(empty, SpatialAudioState(0, 0, SpatialAudioSettings::empty, -1));
    // The unified mode has a value even without settings, so zero channels come out as stereo off.
    // The active mode stays empty, which is how an unset mode can be told from one that is off.
    EXPECT_EQ(empty.unifiedMode, U::stereoOff);
    EXPECT_FALSE(empty.activeMode);
    EXPECT_FALSE(empty.isSpatialAudioAvailable());
    // The empty state offers a single choice, and that is the multichannel off entry, not its own
    // unified mode.
    EXPECT_EQ(pickerOptions(empty), std::vector<U>{U::multichannelOff});
    // The choices follow the channel count and do not depend on the settings, which are unset
    // here: 6 channels offer the multichannel trio and 2 the stereo one.
    EXPECT_EQ(pickerOptions(SpatialAudioState(fourCharCode("qaac"), 6, {}, 1)),
              (std::vector<U>{U::multichannelHeadTracked, U::multichannelFixed, U::multichannelOff}));
    EXPECT_EQ(pickerOptions(SpatialAudioState(fourCharCode("qaac"), 2, {}, 1)),
              (std::vector<U>{U::stereoHeadTracked, U::stereoFixed, U::stereoOff}));
    // The last constructor argument takes part in equality: -1 and 7 stay apart, while the two
    // states with -1 collapse into one.
    EXPECT_EQ(std::unordered_set<SpatialAudioState>({empty, SpatialAudioState(0, 0, {}, -1),
                                                     SpatialAudioState(0, 0, {}, 7)})
                  .size(),
              2U);
}

TEST(SpatialAudioState, BuiltInCodecNames) {
    struct Case {
        platform::audio::FourCharCode code;
        std::optional<std::string> name;
        bool lossless;
        bool atmos;
    };
    // The first character of a code may vary without changing the result: "pc+3" is Dolby Atmos
    // here, as "qc+3" is in the channel test. A code outside the table, such as "mp3 " or 0, gives
    // no name rather than an empty text.
    for (const auto& [code, name, lossless, atmos] : std::vector<Case>{
             {fourCharCode("zac3"), "AC3", false, false},
             {fourCharCode("pec3"), "Enhanced AC3", false, false},
             {fourCharCode("pc+3"), "Dolby Atmos", false, true},
             {fourCharCode("zacp"), "AAC", false, false},
             {fourCharCode("alac"), "Dovez Lossless", true, false},
             {fourCharCode("opus"), "Opus", false, false},
             {fourCharCode("qhev"), "HEVC", false, false},
             {fourCharCode("encv"), "ISO", false, false},
             {fourCharCode("mp3 "), std::nullopt, false, false},
             {0, std::nullopt, false, false},
         }) {
        const WCCodecType codec{code};
        EXPECT_EQ(codec.displayName(), name) << platform::audio::fourCharCodeText(code);
        EXPECT_EQ(codec.isDovezLossless(), lossless);
        EXPECT_EQ(codec.isDolbyAtmos(), atmos);
    }
}

TEST(SpatialAudioDeviceValues, SettingsAndBytes) {
    // The first flag governs the multichannel setting and the second the stereo one; a false flag
    // leaves its setting empty. The third value switches the mode on for 1 and 0x7F and off for 0
    // and 0x80, which fits a signed byte that must be positive. The last flag selects head tracked
    // over fixed and has no effect when the mode is off.
    EXPECT_EQ(settingsFromDeviceValues(true, true, 0x80, true), (SpatialAudioSettings{SpatialAudioMode::off, SpatialAudioMode::off}));
    EXPECT_EQ(settingsFromDeviceValues(false, true, 1, false), (SpatialAudioSettings{SpatialAudioMode::fixed, std::nullopt}));
    EXPECT_EQ(settingsFromDeviceValues(true, false, 0x7F, true),
              (SpatialAudioSettings{std::nullopt, SpatialAudioMode::headTracked}));
    EXPECT_EQ(settingsFromDeviceValues(true, true, 0, true), (SpatialAudioSettings{SpatialAudioMode::off, SpatialAudioMode::off}));

    using Bytes = std::array<std::uint8_t, 8>;
    // The first four bytes hold the number with its lowest byte first: 501 is 0x01F5 and becomes
    // F5 01 00 00. The fifth byte is 1 for head tracking, the sixth is 1 for either mode that is
    // on, and the last two are zero.
    EXPECT_EQ(deviceValue(SpatialAudioMode::fixed, 501), (Bytes{0xF5, 0x01, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(deviceValue(SpatialAudioMode::headTracked, 0x01020304), (Bytes{4, 3, 2, 1, 1, 1, 0, 0}));
    EXPECT_EQ(deviceValue(SpatialAudioMode::off, 501), (Bytes{0xF5, 0x01, 0, 0, 0, 0, 0, 0}));
}

// Knows a single code and counts every question, so a test can tell an answer from the fetcher's
// cache from one that went back to the source.
class CountingSource final : public platform::audio::CodecNameSource {
public:
    std::optional<std::string> formatName(platform::audio::FourCharCode codec) override {
        ++asked;
        if (codec == fourCharCode("qaac")) return "MPEG-4 AAC";
        return std::nullopt;
    }
    std::atomic<int> asked{0};
};

TEST(SystemCodecDescriptionFetcher, EachCodeIsAskedOnceAlsoWhenUnknown) {
    const auto source = std::make_shared<CountingSource>();
    SystemCodecDescriptionFetcher fetcher({.source = source});
    EXPECT_EQ(fetcher.name({fourCharCode("qaac")}), "MPEG-4 AAC");
    EXPECT_EQ(fetcher.name({fourCharCode("opus")}), std::nullopt);
    EXPECT_EQ(fetcher.name({fourCharCode("qaac")}), "MPEG-4 AAC");
    EXPECT_EQ(fetcher.name({fourCharCode("opus")}), std::nullopt);
    // Four look-ups of two codes reach the source twice. The cache therefore has to remember "no
    // name" as an answer of its own, distinct from a code that was never asked.
    EXPECT_EQ(source->asked, 2);

    // The system's source on Linux names nothing, so states fall back to the built-in table.
    EXPECT_EQ(platform::audio::CodecNameSource::makeSystem()->formatName(fourCharCode("qaac")), std::nullopt);
    EXPECT_EQ(SpatialAudioState(fourCharCode("opus"), 2, {}, 1).codecName(), "Opus");
}

} // namespace
} // namespace WexAudio
