#pragma once

// The extension's service provider: the helper's clients (each made and
// started on first use, exactly once however many first calls overlap), the
// preferences it reads, the device registry it looks identifiers up in and
// the cache of rendered device icons.
//
// GUARANTEES
// - Helper requests go through WexUI's clients, which bring a deadline per
//   request, reconnection after the helper restarts and the XPC layer's peer
//   check (an impostor on the helper's name is refused). Their errors reach
//   the caller unchanged; only performWidgetAction() logs them.
// - Requests are sent whether or not the helper is switched on in the
//   preferences: widgets show helperErrorMessage() when one fails.
// - iconAssetData() holds one lock for the look-up, the rendering and the
//   storing, so a selector is rendered once; a failed encoding is not cached
//   and is tried again on the next call.
//
//   auto provider = std::make_shared<DefaultAppIntentsServiceProvider>(options);
//   auto installed = AppIntentsServiceConsumer::installedProvider().install(provider);

#include "WexloWidgetKitExtension/Service/AppIntentsServiceProvider.hpp"
#include "WexloWidgetKitExtension/Stores/ZorPodsWidgetDeviceInbox.hpp"
#include "WexUI/DeviceActions/DeviceActionsClient.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/UnfairLock.hpp"

#include <QImage>

namespace WexCore {
class DeviceAssetManager;
}

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace WexloWidgetKitExtension {

class DefaultAppIntentsServiceProvider : public AppIntentsServiceProvider {
public:
    using PNGEncoder = std::function<std::optional<WexBase::Data>(const QImage&)>;

    struct Options {
        // The preferences' isHelperAppEnabled.
        std::function<bool()> isHelperAppEnabled;
        // The preferences' device registry.
        std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> deviceDescriptions;
        std::shared_ptr<ZorPodsWidgetDeviceInbox> inbox;
        // Where the actions client runs its completions and timers.
        platform::dispatch::DispatchQueue clientQueue{"WexloWidgetKitExtension.actions"};
        WexUI::DeviceActionsClient::Options actions{};
        WexCore::DeviceFeedsClient::Options feeds{};
        // Default: platform::ui::Image's PNG encoding.
        PNGEncoder encodePNG{};
        // The headset widget's fallback headset needs the knowledge; the
        // artwork manager is optional (no artwork without one).
        std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge{};
        std::shared_ptr<WexCore::DeviceAssetManager> assets{};
    };

    explicit DefaultAppIntentsServiceProvider(Options options);
    ~DefaultAppIntentsServiceProvider() override;

    const WexFoundation::DiskLog& logger() const override;
    bool isHelperAppEnabled() const override;
    std::optional<std::string> helperErrorMessage() const override;
    std::set<std::string> deviceIdentifiers(const WexFoundation::Device& device) const override;
    void performWidgetAction(const WexUI::WUIWidgetDeepLink& link) override;
    WexFoundation::Device setListeningMode(WexFoundation::ListeningMode mode,
                                           const std::optional<WexFoundation::Device>& device) override;
    WexUI::DeviceTree fetchDeviceTree() override;
    WexUI::DeviceListClient::FilteredDevices fetchFilteredDevices() override;
    std::optional<WexBase::Data> iconAssetData(const WexUI::DeviceIconContainer& container) override;
    std::optional<WexNowPlaying::NowPlayingInfo> nowPlayingFetchCurrentInfo() override;
    std::optional<WexUI::NowPlayingWidgetEntry> nowPlayingFetchWidgetEntry(
        const WexUI::NowPlayingWidgetEntryConfiguration& configuration) override;
    std::optional<WexNowPlaying::NowPlayingLauncherState> nowPlayingFetchWidgetLauncherState(
        bool requestMusicAuthorization, const WexUI::NowPlayingWidgetEntryConfiguration& configuration) override;
    std::optional<WexUI::ZorPodsWidgetEntryV2> fetchZorPodsWidgetEntry() override;
    void nowPlayingSendCommand(const WexNowPlaying::NowPlayingCommand& command) override;
    void nowPlayingPlayContentItem(const WexNowPlaying::NowPlayingContentItem& item) override;
    void nowPlayingLaunchApp(const WexNowPlaying::NowPlayingAppRecord& app) override;
    // Throws std::logic_error when no knowledge was given.
    WexFoundation::Device zorPodsWidgetFallbackDevice() const override;
    std::shared_ptr<WexCore::ModernDeviceBundle> installedDeviceBundle(const std::string& model,
                                                                      std::int64_t colorCode) const override;

    // How many clients of each kind were made (tests).
    struct ClientCounts {
        int batteriesList = 0;
        int liveList = 0;
        int actions = 0;
    };
    ClientCounts clientCountsForTesting() const;

    // The icon fitted into 16 x 16 keeping its aspect ratio (up or down).
    static QImage fittedIcon(const QImage& image);

private:
    WexUI::DeviceListClient& batteriesListClient();
    WexUI::DeviceListClient& liveListClient();
    WexUI::DeviceActionsClient& actionsClient();

    Options options_;
    std::once_flag batteriesOnce_;
    std::once_flag liveOnce_;
    std::once_flag actionsOnce_;
    std::unique_ptr<WexUI::DeviceListClient> batteriesListClient_;
    std::unique_ptr<WexUI::DeviceListClient> liveListClient_;
    std::shared_ptr<WexUI::DeviceActionsClient> actionsClient_;
    std::atomic<int> batteriesMade_{0};
    std::atomic<int> liveMade_{0};
    std::atomic<int> actionsMade_{0};

    WexBase::UnfairLock iconLock_;
    std::unordered_map<WexUI::DeviceAssetSelector, WexBase::Data> iconAssetDataCache_ WEX_GUARDED_BY(iconLock_);
};

} // namespace WexloWidgetKitExtension
