#pragma once

// A service registry that connects at its first use, and again at the next
// use after a connection failed: a missing mDNS daemon then shows as the
// pairing manager's local-network failure (the connection's
// ServiceRegistryError reaches publish()/browse()), and "Try Again" finds
// the daemon once it runs, instead of the step failing to be made.

#include "platform/mdns/ServiceRegistry.hpp"

#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <memory>

namespace Wexlo {

class OnDemandServiceRegistry final : public platform::mdns::ServiceRegistry {
public:
    // Throws what the registry's connection throws (ServiceRegistryError).
    using Connect = std::function<std::shared_ptr<platform::mdns::ServiceRegistry>()>;

    explicit OnDemandServiceRegistry(Connect connect) : connect_(std::move(connect)) {}

    WexBase::Cancellable publish(const platform::mdns::ServiceAnnouncement& announcement) override {
        return connected()->publish(announcement);
    }
    WexBase::Cancellable browse(const std::string& serviceType, platform::mdns::BrowseHandlers handlers) override {
        return connected()->browse(serviceType, std::move(handlers));
    }

private:
    std::shared_ptr<platform::mdns::ServiceRegistry> connected() {
        WexBase::UnfairLockGuard guard(lock_);
        if (!registry_) registry_ = connect_();
        return registry_;
    }

    const Connect connect_;
    WexBase::UnfairLock lock_;
    std::shared_ptr<platform::mdns::ServiceRegistry> registry_ WEX_GUARDED_BY(lock_);
};

} // namespace Wexlo
