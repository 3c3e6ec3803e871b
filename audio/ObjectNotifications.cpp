/*
 * Maps audio property selectors to the hub's notification names and posts the notifications. The
 * lookups, one for devices and one for streams, answer nullopt for a selector they do not know, so
 * a caller can tell that there is no name to post. postObjectChange() takes a name and sends it
 * with the sender, the object and, for some selectors, details of the changed address.
 */
#include "audio/ObjectNotifications.hpp"

#include "audio/AudioObject.hpp"
#include "audio/CoreAudioHub.hpp"
#include "platform/audio/Selectors.hpp"
#include "platform/dispatch/NotificationCenter.hpp"

#include <algorithm>

namespace WexAudio {

using platform::audio::fourCharCode;
using platform::audio::FourCharCode;

namespace {

// Holds the address of the hub's string rather than its text: the address is a constant
// expression, and the string itself is read only during a lookup.
struct SelectorNotification {
    FourCharCode selector;
    const std::string* name;
};

// A constant table: nothing to build at first use or to take down at exit.
constexpr SelectorNotification kDeviceNotifications[] = {
    {fourCharCode("nsrt"), &CoreAudioHub::deviceNominalSampleRateDidChange},
    {fourCharCode("nsr#"), &CoreAudioHub::deviceAvailableNominalSampleRatesDidChange},
    {fourCharCode("csrc"), &CoreAudioHub::deviceClockSourceDidChange},
    {fourCharCode("lnam"), &CoreAudioHub::deviceNameDidChange},
    {fourCharCode("ownd"), &CoreAudioHub::deviceOwnedObjectsDidChange},
    {fourCharCode("volm"), &CoreAudioHub::deviceVolumeDidChange},
    {fourCharCode("mute"), &CoreAudioHub::deviceMuteDidChange},
    {fourCharCode("livn"), &CoreAudioHub::deviceIsAliveDidChange},
    {fourCharCode("goin"), &CoreAudioHub::deviceIsRunningDidChange},
    {fourCharCode("gone"), &CoreAudioHub::deviceIsRunningSomewhereDidChange},
    {fourCharCode("jack"), &CoreAudioHub::deviceIsJackConnectedDidChange},
    {fourCharCode("dch2"), &CoreAudioHub::devicePreferredChannelsForStereoDidChange},
    {fourCharCode("oink"), &CoreAudioHub::deviceHogModeDidChange},
    {fourCharCode("over"), &CoreAudioHub::deviceProcessorOverload},
    {fourCharCode("stpd"), &CoreAudioHub::deviceIOStoppedAbnormally},
    {fourCharCode("spav"), &CoreAudioHub::spatialAudioStateChanged},
    {fourCharCode("htst"), &CoreAudioHub::spatialAudioStateChanged},
    {fourCharCode("spcf"), &CoreAudioHub::spatialAudioStateChanged},
    {fourCharCode("spfi"), &CoreAudioHub::spatialAudioStateChanged},
    {fourCharCode("spnc"), &CoreAudioHub::spatialAudioStateChanged},
    {fourCharCode("lstm"), &CoreAudioHub::CoreAudioListeningModeChanged},
    {fourCharCode("advl"), &CoreAudioHub::CoreAudioAdaptiveVolumeEnabledChanged},
};

} // namespace

// Searches the table in order and returns a copy of the name. "volm" gives deviceVolumeDidChange,
// while "pft ", a stream selector, is not in the table and gives nullopt. Several selectors may
// share a name: "htst" and "spcf" both give spatialAudioStateChanged, so the name alone does not
// tell a receiver which property changed.
std::optional<std::string> deviceNotificationName(FourCharCode selector) {
    const auto found = std::ranges::find(kDeviceNotifications, selector, &SelectorNotification::selector);
    return found == std::ranges::end(kDeviceNotifications) ? std::nullopt : std::optional(*found->name);
}

std::optional<std::string> streamNotificationName(FourCharCode selector) {
    // The trailing space belongs to the selector, which has four characters.
    if (selector == fourCharCode("pft ")) return CoreAudioHub::streamPhysicalFormatDidChange;
    if (selector == fourCharCode("sact")) return CoreAudioHub::streamIsActiveDidChange;
    return std::nullopt;
}

void postObjectChange(const std::string& name, const AudioObject& sender, std::any object,
                      const platform::audio::PropertyAddress& changed) {
    std::optional<WexBase::Value::Dictionary> userInfo;
    // Only volume and mute changes carry userInfo; for other selectors it stays nullopt. A mute
    // change on element 2 gives "channel" 2, with the converted scope beside it as an integer.
    if (changed.selector == platform::audio::selector::kVolumeScalar ||
        changed.selector == platform::audio::selector::kMute) {
        userInfo = WexBase::Value::Dictionary{{"channel", std::int64_t(changed.element)},
                                              {"scope", std::int64_t(scopeFromValue(changed.scope))}};
    }
    // The sender goes out as a plain address, which does not keep it alive, while the object is
    // moved into the notification.
    platform::dispatch::NotificationCenter::defaultCenter().post(
        {.name = name, .sender = &sender, .userInfo = std::move(userInfo), .object = std::move(object)});
}

} // namespace WexAudio
