#include "stats/Service/DeviceStatsService.hpp"

#include "stats/Service/StatsServiceNames.hpp"

#include "WexCore/Preferences/AppGroupLibrary.hpp"
#include "WexFoundation/XPC/WexloCodeSigningRequirement.hpp"
#include "platform/xpc/XPCConnectionAuthenticator.hpp"
#include "platform/xpc/XPCError.hpp"

namespace WexStats {

using namespace platform::xpc;

namespace {

class StatsConnectionAuthenticator : public XPCConnectionAuthenticator {
public:
    XPCConnectionAuthorization authorize(XPCConnection& connection, const BusServiceAddress&) override {
        WexFoundation::setWexloCodeSigningRequirement(connection, {});
        return XPCConnectionAuthorization::accept;
    }
};

} // namespace

std::filesystem::path DeviceStatsService::databaseURL() { return WexCore::appGroupLibraryURL() / "WexStats2.sqlite"; }

DeviceStatsService::DeviceStatsService(Options options) {
    // The host reads the endpoint through the server made after it; the
    // server exists before any message can ask for it.
    host_ = std::make_shared<StatsServiceHost>(
        options.databaseURL.value_or(databaseURL()),
        [slot = serverSlot_]() -> std::optional<XPCEndpoint> {
            try {
                const auto* server = slot->load();
                return server ? std::optional(server->getEndpoint()) : std::nullopt;
            } catch (const XPCError&) {
                return std::nullopt;
            }
        },
        std::move(options.host));
    server_ = std::make_unique<XPCServer>(BusServiceAddress::xpcService(kDeviceStatsServiceName()),
                                          host_->exportedObject(host_),
                                          std::make_shared<StatsConnectionAuthenticator>(),
                                          XPCServer::Options{.transport = std::move(options.transport)});
    serverSlot_->store(server_.get());
    if (options.onInvalidated) server_->setInvalidationHandler(std::move(options.onInvalidated));
    onIdle_ = std::move(options.onIdle);
}

DeviceStatsService::~DeviceStatsService() {
    invalidate();
    serverSlot_->store(nullptr);
}

void DeviceStatsService::activate() {
    server_->resume();
    if (onIdle_) idleObservation_ = server_->observeIdle(platform::xpc::kOnDemandServiceIdleTime, onIdle_);
    host_->scheduleMaintenance();
}

void DeviceStatsService::invalidate() {
    idleObservation_.cancel();
    server_->invalidate();
    host_->finishIngest();
}

} // namespace WexStats
