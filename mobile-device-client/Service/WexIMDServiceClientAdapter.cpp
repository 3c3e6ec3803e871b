#include "mobile-device-client/Service/WexIMDServiceClientAdapter.hpp"

#include <utility>

namespace WexIMDClient {

WexIMDServiceClientAdapter::WexIMDServiceClientAdapter(std::shared_ptr<WexIMD::WexIMDServiceClient> client)
    : client_(std::move(client)) {}

std::shared_ptr<WexIMDServiceClientAdapter> WexIMDServiceClientAdapter::make(
    std::optional<platform::xpc::XPCEndpoint> endpoint, std::optional<platform::dispatch::DispatchQueue> queue) {
    return std::make_shared<WexIMDServiceClientAdapter>(
        WexIMD::WexIMDServiceClient::make(std::move(endpoint), std::move(queue)));
}

void WexIMDServiceClientAdapter::deviceList(ReplyHandler completion) { client_->deviceList(std::move(completion)); }

void WexIMDServiceClientAdapter::deviceInfoWithUDID(const std::string& udid, bool includeCompanionIdentifiers,
                                                    std::uint64_t connectionType, ReplyHandler completion) {
    client_->deviceInfoWithUDID(udid, includeCompanionIdentifiers, connectionType, std::move(completion));
}

void WexIMDServiceClientAdapter::companionDevicesForDeviceWithUDID(
    const std::string& udid, std::uint64_t connectionType, const std::vector<std::string>& companionDeviceIdentifiers,
    ReplyHandler completion) {
    client_->companionDevicesForDeviceWithUDID(udid, connectionType, companionDeviceIdentifiers, std::move(completion));
}

void WexIMDServiceClientAdapter::getWallpaperPreviewImageForDeviceWithUDID(const std::string& udid,
                                                                           std::uint64_t connectionType,
                                                                           std::uint64_t wallpaperName,
                                                                           double widthPixels, ReplyHandler completion) {
    client_->getWallpaperPreviewImageForDeviceWithUDID(udid, connectionType, wallpaperName, widthPixels,
                                                       std::move(completion));
}

void WexIMDServiceClientAdapter::deviceBatteryWithUDID(const std::string& udid, std::uint64_t connectionType,
                                                       ReplyHandler completion) {
    client_->deviceBatteryWithUDID(udid, connectionType, std::move(completion));
}

void WexIMDServiceClientAdapter::companionBatteriesForDeviceWithUDID(
    const std::string& udid, std::uint64_t connectionType, const std::vector<std::string>& companionDeviceIdentifiers,
    ReplyHandler completion) {
    client_->companionBatteriesForDeviceWithUDID(udid, connectionType, companionDeviceIdentifiers,
                                                 std::move(completion));
}

void WexIMDServiceClientAdapter::setWirelessEnabled(bool enabled, const std::string& udid, ReplyHandler completion) {
    client_->setWirelessEnabled(enabled, udid, std::move(completion));
}

void WexIMDServiceClientAdapter::setWirelessBuddyID(const std::string& buddyID, const std::string& udid,
                                                    ReplyHandler completion) {
    client_->setWirelessBuddyID(buddyID, udid, std::move(completion));
}

void WexIMDServiceClientAdapter::pairDeviceWithUDID(const std::string& udid, ReplyHandler completion) {
    client_->pairDeviceWithUDID(udid, std::move(completion));
}

void WexIMDServiceClientAdapter::subscribeToDeviceEvents(EventHandler handler, SubscriptionHandler completion) {
    client_->subscribeToDeviceEvents(std::move(handler), std::move(completion));
}

void WexIMDServiceClientAdapter::getServiceEndpoint(EndpointHandler completion) {
    client_->getServiceEndpoint(std::move(completion));
}

void WexIMDServiceClientAdapter::setServiceReachedResourceLimit(ResourceLimitHandler handler) {
    client_->setServiceReachedResourceLimit(std::move(handler));
}

void WexIMDServiceClientAdapter::invalidateTerminatingService(bool terminateService) {
    client_->invalidateTerminatingService(terminateService);
}

std::shared_ptr<MobileDeviceServiceClient> WexIMDServiceClientAdapter::makeSibling() const {
    return std::make_shared<WexIMDServiceClientAdapter>(WexIMD::WexIMDServiceClient::makeWithClient(*client_));
}

} // namespace WexIMDClient
