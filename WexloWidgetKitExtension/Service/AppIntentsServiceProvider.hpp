#pragma once

// The one way widgets, intents, entities and queries of the extension reach
// the helper, the preferences and the device icons. The requests block (run
// them off the main queue) and throw what the helper's client reports,
// unchanged; fetchFilteredDevices() and the synchronous members never throw.

#include "WexUI/DeviceActions/WUIWidgetDeepLink.hpp"
#include "WexUI/DeviceActions/ZorPodsWidgetEntryV2.hpp"
#include "WexUI/DeviceList/DeviceIconContainer.hpp"
#include "WexUI/DeviceList/DeviceListClient.hpp"
#include "WexUI/DeviceList/DeviceTree.hpp"
#include "WexUI/NowPlaying/NowPlayingWidgetEntry.hpp"
#include "WexUI/NowPlaying/NowPlayingWidgetEntryConfiguration.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Device/ListeningMode.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "now-playing/launcher/NowPlayingAppRecord.hpp"
#include "now-playing/launcher/NowPlayingContentItem.hpp"
#include "now-playing/launcher/NowPlayingLauncherState.hpp"
#include "now-playing/model/NowPlayingCommand.hpp"
#include "now-playing/model/NowPlayingInfo.hpp"

#include "WexBase/Data.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace WexCore {
class ModernDeviceBundle;
}

namespace WexloWidgetKitExtension {

class AppIntentsServiceProvider {
public:
    virtual ~AppIntentsServiceProvider() = default;

    virtual const WexFoundation::DiskLog& logger() const = 0;
    virtual bool isHelperAppEnabled() const = 0;
    // None while the helper is enabled; else "Wexlo is disabled".
    virtual std::optional<std::string> helperErrorMessage() const = 0;
    // The identifiers of the device's stored description, else its id alone.
    virtual std::set<std::string> deviceIdentifiers(const WexFoundation::Device& device) const = 0;
    virtual void performWidgetAction(const WexUI::WUIWidgetDeepLink& link) = 0;
    // The device as the helper reports it after the change; also put in the inbox.
    virtual WexFoundation::Device setListeningMode(WexFoundation::ListeningMode mode,
                                                   const std::optional<WexFoundation::Device>& device) = 0;
    virtual WexUI::DeviceTree fetchDeviceTree() = 0;
    virtual WexUI::DeviceListClient::FilteredDevices fetchFilteredDevices() = 0;
    // The icon's PNG, fitted into 16 x 16; none when it cannot be encoded.
    virtual std::optional<WexBase::Data> iconAssetData(const WexUI::DeviceIconContainer& container) = 0;
    virtual std::optional<WexNowPlaying::NowPlayingInfo> nowPlayingFetchCurrentInfo() = 0;
    virtual std::optional<WexUI::NowPlayingWidgetEntry> nowPlayingFetchWidgetEntry(
        const WexUI::NowPlayingWidgetEntryConfiguration& configuration) = 0;
    virtual std::optional<WexNowPlaying::NowPlayingLauncherState> nowPlayingFetchWidgetLauncherState(
        bool requestMusicAuthorization, const WexUI::NowPlayingWidgetEntryConfiguration& configuration) = 0;
    virtual std::optional<WexUI::ZorPodsWidgetEntryV2> fetchZorPodsWidgetEntry() = 0;
    virtual void nowPlayingSendCommand(const WexNowPlaying::NowPlayingCommand& command) = 0;
    virtual void nowPlayingPlayContentItem(const WexNowPlaying::NowPlayingContentItem& item) = 0;
    virtual void nowPlayingLaunchApp(const WexNowPlaying::NowPlayingAppRecord& app) = 0;

    // The headset widget's fallback: WexUI::ZorPodsWidgetFallbackDeviceResolver
    // over the preferences' registry.
    virtual WexFoundation::Device zorPodsWidgetFallbackDevice() const = 0;
    // The installed artwork bundle of the model in the colour, none without
    // one; never starts a download.
    virtual std::shared_ptr<WexCore::ModernDeviceBundle> installedDeviceBundle(const std::string& model,
                                                                              std::int64_t colorCode) const = 0;
};

} // namespace WexloWidgetKitExtension
