#pragma once

// A registry inside one process for tests: what one caller publishes, every
// browse of the same object finds, at the addresses given at construction
// (default 127.0.0.1 and ::1) and the announced port. A name taken already
// gets " (2)", " (3)" ... as mDNS renames a collision.

#include "platform/mdns/ServiceRegistry.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "WexBase/UnfairLock.hpp"

#include <memory>

namespace platform::mdns {

class BrowseDelivery;

class InMemoryServiceRegistry final : public ServiceRegistry {
public:
    explicit InMemoryServiceRegistry(std::vector<std::string> addresses = {"127.0.0.1", "::1"});

    WexBase::Cancellable publish(const ServiceAnnouncement& announcement) override;
    WexBase::Cancellable browse(const std::string& serviceType, BrowseHandlers handlers) override;

    // Makes the next publish() or browse() throw this error (once).
    void failNextCall(ServiceRegistryError error);
    // Ends every browse of the type with this error.
    void failBrowses(const std::string& serviceType, ServiceRegistryError error);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace platform::mdns
