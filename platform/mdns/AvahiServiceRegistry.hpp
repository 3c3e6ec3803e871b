#pragma once

// The registry on the system's Avahi daemon (libavahi-client over the
// system bus, on Avahi's threaded poll). Services are published and browsed
// on every interface and both IP versions; a link-local IPv6 address comes
// with its interface index as scope id. A name collision renames our
// instance as Avahi suggests.
//
// Errors: no daemon or no system bus → daemonUnavailable (at connect(), or
// in `failed` when the daemon goes away); an invalid type → invalidServiceType;
// a browse or resolve error → failed with Avahi's text.

#include "platform/mdns/ServiceRegistry.hpp"

#include <memory>

namespace platform::mdns {

class AvahiServiceRegistry final : public ServiceRegistry {
public:
    // Throws ServiceRegistryError(daemonUnavailable) when no daemon answers.
    static std::shared_ptr<AvahiServiceRegistry> connect();

    WexBase::Cancellable publish(const ServiceAnnouncement& announcement) override;
    WexBase::Cancellable browse(const std::string& serviceType, BrowseHandlers handlers) override;

    struct Impl;

private:
    explicit AvahiServiceRegistry(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

} // namespace platform::mdns
