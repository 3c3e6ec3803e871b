// The host capabilities: version gates at the levels the gates name, the
// defaults switches in their reading order, the preferences combined with
// the desktop's accessibility settings, and the loop configuration factory.

#include "../SyncedPreferencesFixture.hpp"

#include "WexCore/DeviceAssets/AssetCacheMonitor.hpp"
#include "WexCore/DeviceAssets/DeviceAssetManager.hpp"
#include "WexCore/Host/WCHostCapabilities.hpp"
#include "platform/display/TestSupport/MemoryAccessibilitySettings.hpp"

#include <gtest/gtest.h>

using namespace PreferencesTesting;

namespace {

using LodoFoundation::SoftwareVersion;
using WexCore::WCHostCapabilities;
using Method = WCHostCapabilities::SystemHUDSuppressionMethod;

class HostCapabilitiesTest : public SyncedPreferencesTest {
protected:
    std::shared_ptr<WCHostCapabilities> capabilities(const char* version) {
        if (!prefs) prefs = makePreferences();
        return WCHostCapabilities::make({.osVersion = [version] { return SoftwareVersion::literal(version); },
                                         .standardDefaults = standard.get(),
                                         .groupDefaults = group.get(),
                                         .preferences = prefs,
                                         .accessibility = accessibility,
                                         .isVirtualMachine = [] { return true; },
                                         .assetManager = assets()});
    }

    std::shared_ptr<WexCore::DeviceAssetManager> assets() {
        return WexCore::DeviceAssetManager::make(
            std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>(),
            {.assetCacheURL = root() / "Assets",
             .monitor = WexCore::AssetCacheMonitor::make({.roles = WexFoundation::ProcessRoles{}})});
    }

    std::shared_ptr<platform::display::MemoryAccessibilitySettings> accessibility =
        std::make_shared<platform::display::MemoryAccessibilitySettings>();
};

TEST_F(HostCapabilitiesTest, VersionGatesAtEachLevelTheyName) {
    struct Case {
        const char* version;
        Method method;
        bool glass;
    };
    for (const auto& c : {Case{"15.6", Method::processSuppression, false}, Case{"26.0", Method::processSuppression, true},
                          Case{"26.2", Method::processSuppression, true}, Case{"26.3", Method::unsupported, true},
                          Case{"26.4", Method::unsupported, true}, Case{"27.0", Method::unsupported, true}}) {
        const auto host = capabilities(c.version);
        EXPECT_EQ(host->systemHUDSuppressionMethod(), c.method) << c.version;
        const bool hudSuppression = c.method == Method::processSuppression;
        EXPECT_EQ(host->supportsDisableSystemHUD(), hudSuppression) << c.version;
        EXPECT_EQ(host->usesLegacySystemHUDSuppression(), hudSuppression) << c.version;
        EXPECT_EQ(host->supportsLiquidGlass(), c.glass) << c.version;
        EXPECT_EQ(host->supportsUserDefinedActionHUDAppearance(), !c.glass) << c.version;
        prefs->isLiquidGlassEnabled().setWrappedValue(true);
        EXPECT_EQ(host->isLiquidGlassEnabled(), c.glass) << c.version;
    }
    EXPECT_EQ(WexCore::description(Method::processSuppression), "processSuppression");
}

TEST_F(HostCapabilitiesTest, AssetScalingSwitchesReadTheGroupSuiteFirst) {
    struct Case {
        std::optional<bool> group;
        std::optional<bool> standard;
        bool enabled;
    };
    const auto host = capabilities("27.0");
    for (const auto& c : {Case{std::nullopt, std::nullopt, true}, Case{true, std::nullopt, false},
                          Case{std::nullopt, true, false}, Case{false, true, false}, Case{false, false, true}}) {
        for (const auto& [defaults, value] : {std::pair{group.get(), c.group}, std::pair{standard.get(), c.standard}}) {
            if (value) {
                defaults->setValue(*value, "WUIDisableProxCardAssetScaling");
            } else {
                defaults->removeValue("WUIDisableProxCardAssetScaling");
            }
        }
        EXPECT_EQ(host->isAssetScalingEnabled(), c.enabled);
    }
    EXPECT_TRUE(host->isAssetOfflineRenderingEnabled());
    standard->setValue(true, "WUIDisableProxCardAssetScalingOfflineRender");
    EXPECT_FALSE(host->isAssetOfflineRenderingEnabled());
    EXPECT_FALSE(host->pauseVideoOnClickForMarketingDemo());
    group->setValue(true, "WUIMarketingModePauseProxCardVideoOnClick");
    EXPECT_TRUE(host->pauseVideoOnClickForMarketingDemo());
    standard->setValue(true, "WMDisableDeviceLoopFilters");
    EXPECT_FALSE(host->supportsDeviceLoopFilters());
    EXPECT_TRUE(host->isVirtualMachine());
}

TEST_F(HostCapabilitiesTest, PreferencesOverrideTheDesktopsAccessibilitySettings) {
    const auto host = capabilities("27.0");
    EXPECT_FALSE(host->shouldUseReducedTransparency());
    EXPECT_FALSE(host->shouldReduceMotion());
    EXPECT_TRUE(host->shouldUseAnimatedWidgetConfiguationTransition());

    accessibility->set({.reduceTransparency = true, .screenReader = true});
    EXPECT_TRUE(host->shouldUseReducedTransparency());
    EXPECT_TRUE(host->hasAccessibilitySettingsReducingMotion()); // a screen reader runs
    EXPECT_TRUE(host->shouldReduceMotion());

    accessibility->set({});
    prefs->reduceMotion().setWrappedValue(true);
    EXPECT_FALSE(host->hasAccessibilitySettingsReducingMotion());
    EXPECT_TRUE(host->shouldReduceMotion());
    EXPECT_FALSE(host->shouldUseAnimatedWidgetConfiguationTransition());
}

TEST_F(HostCapabilitiesTest, ReduceTransparencyPublisherCombinesThePreferenceAndTheDesktop) {
    const auto host = capabilities("27.0");
    std::vector<bool> sent;
    auto token = host->reduceTransparencyPreferencePublisher().sink([&](const bool& value) { sent.push_back(value); });
    accessibility->set({.reduceTransparency = true});
    accessibility->set({});
    EXPECT_EQ(sent.back(), false);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[sent.size() - 2], true);

    prefs->disableTranslucency().setWrappedValue(true);
    drainMain();
    EXPECT_EQ(sent.back(), true);
    sent.clear();
    accessibility->set({.reduceTransparency = true});
    accessibility->set({});
    EXPECT_EQ(sent, (std::vector<bool>{true, true}));
}

TEST_F(HostCapabilitiesTest, MissingCollaboratorsAreNamed) {
    prefs = makePreferences();
    EXPECT_THROW((void)WCHostCapabilities::make({.assetManager = assets()}), std::invalid_argument);
    EXPECT_THROW((void)WCHostCapabilities::make({.preferences = prefs}), std::invalid_argument);
    EXPECT_TRUE(WCHostCapabilities::systemHUDCanBeDisabled(SoftwareVersion::literal("26.2")));
    EXPECT_FALSE(WCHostCapabilities::systemHUDCanBeDisabled(SoftwareVersion::literal("26.3")));
}

TEST_F(HostCapabilitiesTest, RegisteredCapabilitiesAreTheActiveLoopConfiguration) {
    const auto host = capabilities("27.0");
    WexCore::DeviceLoopConfigurationProviderFactory factory;
    host->registerProvider(factory);
    EXPECT_EQ(factory.activeProvider().get(), host.get());
    EXPECT_DEATH(WexCore::DeviceLoopConfigurationProviderFactory().activeProvider(),
                 "Attempting to get the active device loop configuration provider without registering one first");
}

} // namespace
