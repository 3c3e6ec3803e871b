#pragma once

// The dictionary's application object: its device lists, the look-up every
// device reference takes, the live devices flattened into snapshots, the
// current routes' devices, the coordinator's headsets, three states and the
// one settable property, the Spatial Audio mode.
//
// GUARANTEES
// - Look-ups that find nothing give none, never an error.
// - A device snapshot has exactly 25 keys, read entry by entry from the
//   device object (so a device changing meanwhile may mix two states): the
//   device properties but leftBudInCase, rightBudInCase, inSmartCase and
//   updatedAt, with "listeningMode" null for a device without modes, and
//   "batterySnapshots" and "batteryAlertSnapshots" (5 and 4 keys each).
// - spatialAudioMode: the state's stereo setting under 3 channels, else its
//   multichannel one; without a state the router's multichannel setting,
//   else its stereo one; unset is off.
// - setSpatialAudioMode ignores an unreadable mode; without a live device
//   on the output route, or when the device refuses Spatial Audio, it
//   reports script error 9 on the command. The change itself runs later on
//   the main queue and its failure is dropped.

#include "helper/Scripting/ScriptBatteryModel.hpp"
#include "helper/Scripting/ScriptCommandContext.hpp"
#include "helper/Scripting/ScriptCommandServices.hpp"
#include "helper/Scripting/ScriptDeviceProperties.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace WexloHelper {

class ScriptApplication {
public:
    struct Collaborators {
        // The commands' services (resolver, checks, facts, headsets, the
        // spatial-audio change); non-null.
        std::shared_ptr<const ScriptCommandServices> services;
        // Both must outlive the application object.
        const ScriptDeviceProperties* properties = nullptr;
        const ScriptBatteryModel* batteries = nullptr;
        std::function<bool()> audioInputLockEnabled;
        std::function<bool()> desktopWidgetsFloating;
    };

    explicit ScriptApplication(Collaborators collaborators);

    std::vector<ScriptDevice> devices() const;
    std::vector<ScriptDevice> liveDevices() const;
    std::optional<ScriptDevice> valueInDevicesWithUniqueID(const ScriptValue& identifier) const;

    platform::xpc::XPCObject liveDeviceSnapshots() const;
    platform::xpc::XPCObject deviceSnapshot(const ScriptDevice& device) const;

    std::optional<ScriptDevice> currentOutputDevice() const;
    std::optional<ScriptDevice> currentInputDevice() const;
    std::optional<ScriptDevice> nearestHeadset() const;
    std::optional<ScriptDevice> favoriteHeadset() const;
    bool audioInputLockEnabled() const;
    bool desktopWidgetsFloating() const;
    WexFoundation::SpatialAudioMode spatialAudioMode() const;
    void setSpatialAudioMode(const ScriptValue& value, ScriptCommandContext& command) const;

    const ScriptDeviceResolver& resolver() const { return *collaborators_.services->resolver; }
    const ScriptDeviceProperties& properties() const { return *collaborators_.properties; }
    const ScriptBatteryModel& batteries() const { return *collaborators_.batteries; }

private:
    const ScriptCommandServices& services() const { return *collaborators_.services; }
    std::optional<ScriptDevice> wrap(std::optional<WexFoundation::Device> device) const;

    Collaborators collaborators_;
};

} // namespace WexloHelper
