#pragma once

// Local-network service discovery (DNS-SD over mDNS): publish a service of
// ours, browse for others of a type and hear them resolved to addresses.
// AvahiServiceRegistry is the real one; InMemoryServiceRegistry (one
// process) and FolderServiceRegistry (processes sharing a folder) stand in
// for it in tests.
//
// GUARANTEES
// - publish() and browse() throw ServiceRegistryError at once for an invalid
//   type or when the registry cannot be reached; later failures arrive in
//   `failed`, after which the browse hears nothing more.
// - Handlers run one at a time on a thread of the registry's own, never
//   under one of its locks; after the token is cancelled or destroyed none
//   runs any more (cancelling from a handler returns at once).
// - `found` comes again when an instance's addresses or TXT change; `lost`
//   once per instance found. Our own instances are found like any other:
//   callers drop them by name.
//
//   auto registry = AvahiServiceRegistry::connect();
//   WexBase::Cancellable published = registry->publish({"Desk", "_wexlo-hostswap._tcp", port, {{"v", "1"}}});
//   WexBase::Cancellable browsing = registry->browse("_wexlo-hostswap._tcp", {
//       .found = [](const ResolvedService& service) { connect(service.endpoints); },
//       .lost = [](const std::string& name) { forget(name); }, .failed = [](const auto& error) { stop(error); }});

#include "WexBase/Cancellable.hpp"
#include "WexBase/Error.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::mdns {

// TXT keys to values (a key without "=" has an empty value).
using TxtRecord = std::map<std::string, std::string>;

struct ServiceAnnouncement {
    std::string instanceName;
    std::string serviceType; // "_name._tcp"
    std::uint16_t port = 0;
    TxtRecord txt;
};

struct ServiceEndpoint {
    std::string address;       // numeric IPv4 or IPv6 text
    std::uint32_t scopeID = 0; // the interface index of a link-local IPv6 address, else 0
    std::uint16_t port = 0;
    friend bool operator==(const ServiceEndpoint&, const ServiceEndpoint&) = default;
};

struct ResolvedService {
    std::string instanceName;
    std::string hostName;
    std::vector<ServiceEndpoint> endpoints;
    TxtRecord txt;
    friend bool operator==(const ResolvedService&, const ResolvedService&) = default;
};

class ServiceRegistryError : public WexBase::Error {
public:
    enum class Kind {
        daemonUnavailable,  // no mDNS daemon, or no system bus to reach it
        invalidServiceType, // the type is empty or not "_name._tcp"/"_name._udp"
        failed,             // any other error of the daemon or the network
    };
    ServiceRegistryError(Kind kind, std::string text) : WexBase::Error(std::move(text)), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

struct BrowseHandlers {
    std::function<void(const ResolvedService&)> found{};
    std::function<void(const std::string& instanceName)> lost{};
    std::function<void(const ServiceRegistryError&)> failed{};
};

class ServiceRegistry {
public:
    virtual ~ServiceRegistry() = default;
    // Announces the service until the token ends.
    virtual WexBase::Cancellable publish(const ServiceAnnouncement& announcement) = 0;
    // Reports the type's instances until the token ends.
    virtual WexBase::Cancellable browse(const std::string& serviceType, BrowseHandlers handlers) = 0;
};

// "_" + 1 to 15 of [a-z0-9-] (not starting or ending with "-") + "._tcp" or "._udp".
bool isValidServiceType(std::string_view type);
// Throws ServiceRegistryError(invalidServiceType) unless isValidServiceType().
void requireValidServiceType(std::string_view type);

} // namespace platform::mdns
