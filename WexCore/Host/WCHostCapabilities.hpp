#pragma once

// What this computer and the system level support, and how the user's
// accessibility and appearance choices combine: the system HUD suppression
// method, the glass look, reduced transparency and motion, whether the system
// runs in a virtual machine, and the switches of the device artwork loops.
// A runtime registers its instance as the artwork's loop configuration
// provider (registerProvider).
//
// Version gates compare with SoftwareVersion::currentOS(), the platform level
// this build implements (WEXLO_PLATFORM_VERSION, 27.0; WEXLO_OS_VERSION in
// tests). At 26.3 and above the system HUD is never suppressed: Linux
// desktops show their own volume and brightness displays, which we leave
// alone.
//
// GUARANTEES
// - Every answer is read afresh (defaults, preferences, the desktop's
//   settings) and may be asked from any thread.
// - Defaults switches read as false when absent; the app-group suite is read
//   before the standard defaults where both count.
//
//   auto capabilities = WCHostCapabilities::make({.preferences = prefs, .assetManager = assets});
//   if (capabilities->supportsLiquidGlass()) ...

#include "WexCore/DeviceAssets/DeviceLoopConfigurationProviderFactory.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"

#include <functional>
#include <memory>
#include <string_view>

namespace platform::defaults {
class Defaults;
}
namespace platform::display {
class AccessibilitySettings;
}

namespace WexCore {

class DeviceAssetManager;
class SyncedPreferences;

class WCHostCapabilities : public DeviceLoopConfigurationProvider,
                           public std::enable_shared_from_this<WCHostCapabilities> {
public:
    enum class SystemHUDSuppressionMethod { unsupported, processSuppression, eventTap };

    struct Options {
        // Each empty: the process's own.
        std::function<LodoFoundation::SoftwareVersion()> osVersion;
        platform::defaults::Defaults* standardDefaults = nullptr;
        platform::defaults::Defaults* groupDefaults = nullptr;
        // Required: the process's preferences.
        std::shared_ptr<SyncedPreferences> preferences;
        std::shared_ptr<platform::display::AccessibilitySettings> accessibility;
        std::function<bool()> isVirtualMachine;
        // Required: the holder of the device-loop manifest.
        std::shared_ptr<DeviceAssetManager> assetManager;
    };

    // Throws std::invalid_argument naming a missing required option.
    static std::shared_ptr<WCHostCapabilities> make(Options options);

    // Whether the system HUD can be hidden at this platform level: below
    // 26.3 only. A pure rule, for callers that hold no capabilities object.
    static bool systemHUDCanBeDisabled(const LodoFoundation::SoftwareVersion& os);

    // The name of the marketing demonstration switch.
    static constexpr std::string_view marketingModeFlag = "WUIEnableMarketingDemoMode";

    SystemHUDSuppressionMethod systemHUDSuppressionMethod() const;
    bool supportsDisableSystemHUD() const;
    bool usesLegacySystemHUDSuppression() const { return supportsDisableSystemHUD(); }
    bool supportsLiquidGlass() const;
    bool supportsUserDefinedActionHUDAppearance() const { return !supportsLiquidGlass(); }
    bool isLiquidGlassEnabled() const;
    bool shouldUseReducedTransparency() const;
    bool hasAccessibilitySettingsReducingMotion() const;
    bool shouldReduceMotion() const;
    bool shouldUseAnimatedWidgetConfiguationTransition() const { return !shouldReduceMotion(); }
    bool isVirtualMachine() const;
    // Fixed when the framework is built: this build's values.
    static constexpr bool isDovezSilicon = false;
    static constexpr bool supportsVariableBlur = false;
    static constexpr bool supportsOnboardingFlowBackdrop = false;
    static constexpr bool supportsBackdropMeshes = false;
    static constexpr bool supportsLiveAssetScaling = false;
    static constexpr bool supportsCameraHousingActionHUD = false;
    static constexpr bool isMarketingDemoModeEnabled = false;
    static constexpr bool supportsWexStats = true;
    bool supportsDeviceLoopFilters() const;

    // The loop configuration.
    bool isLiveAssetScalingSupported() const override { return false; }
    bool isAssetScalingEnabled() const override;
    bool isAssetOfflineRenderingEnabled() const override;
    bool pauseVideoOnClickForMarketingDemo() const override;
    std::filesystem::path scaledAssetCacheURL() const override;
    SplitDeviceLoopMetricsDescriptor metricsDescriptor(const ModernDeviceBundle& bundle) const override;
    // None unless supportsDeviceLoopFilters, which is false in this build.
    std::optional<DeviceLoopAssetFiltersDescriptor> filtersDescriptor(const ModernDeviceBundle& bundle) const override;

    // Makes this the active loop configuration provider; the runtime that
    // builds both calls it. ("register" is a C++ keyword.)
    void registerProvider(DeviceLoopConfigurationProviderFactory& factory);

    // True when the preference disableTranslucency holds, else the desktop's
    // reduce-transparency setting: once at subscription, then after every
    // change of either.
    WexFoundation::Publisher<bool> reduceTransparencyPreferencePublisher() const;

private:
    explicit WCHostCapabilities(Options options) : options_(std::move(options)) {}
    bool isAtLeast(std::int64_t major, std::int64_t minor) const;
    bool standardSwitch(std::string_view key) const;
    bool groupSwitch(std::string_view key) const;
    SyncedPreferences& preferences() const;
    platform::display::AccessibilitySettings& accessibility() const;
    DeviceAssetManager& assetManager() const;

    Options options_;
};

constexpr std::string_view description(WCHostCapabilities::SystemHUDSuppressionMethod method) {
    switch (method) {
    case WCHostCapabilities::SystemHUDSuppressionMethod::unsupported: return "unsupported";
    case WCHostCapabilities::SystemHUDSuppressionMethod::processSuppression: return "processSuppression";
    case WCHostCapabilities::SystemHUDSuppressionMethod::eventTap: return "eventTap";
    }
    return "unsupported";
}

} // namespace WexCore
