/*
 * Answers which visual effects, HUD handling and asset features apply on this computer. The
 * answers come from the system version, defaults switches, synced preferences and accessibility
 * settings, and the options can replace these sources. Most methods work out their answer at the
 * time of the call, so a caller that needs to follow changes must ask again. The
 * reduced-transparency publisher instead pushes a value whenever the preference or the desktop
 * setting signals.
 */
#include "WexCore/Host/WCHostCapabilities.hpp"

#include "WexCore/DeviceAssets/DeviceAssetManager.hpp"

#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Host/ProcessInfo.hpp"
#include "WexFoundation/RemoteAssets/AssetLocations.hpp"

#include "WexBase/UnfairLock.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/display/AccessibilitySettings.hpp"

#include <stdexcept>
#include <string>

namespace WexCore {

// Rejects missing preferences or a missing asset manager at creation, because the accessors
// dereference both without a check. Returning a shared_ptr also makes shared_from_this usable in
// registerProvider.
std::shared_ptr<WCHostCapabilities> WCHostCapabilities::make(Options options) {
    if (!options.preferences) throw std::invalid_argument("WCHostCapabilities needs the preferences");
    if (!options.assetManager) throw std::invalid_argument("WCHostCapabilities needs an asset manager");
    return std::shared_ptr<WCHostCapabilities>(new WCHostCapabilities(std::move(options)));
}

bool WCHostCapabilities::systemHUDCanBeDisabled(const LodoFoundation::SoftwareVersion& os) {
    // The cutoff is exclusive: 26.2.9 gives true, 26.3.0 gives false.
    return os < LodoFoundation::SoftwareVersion{26, 3, 0};
}

bool WCHostCapabilities::isAtLeast(std::int64_t major, std::int64_t minor) const {
    const auto version =
        options_.osVersion ? options_.osVersion() : LodoFoundation::SoftwareVersion::currentOS();
    // The patch number is compared as 0, so isAtLeast(26, 3) holds from 26.3.0 on, later patches
    // included.
    return version >= LodoFoundation::SoftwareVersion{major, minor, 0};
}

bool WCHostCapabilities::standardSwitch(std::string_view key) const {
    auto& defaults = options_.standardDefaults ? *options_.standardDefaults : platform::defaults::Defaults::standard();
    // An unset switch counts as off, so a feature with a "Disable" switch stays on by default.
    return defaults.boolForKey(key).value_or(false);
}

bool WCHostCapabilities::groupSwitch(std::string_view key) const {
    auto& defaults = options_.groupDefaults ? *options_.groupDefaults : WexFoundation::wexloGroupDefaults();
    return defaults.boolForKey(key).value_or(false);
}

SyncedPreferences& WCHostCapabilities::preferences() const { return *options_.preferences; }

platform::display::AccessibilitySettings& WCHostCapabilities::accessibility() const {
    return options_.accessibility ? *options_.accessibility : *platform::display::sharedAccessibilitySettings();
}

WCHostCapabilities::SystemHUDSuppressionMethod WCHostCapabilities::systemHUDSuppressionMethod() const {
    // Everything from 26.3 on is unsupported, 27.0 included. This is the same cutoff as in
    // systemHUDCanBeDisabled, so the two must change together.
    if (isAtLeast(27, 0) || isAtLeast(26, 3)) return SystemHUDSuppressionMethod::unsupported;
    return SystemHUDSuppressionMethod::processSuppression;
}

bool WCHostCapabilities::supportsDisableSystemHUD() const {
    return systemHUDCanBeDisabled(options_.osVersion ? options_.osVersion() : LodoFoundation::SoftwareVersion::currentOS());
}

bool WCHostCapabilities::supportsLiquidGlass() const { return isAtLeast(26, 0); }

bool WCHostCapabilities::isLiquidGlassEnabled() const {
    // The preference counts only where the system supports the effect; on 25.x the answer is false
    // whatever the user chose.
    return supportsLiquidGlass() && preferences().isLiquidGlassEnabled().wrappedValue();
}

bool WCHostCapabilities::shouldUseReducedTransparency() const {
    // Either side is enough: the user's preference can add reduced transparency but can't override
    // the desktop's request for it.
    return preferences().disableTranslucency().wrappedValue() || accessibility().reduceTransparency();
}

bool WCHostCapabilities::hasAccessibilitySettingsReducingMotion() const {
    // A running screen reader counts as a request for less motion, even with the reduce-motion
    // setting off.
    return accessibility().isScreenReaderRunning() || accessibility().reduceMotion();
}

bool WCHostCapabilities::shouldReduceMotion() const {
    return preferences().reduceMotion().wrappedValue() || hasAccessibilitySettingsReducingMotion();
}

bool WCHostCapabilities::isVirtualMachine() const {
    return options_.isVirtualMachine ? options_.isVirtualMachine() : WexFoundation::ProcessInfo::isVirtualMachine();
}

bool WCHostCapabilities::supportsDeviceLoopFilters() const {
    // The switch is read, standard defaults first, but filters stay
    // unsupported whatever it holds.
    [[maybe_unused]] const bool disabled =
        standardSwitch("WMDisableDeviceLoopFilters") || groupSwitch("WMDisableDeviceLoopFilters");
    return false;
}

bool WCHostCapabilities::isAssetScalingEnabled() const {
    // The switch turns scaling off from either store, so both must be unset or false for scaling
    // to stay on.
    if (groupSwitch("WUIDisableProxCardAssetScaling")) return false;
    return !standardSwitch("WUIDisableProxCardAssetScaling");
}

bool WCHostCapabilities::isAssetOfflineRenderingEnabled() const {
    // Reads the standard defaults only; unlike the scaling switch, a value in the group defaults
    // has no effect here.
    return !standardSwitch("WUIDisableProxCardAssetScalingOfflineRender");
}

bool WCHostCapabilities::pauseVideoOnClickForMarketingDemo() const {
    return groupSwitch("WUIMarketingModePauseProxCardVideoOnClick");
}

std::filesystem::path WCHostCapabilities::scaledAssetCacheURL() const {
    return WexFoundation::AssetLocations::scaledAssetCacheURL();
}

DeviceAssetManager& WCHostCapabilities::assetManager() const { return *options_.assetManager; }

SplitDeviceLoopMetricsDescriptor WCHostCapabilities::metricsDescriptor(const ModernDeviceBundle& bundle) const {
    return assetManager().loopMetricsDescriptor(bundle);
}

std::optional<DeviceLoopAssetFiltersDescriptor>
WCHostCapabilities::filtersDescriptor(const ModernDeviceBundle& bundle) const {
    // supportsDeviceLoopFilters answers false, so this returns none before the asset manager is
    // asked.
    if (!supportsDeviceLoopFilters()) return std::nullopt;
    return assetManager().loopFiltersDescriptor(bundle);
}

void WCHostCapabilities::registerProvider(DeviceLoopConfigurationProviderFactory& factory) {
    // Needs an owning shared_ptr, which make provides; without one shared_from_this throws.
    factory.activate(shared_from_this());
}

WexFoundation::Publisher<bool> WCHostCapabilities::reduceTransparencyPreferencePublisher() const {
    // Picked when the publisher is made and captured by the closure together with the preference,
    // instead of this, so a subscription doesn't depend on the capabilities object staying alive.
    auto accessibility =
        options_.accessibility ? options_.accessibility : platform::display::sharedAccessibilitySettings();
    auto preference = preferences().disableTranslucency().projectedValue();
    return WexFoundation::Publisher<bool>::deferred(
        [accessibility, preference](std::function<void(const bool&)> receive) {
            // Holds the last preference value for one subscription, under a lock because the two
            // sides may signal from different threads. It counts as false until the preference
            // delivers its first value.
            struct Latest {
                WexBase::UnfairLock lock;
                bool preference WEX_GUARDED_BY(lock) = false;
            };
            auto latest = std::make_shared<Latest>();
            // Copies the preference under the lock and calls receive after releasing it, so a
            // receiver that causes another signal doesn't block on the lock. The desktop setting
            // is read afresh each time. With the preference on and the desktop off it sends true;
            // turning the preference off then sends false. Equal values aren't filtered out, so
            // receivers can see repeats.
            const auto send = [latest, accessibility, receive] {
                bool preferred = false;
                {
                    WexBase::UnfairLockGuard guard(latest->lock);
                    preferred = latest->preference;
                }
                receive(preferred || accessibility->reduceTransparency());
            };
            // The desktop's side starts with one change at subscription, the
            // preference's with false.
            send();
            // Collects both registrations so that a single cancel can end them together.
            auto tokens = std::make_shared<std::vector<WexBase::Cancellable>>();
            accessibility->observe(send).store(*tokens);
            // The publisher's observable lives only as long as someone holds it.
            auto values = std::make_shared<decltype(preference->publisher())>(preference->publisher());
            values
                ->sink([latest, send](const bool& value) {
                    {
                        WexBase::UnfairLockGuard guard(latest->lock);
                        // Stored before send runs, since send reads the value back from here.
                        latest->preference = value;
                    }
                    send();
                })
                .store(*tokens);
            // The returned token owns both registrations and the preference's publisher, so the
            // caller must keep it for as long as it wants values.
            return WexBase::Cancellable([tokens, values] { tokens->clear(); });
        });
}

} // namespace WexCore
