/*
 * Serves five content descriptions from one shared table. Each accessor passes a fixed index to
 * text(), which creates the table on the first call and gives it the function that finds the
 * bundle.
 */
#include "audio/SpatialAudio/AudioLocalizedStrings.hpp"

#include "WexFoundation/Localization/Bundle.hpp"
#include "WexFoundation/Localization/LocalizedStringTable.hpp"

#include <array>

namespace WexAudio::AudioLocalizedStrings {

namespace {

// Translator comments: each describes the content that's currently playing
// (as stereo, lossless stereo, multichannel, lossless multichannel, Dolby Atmos).
constexpr std::array<WexFoundation::LocalizedStringEntry, 5> kEntries{{
    {"contentDescriptionStereo", "CONTENT_DESCRIPTION_STEREO", "Stereo"},
    {"contentDescriptionStereoLossless", "CONTENT_DESCRIPTION_STEREO_LOSSLESS", "Stereo (Lossless)"},
    {"contentDescriptionMultichannel", "CONTENT_DESCRIPTION_MULTICHANNEL", "Multichannel"},
    {"contentDescriptionMultichannelLossless", "CONTENT_DESCRIPTION_MULTICHANNEL_LOSSLESS", "Multichannel (Lossless)"},
    {"contentDescriptionDolbyAtmos", "CONTENT_DESCRIPTION_DOLBY_ATMOS", "Dolby Atmos"},
}};

const std::string& text(std::size_t index) {
    // Created once, with thread-safe initialisation, and never deleted, so the table is still
    // there for code that runs during static destruction.
    static auto* table = new WexFoundation::LocalizedStringTable(kEntries, [] { return wexAudioBundle(); });
    return table->text(index);
}

} // namespace

std::shared_ptr<const WexFoundation::Bundle> wexAudioBundle() {
    // The result of the first search is kept, whatever it was; later calls do not search again.
    static const std::shared_ptr<const WexFoundation::Bundle> bundle = WexFoundation::Bundle::installed("WexAudio");
    return bundle;
}

// The indexes 0 to 4 are row positions in kEntries, so reordering the rows means changing these
// numbers too.
const std::string& contentDescriptionStereo() { return text(0); }
const std::string& contentDescriptionStereoLossless() { return text(1); }
const std::string& contentDescriptionMultichannel() { return text(2); }
const std::string& contentDescriptionMultichannelLossless() { return text(3); }
const std::string& contentDescriptionDolbyAtmos() { return text(4); }

} // namespace WexAudio::AudioLocalizedStrings
