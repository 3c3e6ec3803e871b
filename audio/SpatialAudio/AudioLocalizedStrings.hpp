#pragma once

// The audio framework's own texts, from its bundle (text domain "WexAudio"):
// each looked up once, on first use, and kept for the process.

#include <memory>
#include <string>

namespace WexFoundation {
class Bundle;
}

namespace WexAudio::AudioLocalizedStrings {

const std::string& contentDescriptionStereo();
const std::string& contentDescriptionStereoLossless();
const std::string& contentDescriptionMultichannel();
const std::string& contentDescriptionMultichannelLossless();
const std::string& contentDescriptionDolbyAtmos();

// The framework's bundle, found once.
std::shared_ptr<const WexFoundation::Bundle> wexAudioBundle();

} // namespace WexAudio::AudioLocalizedStrings
