#pragma once

// Follows the setting that hides the system's volume display: while it is
// on, one suppressor is active; when it turns off, the suppressor is
// dropped, and its release lets the display through again. The service
// hands this object to its clients by proxy.
//
// GUARANTEES
// - Nothing is suppressed before activate(). activate() observes the setting
//   with its present value, so a setting already on starts a suppressor at
//   once (after one hop to the main queue). Each value is logged
//   "Suppression active: true|false"; a value equal to the state already
//   reached changes nothing.
// - A second activate() replaces the observation (the earlier one ends) and
//   keeps the suppressor, the setting being unchanged.
// - The temporary restore, its undo and restoreSystemHUD() go to the
//   suppressor when there is one and do nothing otherwise; none of them drops
//   it (the setting turning off does).
// - Runs on the main queue: every call, the suppressor changes; the
//   setting's observer only hops there, holding the activator weakly.
//
//   auto activator = SystemHUDSuppressionActivator::make({
//       .observeSetting = SystemHUDSuppressionActivator::hideNativeVolumeHUDSetting(prefs),
//       .makeSuppressor = [=] { return makeSystemHUDSuppressor(currentOS, environment); },
//       .mainQueue = mainQueue});
//   activator->activate();

#include "services/system-assist/SystemHUDSuppressionImplementation.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <functional>
#include <memory>

namespace WexCore {
class SyncedPreferences;
}

namespace SystemAssist {

class SystemHUDSuppressionActivator : public std::enable_shared_from_this<SystemHUDSuppressionActivator> {
public:
    // Registers an observer of the setting that is called at once with its
    // present value and then with every change, until the token ends.
    using SettingObservation = std::function<WexBase::Cancellable(std::function<void(bool)>)>;

    struct Options {
        // Both required.
        SettingObservation observeSetting{};
        std::function<std::shared_ptr<SystemHUDSuppressionImplementation>()> makeSuppressor{};
        platform::dispatch::DispatchQueue mainQueue;
    };

    // The observation of the synced preference isHideNativeVolumeHUDEnabled.
    static SettingObservation hideNativeVolumeHUDSetting(std::shared_ptr<WexCore::SyncedPreferences> preferences);

    // Throws std::invalid_argument without the setting or the maker.
    static std::shared_ptr<SystemHUDSuppressionActivator> make(Options options);

    void activate();
    void temporarilyDisableHUDSuppression();
    void reEnableTemporarilyDisabledHUDSuppression();
    void restoreSystemHUD();

    // The current suppressor, null while there is none.
    const std::shared_ptr<SystemHUDSuppressionImplementation>& suppressor() const { return suppressor_; }

private:
    explicit SystemHUDSuppressionActivator(Options options);
    void apply(bool suppressing);

    WexFoundation::DiskLog logger_;
    const Options options_;
    WexBase::Cancellable preferenceObserver_;
    std::shared_ptr<SystemHUDSuppressionImplementation> suppressor_;
};

} // namespace SystemAssist
