/*
 * Supplies a container's placeholder, display name, one-line text and hash. The text builds on
 * displayName, and the hash covers the same three fields as equality, so two containers with one
 * origin id can still differ.
 */
#include "now-playing/model/NowPlayingContainer.hpp"

#include "now-playing/model/NowPlayingDeviceData.hpp"
#include "now-playing/model/NowPlayingOriginData.hpp"

#include "WexFoundation/LodoFoundation/Conveniences.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/Records/Hasher.hpp"

namespace WexNowPlaying {

NowPlayingContainer NowPlayingContainer::placeholder() {
    const NowPlayingDeviceData device("PLACEHOLDER", std::nullopt, std::nullopt, "Placeholder", std::nullopt, 1,
                                      "Placeholder1,1", "Placeholder");
    // The origin has a device, so the conversion always gives one.
    return {*NowPlayingOriginInfo::make(NowPlayingOriginData(0, "Placeholder", true, device)), std::nullopt,
            std::nullopt};
}

// Both branches name stored strings, so the reference points into this container and lasts no
// longer than it does. A group name that is present but empty still wins.
const std::string& NowPlayingContainer::displayName() const {
    return origin.device.groupName ? *origin.device.groupName : origin.device.name;
}

std::string NowPlayingContainer::description() const {
    return LodoFoundation::quoted(displayName()) + " (" + LodoFoundation::quoted(origin.name) + " " +
           (process ? process->displayBundleIdentifier() : std::string("<no process>")) + " " +
           (nowPlayingInfo ? LodoFoundation::shortID(std::string_view(nowPlayingInfo->id)) : std::string("<no info>")) +
           ")";
}

} // namespace WexNowPlaying

std::size_t std::hash<WexNowPlaying::NowPlayingContainer>::operator()(
    const WexNowPlaying::NowPlayingContainer& container) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(container.origin, container.process, container.nowPlayingInfo);
    return hasher.finalize();
}
