#pragma once

// A mirror of a few preferences for user-interface code that redraws when a
// published value changes (the menu-bar item, the platters and their
// settings screens). Made once per preferences object by
// SyncedPreferences::observable().
//
// GUARANTEES
// - Nine values are bound both ways. A change of the preference (from this
//   process, another process or iCloud) reaches the mirror through one
//   main-queue block per change, which sets the mirror to the preference's
//   value as it is when the block runs, only when it differs; that setting
//   is not written back, so a block queued for an older change never puts
//   the preference or the mirror back. Setting the mirror writes the
//   preference at once, on the setting thread (an equal value stores nothing).
// - isProxCardAutoCloseEnabled mirrors the preference isProximityAutoCloseEnabled.
// - favoriteDevice follows the registry one way: when the favourite's address
//   or identifier changes, the mirror takes the registry's favourite if its
//   identifier set differs, and logs one debug line without the device's
//   name. Setting favoriteDevice never changes the registry. Only a
//   persistent registry reports its favourite; with another one the value
//   stays as it was at construction.
// - Construction writes each preference once with its own value, which
//   stores and reports nothing.
// - The mirror holds its preferences weakly (they own it), and its
//   registrations end with it.
//
//   auto mirror = prefs->observable();
//   auto token = mirror->isMiniPlatterEnabled().sink([](bool on) { redraw(on); });
//   mirror->platterPosition().set(PlatterPosition::right);   // stored at once

#include "WexCore/Preferences/DashboardStatusItemBehavior.hpp"
#include "WexCore/Preferences/DashboardStatusItemIconStyle.hpp"
#include "WexCore/Preferences/PlatterPosition.hpp"
#include "WexCore/Preferences/ProxCardAppearance.hpp"

#include "WexFoundation/Concurrency/Published.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"

#include "platform/log/Logger.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace WexCore {

class SyncedPreferences;

class ObservableSyncedPreferences : public std::enable_shared_from_this<ObservableSyncedPreferences> {
public:
    template <class T>
    using Value = WexFoundation::Published<T>;

    static std::shared_ptr<ObservableSyncedPreferences> make(const std::shared_ptr<SyncedPreferences>& prefs);
    ~ObservableSyncedPreferences();
    ObservableSyncedPreferences(const ObservableSyncedPreferences&) = delete;
    ObservableSyncedPreferences& operator=(const ObservableSyncedPreferences&) = delete;

    Value<PlatterPosition>& platterPosition() { return platterPosition_; }
    Value<DashboardStatusItemIconStyle>& dashboardStatusItemIconStyle() { return dashboardStatusItemIconStyle_; }
    Value<DashboardStatusItemBehavior>& dashboardStatusItemBehavior() { return dashboardStatusItemBehavior_; }
    Value<bool>& isIncreasedFontSizeEnabled() { return isIncreasedFontSizeEnabled_; }
    Value<bool>& isMiniPlatterEnabled() { return isMiniPlatterEnabled_; }
    Value<bool>& isProxCardAutoCloseEnabled() { return isProxCardAutoCloseEnabled_; }
    Value<bool>& isCameraHousingActionHUDEnabled() { return isCameraHousingActionHUDEnabled_; }
    Value<std::optional<ProxCardAppearance>>& preferredProxCardAppearance() { return preferredProxCardAppearance_; }
    Value<bool>& isLiquidGlassEnabled() { return isLiquidGlassEnabled_; }
    Value<std::optional<WexFoundation::DeviceDescription>>& favoriteDevice() { return favoriteDevice_; }

    // The preferences mirrored; none once they are gone.
    std::shared_ptr<SyncedPreferences> prefs() const { return prefs_.lock(); }

private:
    explicit ObservableSyncedPreferences(const SyncedPreferences& prefs);
    void bindAll(SyncedPreferences& prefs);
    void observeFavorite(SyncedPreferences& prefs);
    void updateFavorite();
    const platform::log::Logger& logger();

    std::weak_ptr<SyncedPreferences> prefs_;
    Value<PlatterPosition> platterPosition_;
    Value<DashboardStatusItemIconStyle> dashboardStatusItemIconStyle_;
    Value<DashboardStatusItemBehavior> dashboardStatusItemBehavior_;
    Value<bool> isIncreasedFontSizeEnabled_;
    Value<bool> isMiniPlatterEnabled_;
    Value<bool> isProxCardAutoCloseEnabled_;
    Value<bool> isCameraHousingActionHUDEnabled_;
    Value<std::optional<ProxCardAppearance>> preferredProxCardAppearance_;
    Value<bool> isLiquidGlassEnabled_;
    Value<std::optional<WexFoundation::DeviceDescription>> favoriteDevice_;

    WexBase::UnfairLock lock_;
    // Made at the first favourite change.
    std::optional<platform::log::Logger> logger_ WEX_GUARDED_BY(lock_);
    std::vector<WexBase::Cancellable> cancellables_;
};

} // namespace WexCore
