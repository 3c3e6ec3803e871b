/*
 * Answers the widgets' and intents' requests through three clients, each made on first use behind
 * its own once flag: one for the batteries device tree, one for the live device list, and one for
 * actions, Now Playing and the headset entry. The first call that needs a client therefore also
 * pays for building and starting it. Settings, feeds, stores and the encoder come in through the
 * options, which live as long as the provider. Rendered icons are kept in a cache under a lock of
 * its own, apart from the clients. Most requests pass the client's result or exception straight
 * on.
 */
#include "WexloWidgetKitExtension/Service/DefaultAppIntentsServiceProvider.hpp"

#include "WexloWidgetKitExtension/Service/AppIntentsServiceConsumer.hpp"
#include "WexUI/WexUILog.hpp"
#include "WexUI/Widgets/ZorPodsWidgetFallbackDeviceResolver.hpp"
#include "WexCore/DeviceAssets/DeviceAssetManager.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "platform/ui/BitmapConversion.hpp"
#include "platform/ui/Image.hpp"

#include <QSizeF>

namespace WexloWidgetKitExtension {

using WexUI::DeviceTreeFilter;
using WexUI::DeviceTreeFilterGroupBehavior;

namespace {

std::optional<WexBase::Data> encodeWithImage(const QImage& image) { return platform::ui::Image::fromBitmap(image)->pngData(); }

} // namespace

DefaultAppIntentsServiceProvider::DefaultAppIntentsServiceProvider(Options options) : options_(std::move(options)) {
    // Filled in here so that iconAssetData() can call the encoder without testing for it.
    if (!options_.encodePNG) options_.encodePNG = encodeWithImage;
    WexUI::WexUILog::modernWidget().log("DefaultAppIntentsServiceProvider initialized");
}

DefaultAppIntentsServiceProvider::~DefaultAppIntentsServiceProvider() {
    // Reads the pointer directly: going through actionsClient() would build and activate a client
    // only to invalidate it. It is null when no request ever needed one.
    if (actionsClient_) actionsClient_->invalidate();
}

const WexFoundation::DiskLog& DefaultAppIntentsServiceProvider::logger() const { return WexUI::WexUILog::modernWidget(); }

// Asks the option on every call and remembers nothing, so helperErrorMessage() follows a change at
// its next call.
bool DefaultAppIntentsServiceProvider::isHelperAppEnabled() const { return options_.isHelperAppEnabled(); }

std::optional<std::string> DefaultAppIntentsServiceProvider::helperErrorMessage() const {
    if (isHelperAppEnabled()) return std::nullopt;
    return WexFoundation::LocalizedStrings::WIDGET_ERROR_MESSAGE_HELPER_DISABLED();
}

std::set<std::string> DefaultAppIntentsServiceProvider::deviceIdentifiers(const WexFoundation::Device& device) const {
    if (const auto description = options_.deviceDescriptions->existingDeviceDescription(device)) {
        return options_.deviceDescriptions->allIdentifiers(*description);
    }
    return {device.id};
}

WexUI::DeviceListClient& DefaultAppIntentsServiceProvider::batteriesListClient() {
    // Callers arriving together wait here until one of them has built and started the client. If
    // that throws, the flag stays unset and the next call tries again; the counter rises only
    // after a successful start.
    std::call_once(batteriesOnce_, [this] {
        batteriesListClient_ = std::make_unique<WexUI::DeviceListClient>(
            WexUI::batteriesWidgetFilters(), DeviceTreeFilterGroupBehavior::union_, false, options_.feeds);
        batteriesListClient_->start();
        ++batteriesMade_;
    });
    return *batteriesListClient_;
}

WexUI::DeviceListClient& DefaultAppIntentsServiceProvider::liveListClient() {
    // Has its own flag and client because its filters are set here, apart from the batteries
    // widget's; using one list never starts the other.
    std::call_once(liveOnce_, [this] {
        liveListClient_ = std::make_unique<WexUI::DeviceListClient>(
            std::set{DeviceTreeFilter::headsets, DeviceTreeFilter::mobileDevices, DeviceTreeFilter::accessories},
            DeviceTreeFilterGroupBehavior::union_, false, options_.feeds);
        liveListClient_->start();
        ++liveMade_;
    });
    return *liveListClient_;
}

WexUI::DeviceActionsClient& DefaultAppIntentsServiceProvider::actionsClient() {
    std::call_once(actionsOnce_, [this] {
        // No override service: the helper's name over the bus.
        actionsClient_ = std::make_shared<WexUI::DeviceActionsClient>(nullptr, options_.clientQueue, options_.actions);
        // Activated inside the once block, so no caller can get the client before activate() has
        // returned.
        actionsClient_->activate();
        ++actionsMade_;
    });
    return *actionsClient_;
}

DefaultAppIntentsServiceProvider::ClientCounts DefaultAppIntentsServiceProvider::clientCountsForTesting() const {
    // Reads the counters without making a client, so an unused one reports 0. The three loads are
    // separate, not one snapshot.
    return {batteriesMade_.load(), liveMade_.load(), actionsMade_.load()};
}

void DefaultAppIntentsServiceProvider::performWidgetAction(const WexUI::WUIWidgetDeepLink& link) {
    logger().log([&] { return "performWidgetAction " + link.description(); });
    try {
        // The client is fetched inside the try, so a failure to build it is logged like a failed
        // request.
        actionsClient().performWidgetAction(link);
    } catch (const std::exception& error) {
        logger().log([&] { return std::string("performWidgetAction error: ") + error.what(); });
        throw;
    }
}

WexFoundation::Device DefaultAppIntentsServiceProvider::setListeningMode(WexFoundation::ListeningMode mode,
                                                                         const std::optional<WexFoundation::Device>& device) {
    // The client sends the device's address with it; none asks for the
    // headset the helper shows now.
    auto changed = actionsClient().setListeningMode(mode, device);
    // Reached only when the request succeeded: if it throws, the inbox keeps what it had. Storing
    // comes before the return, so the caller never holds a device the inbox has not been given.
    options_.inbox->store(changed);
    return changed;
}

WexUI::DeviceTree DefaultAppIntentsServiceProvider::fetchDeviceTree() { return batteriesListClient().fetchDeviceTree(); }

// Uses the live client, not the batteries one that fetchDeviceTree() reads, so the two can differ
// in the devices they cover.
WexUI::DeviceListClient::FilteredDevices DefaultAppIntentsServiceProvider::fetchFilteredDevices() {
    return liveListClient().fetchFilteredDevices();
}

QImage DefaultAppIntentsServiceProvider::fittedIcon(const QImage& image) {
    // A null image has no size to take a ratio from, so it goes back unchanged and on to the
    // encoder.
    if (image.isNull()) return image;
    QSizeF fitted(image.size());
    // Fits the longer side to 16 and keeps the ratio: 64 x 32 becomes 16 x 8. Smaller images grow
    // too, 8 x 8 to 16 x 16.
    fitted.scale(16, 16, Qt::KeepAspectRatio);
    // The ratio is already settled in the fitted size, so the image is scaled to exactly that
    // size, rounded to whole pixels: 100 x 30 gives 16 x 4.8, then 16 x 5.
    return image.scaled(fitted.toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<WexBase::Data> DefaultAppIntentsServiceProvider::iconAssetData(const WexUI::DeviceIconContainer& container) {
    // The whole look-up holds the lock: two callers of one selector render it
    // once, and a rendered icon is never rendered again, even when the
    // picture behind its selector changes.
    WexBase::UnfairLockGuard guard(iconLock_);
    const auto selector = container.iconAssetSelector();
    // The selector alone is the key, so containers with equal selectors share one PNG. A hit
    // returns before any scaling or encoding.
    if (const auto cached = iconAssetDataCache_.find(selector); cached != iconAssetDataCache_.end()) return cached->second;
    auto png = options_.encodePNG(fittedIcon(platform::ui::toImage(container.iconImage())));
    // A failed encoding is not kept: the next call tries again.
    if (png) iconAssetDataCache_[selector] = *png;
    return png;
}

std::optional<WexNowPlaying::NowPlayingInfo> DefaultAppIntentsServiceProvider::nowPlayingFetchCurrentInfo() {
    return actionsClient().nowPlayingFetchCurrentInfo();
}

std::optional<WexUI::NowPlayingWidgetEntry> DefaultAppIntentsServiceProvider::nowPlayingFetchWidgetEntry(
    const WexUI::NowPlayingWidgetEntryConfiguration& configuration) {
    return actionsClient().nowPlayingFetchWidgetEntry(configuration);
}

std::optional<WexNowPlaying::NowPlayingLauncherState> DefaultAppIntentsServiceProvider::nowPlayingFetchWidgetLauncherState(
    bool requestMusicAuthorization, const WexUI::NowPlayingWidgetEntryConfiguration& configuration) {
    return actionsClient().nowPlayingFetchWidgetLauncherState(requestMusicAuthorization, configuration);
}

std::optional<WexUI::ZorPodsWidgetEntryV2> DefaultAppIntentsServiceProvider::fetchZorPodsWidgetEntry() {
    return actionsClient().fetchZorPodsWidgetEntry();
}

void DefaultAppIntentsServiceProvider::nowPlayingSendCommand(const WexNowPlaying::NowPlayingCommand& command) {
    actionsClient().nowPlayingSendCommand(command);
}

void DefaultAppIntentsServiceProvider::nowPlayingPlayContentItem(const WexNowPlaying::NowPlayingContentItem& item) {
    actionsClient().nowPlayingPlayContentItem(item);
}

void DefaultAppIntentsServiceProvider::nowPlayingLaunchApp(const WexNowPlaying::NowPlayingAppRecord& app) {
    actionsClient().nowPlayingLaunchApp(app);
}

WexFoundation::Device DefaultAppIntentsServiceProvider::zorPodsWidgetFallbackDevice() const {
    // The knowledge is optional until this call: a provider made without it serves other requests
    // and throws only here, before the pointer is dereferenced.
    if (!options_.knowledge) throw std::logic_error("The service provider was made without the device knowledge");
    return WexUI::ZorPodsWidgetFallbackDeviceResolver::device(*options_.deviceDescriptions, *options_.knowledge);
}

std::shared_ptr<WexCore::ModernDeviceBundle> DefaultAppIntentsServiceProvider::installedDeviceBundle(const std::string& model,
                                                                                                   std::int64_t colorCode) const {
    // Without an asset manager the answer is the same as for a model with no installed bundle, so
    // callers need only one null check.
    if (!options_.assets) return nullptr;
    return options_.assets->deviceBundle(model, colorCode, /*runBackgroundDownloadIfNeeded=*/false);
}

} // namespace WexloWidgetKitExtension
