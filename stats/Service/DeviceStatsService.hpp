#pragma once

// The statistics service: one session-bus server under
// kDeviceStatsServiceName that serves the one StatsServiceHost to every
// connection, whether it came by the name or through the endpoint that
// getStatsServiceEndpoint: hands out (the server's own endpoint stands for
// the anonymous listener). Every connection must meet the product's code
// requirement with no extra identifiers.
//
//   DeviceStatsService service;
//   service.activate();   // serves; maintenance scheduled

#include "stats/Service/StatsServiceHost.hpp"
#include "platform/xpc/Transport.hpp"
#include "platform/xpc/XPCServer.hpp"

#include "WexBase/Cancellable.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace WexStats {

class DeviceStatsService {
public:
    struct Options {
        // Default: databaseURL().
        std::optional<std::filesystem::path> databaseURL{};
        StatsServiceHost::Options host{};
        // Default: the session bus.
        platform::xpc::TransportFactory transport{};
        // Runs when the server stops serving because its bus was lost.
        std::function<void()> onInvalidated{};
        // Runs once no client has been connected for the on-demand idle
        // time (kOnDemandServiceIdleTime), from activate() on.
        std::function<void()> onIdle{};
    };

    // Throws std::invalid_argument without the host's identity resolver.
    explicit DeviceStatsService(Options options);
    ~DeviceStatsService();

    DeviceStatsService(const DeviceStatsService&) = delete;
    DeviceStatsService& operator=(const DeviceStatsService&) = delete;

    // The app group's Library folder with "WexStats2.sqlite" appended.
    static std::filesystem::path databaseURL();

    // Claims the service name, starts serving and schedules the maintenance.
    // Throws XPCError when the name is taken or there is no bus.
    void activate();
    // Stops serving, then lets the batch being stored finish.
    void invalidate();

    const std::shared_ptr<StatsServiceHost>& host() const { return host_; }

private:
    // The server the host reads its endpoint from; cleared before the server goes.
    std::shared_ptr<std::atomic<platform::xpc::XPCServer*>> serverSlot_ =
        std::make_shared<std::atomic<platform::xpc::XPCServer*>>(nullptr);
    std::shared_ptr<StatsServiceHost> host_;
    std::unique_ptr<platform::xpc::XPCServer> server_;
    std::function<void()> onIdle_;
    WexBase::Cancellable idleObservation_;
};

} // namespace WexStats
