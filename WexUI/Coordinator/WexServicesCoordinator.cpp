#include "WexUI/Coordinator/WexServicesCoordinator.hpp"

#include "WexUI/Coordinator/HeadsetResolution.hpp"

#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

namespace WexUI {

namespace {

// The host's options, with every event also kept in the live device set.
WexServicesCoordinator::Options feedingInto(WexServicesCoordinator::Options options, std::shared_ptr<WexDeviceFeed> feed) {
    options.print = [print = std::move(options.print), feed = std::move(feed)](const WexCore::DeviceFeedEvent& event) {
        feed->apply(event);
        print(event);
    };
    return options;
}

} // namespace

WexServicesCoordinator::WexServicesCoordinator(Options options)
    : deviceFeedInstallation_(WexDeviceFeed::sharedInstance().install(deviceFeed_)),
      actionsInstallation_(WexCore::ActionRegistry::sharedInstance().install(actions_)),
      automation_(actions_, platform::dispatch::DispatchQueue("AutomationService")),
      feeds_(feedingInto(std::move(options), deviceFeed_)) {}

WexServicesCoordinator::~WexServicesCoordinator() { (void)stop(); }

void WexServicesCoordinator::start() {
    if (started_) return;
    started_ = true;
    feeds_.start();
}

bool WexServicesCoordinator::stop() { return feeds_.stop(); }

std::optional<WexFoundation::Device> WexServicesCoordinator::resolveNearestHeadset() const {
    return nearestHeadset(deviceFeed_->allDevices());
}

std::optional<WexFoundation::Device> WexServicesCoordinator::resolveFavoriteHeadset() const {
    // The registry the feeds installed; none before they exist.
    const auto registry = WexFoundation::DeviceDescriptionsStorageManager::sharedInstance().installed();
    if (!registry) return std::nullopt;
    const auto favorite = registry->favoriteDevice();
    return favoriteHeadset(deviceFeed_->allDevices(), favorite,
                           favorite ? registry->allIdentifiers(*favorite) : std::set<std::string>());
}

} // namespace WexUI
