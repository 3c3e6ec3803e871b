#pragma once

// The real MobileDeviceServiceClient: each request goes to a
// WexIMD::WexIMDServiceClient of the mobile-device service.
//
//   auto client = WexIMDServiceClientAdapter::make(endpoint);   // no endpoint: the service by name

#include "mobile-device-client/Service/MobileDeviceServiceClient.hpp"
#include "WexIMD/ServiceClient/WexIMDServiceClient.hpp"

#include <memory>
#include <optional>

namespace WexIMDClient {

class WexIMDServiceClientAdapter final : public MobileDeviceServiceClient {
public:
    explicit WexIMDServiceClientAdapter(std::shared_ptr<WexIMD::WexIMDServiceClient> client);
    // A client of the service instance behind endpoint (of the service by
    // name without one), delivering on the given queue, else on a serial
    // queue of its own.
    static std::shared_ptr<WexIMDServiceClientAdapter> make(
        std::optional<platform::xpc::XPCEndpoint> endpoint,
        std::optional<platform::dispatch::DispatchQueue> queue = std::nullopt);

    const std::shared_ptr<WexIMD::WexIMDServiceClient>& client() const { return client_; }

    void deviceList(ReplyHandler completion) override;
    void deviceInfoWithUDID(const std::string& udid, bool includeCompanionIdentifiers, std::uint64_t connectionType,
                            ReplyHandler completion) override;
    void deviceBatteryWithUDID(const std::string& udid, std::uint64_t connectionType, ReplyHandler completion) override;
    void companionDevicesForDeviceWithUDID(const std::string& udid, std::uint64_t connectionType,
                                           const std::vector<std::string>& companionDeviceIdentifiers,
                                           ReplyHandler completion) override;
    void companionBatteriesForDeviceWithUDID(const std::string& udid, std::uint64_t connectionType,
                                             const std::vector<std::string>& companionDeviceIdentifiers,
                                             ReplyHandler completion) override;
    void getWallpaperPreviewImageForDeviceWithUDID(const std::string& udid, std::uint64_t connectionType,
                                                   std::uint64_t wallpaperName, double widthPixels,
                                                   ReplyHandler completion) override;
    void setWirelessEnabled(bool enabled, const std::string& udid, ReplyHandler completion) override;
    void setWirelessBuddyID(const std::string& buddyID, const std::string& udid, ReplyHandler completion) override;
    void pairDeviceWithUDID(const std::string& udid, ReplyHandler completion) override;
    void subscribeToDeviceEvents(EventHandler handler, SubscriptionHandler completion) override;
    void getServiceEndpoint(EndpointHandler completion) override;
    void setServiceReachedResourceLimit(ResourceLimitHandler handler) override;
    void invalidateTerminatingService(bool terminateService) override;
    std::shared_ptr<MobileDeviceServiceClient> makeSibling() const override;

private:
    std::shared_ptr<WexIMD::WexIMDServiceClient> client_;
};

} // namespace WexIMDClient
