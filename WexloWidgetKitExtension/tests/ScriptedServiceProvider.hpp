/*
 * Answers the widget code's service calls from plain public fields, so a test chooses each result
 * by assignment and needs no running helper. The recorded calls share one pattern: they push a
 * line with their name and arguments, throw if failure is set, and only then return the scripted
 * answer. The remaining calls return fixed or derived values, record nothing and do not look at
 * failure. Tests keep an InstalledScriptedProvider alive while the code under test runs, change
 * its provider between steps and read requests afterwards.
 */
#pragma once

// A service provider for the tests of its consumers: a device tree the test
// sets, icons as a fixed PNG per selector, identifiers as the test maps them,
// and every request recorded; installed as the shared provider for its life.

#include "WexloWidgetKitExtension/Service/AppIntentsServiceConsumer.hpp"
#include "WexUI/WexUILog.hpp"

#include "testing/Inbox.hpp"

#include <fmt/format.h>

#include <map>
#include <stdexcept>

namespace WidgetTesting {

class ScriptedServiceProvider : public WexloWidgetKitExtension::AppIntentsServiceProvider {
public:
    const WexFoundation::DiskLog& logger() const override { return WexUI::WexUILog::modernWidget(); }
    bool isHelperAppEnabled() const override { return helperEnabled; }
    // Follows helperEnabled alone. A request can fail while the helper counts as enabled, and then
    // this message is empty and the request's own error is the one to show.
    std::optional<std::string> helperErrorMessage() const override {
        return helperEnabled ? std::nullopt : std::optional<std::string>("Wexlo is disabled");
    }
    // A device without an entry in the map is known by its own id only. A mapped device gets
    // exactly the mapped set, which holds its id only if the test put it there.
    std::set<std::string> deviceIdentifiers(const WexFoundation::Device& device) const override {
        const auto found = identifiers.find(device.id);
        return found == identifiers.end() ? std::set<std::string>{device.id} : found->second;
    }
    void performWidgetAction(const WexUI::WUIWidgetDeepLink& link) override {
        // Recorded before the throw, so a failed attempt is still counted. Tests that wait for a
        // request to arrive depend on this order when they script a failure.
        requests.push("performWidgetAction " + link.description());
        if (failure) throw std::runtime_error(*failure);
    }
    // Hands the given device back unchanged, or a default one if there is none.
    WexFoundation::Device setListeningMode(WexFoundation::ListeningMode, const std::optional<WexFoundation::Device>& device) override {
        return device.value_or(WexFoundation::Device{});
    }
    WexUI::DeviceTree fetchDeviceTree() override {
        requests.push("fetchDeviceTree");
        if (failure) throw std::runtime_error(*failure);
        return tree;
    }
    WexUI::DeviceListClient::FilteredDevices fetchFilteredDevices() override { return std::vector<WexUI::DeviceListViewModel>{}; }
    std::optional<WexBase::Data> iconAssetData(const WexUI::DeviceIconContainer& container) override {
        if (!iconsRender) return std::nullopt;
        // Four bytes of the PNG signature and then the selector's kind. That is enough to tell
        // icons of different kinds apart by comparison, but it is not an image that can be
        // decoded.
        return WexBase::Data{0x89, 'P', 'N', 'G', static_cast<std::uint8_t>(container.iconAssetSelector().kind)};
    }
    std::optional<WexNowPlaying::NowPlayingInfo> nowPlayingFetchCurrentInfo() override { return std::nullopt; }
    std::optional<WexUI::NowPlayingWidgetEntry> nowPlayingFetchWidgetEntry(
        const WexUI::NowPlayingWidgetEntryConfiguration& configuration) override {
        // The family goes in as its stored value, so an expected line reads
        // "nowPlayingFetchWidgetEntry 0 true".
        requests.push(fmt::format("nowPlayingFetchWidgetEntry {} {}", configuration.family, configuration.includesArtwork));
        // Checked before the answer, so a widgetEntry that is set together with a failure is not
        // returned.
        if (failure) throw std::runtime_error(*failure);
        return widgetEntry;
    }
    std::optional<WexNowPlaying::NowPlayingLauncherState> nowPlayingFetchWidgetLauncherState(
        bool requestMusicAuthorization, const WexUI::NowPlayingWidgetEntryConfiguration& configuration) override {
        // The three values are the authorization flag, the family and the artwork flag, in that
        // order, as in "false 0 true".
        requests.push(fmt::format("nowPlayingFetchWidgetLauncherState {} {} {}", requestMusicAuthorization, configuration.family,
                                  configuration.includesArtwork));
        if (failure) throw std::runtime_error(*failure);
        return launcherState;
    }
    std::optional<WexUI::ZorPodsWidgetEntryV2> fetchZorPodsWidgetEntry() override { return std::nullopt; }
    void nowPlayingSendCommand(const WexNowPlaying::NowPlayingCommand& command) override {
        requests.push("nowPlayingSendCommand " + command.description());
        if (failure) throw std::runtime_error(*failure);
    }
    WexFoundation::Device zorPodsWidgetFallbackDevice() const override { return fallbackDevice; }
    std::shared_ptr<WexCore::ModernDeviceBundle> installedDeviceBundle(const std::string&, std::int64_t) const override {
        return nullptr;
    }
    void nowPlayingPlayContentItem(const WexNowPlaying::NowPlayingContentItem& item) override {
        requests.push("nowPlayingPlayContentItem " + item.id);
        if (failure) throw std::runtime_error(*failure);
    }
    void nowPlayingLaunchApp(const WexNowPlaying::NowPlayingAppRecord& app) override {
        // The id and the URL are both recorded, so a test can check which app was launched and
        // with which address.
        requests.push("nowPlayingLaunchApp " + app.id + " " + app.url.string());
        if (failure) throw std::runtime_error(*failure);
    }

    WexUI::DeviceTree tree;
    WexFoundation::Device fallbackDevice;
    // Left empty, this and launcherState stand for a helper that answers but has nothing to show,
    // which is different from a failure.
    std::optional<WexUI::NowPlayingWidgetEntry> widgetEntry;
    std::optional<WexNowPlaying::NowPlayingLauncherState> launcherState;
    bool helperEnabled = true;
    std::map<std::string, std::set<std::string>> identifiers;
    bool iconsRender = true;
    // Set: every request fails with it.
    std::optional<std::string> failure;
    // Nothing here empties the list, so a test that makes several calls has to count from the
    // start or look at the last value.
    WexTesting::Inbox<std::string> requests;
};

// The scripted provider, installed as the shared one while it lives.
struct InstalledScriptedProvider {
    std::shared_ptr<ScriptedServiceProvider> provider = std::make_shared<ScriptedServiceProvider>();
    // Declared after provider because its initialiser installs that object. It is also destroyed
    // first, so the installation ends before this struct gives up its own reference.
    WexBase::SharedInstance<WexloWidgetKitExtension::AppIntentsServiceProvider>::ScopedOverride scope =
        WexloWidgetKitExtension::AppIntentsServiceConsumer::installedProvider().install(provider);
};

} // namespace WidgetTesting
