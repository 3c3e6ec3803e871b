#pragma once

// The HUD suppression service's one object: it serves the members of
// SystemAssistInterface.hpp to checked clients on the main queue and hands
// them the one activator by proxy.
//
// GUARANTEES
// - The server (service XPCServiceID::systemAssist()) and the activator are
//   made on first use; the activator is exported once and every getActivator:
//   answers with the same endpoint.
// - willTerminate() logs "willTerminate()" and lets the system's display
//   through when the activator has a suppressor (the suppressor stays).
// - Used on the main queue.
//
//   auto service = SystemAssistService::make({.makeActivator = ..., .authenticator = authenticator});
//   service->resume();

#include "services/system-assist/SystemHUDSuppressionActivator.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"
#include "platform/xpc/Transport.hpp"
#include "platform/xpc/XPCConnectionAuthenticator.hpp"
#include "platform/xpc/XPCEndpoint.hpp"
#include "platform/xpc/XPCServer.hpp"

#include "WexBase/Cancellable.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace SystemAssist {

class SystemAssistService : public std::enable_shared_from_this<SystemAssistService> {
public:
    struct Options {
        // Required: makes the activator, on first use.
        std::function<std::shared_ptr<SystemHUDSuppressionActivator>()> makeActivator{};
        // Required: who may call (the runtime's WexloServiceConnectionAuthenticator).
        std::shared_ptr<platform::xpc::XPCConnectionAuthenticator> authenticator{};
        platform::dispatch::DispatchQueue mainQueue;
        // Default: the session bus.
        platform::xpc::TransportFactory transport{};
        // Told when the server stops serving (its bus connection was lost).
        std::function<void()> onInvalidated{};
    };

    // Throws std::invalid_argument without the maker or the authenticator.
    static std::shared_ptr<SystemAssistService> make(Options options);
    ~SystemAssistService();

    platform::xpc::XPCServer& server();
    SystemHUDSuppressionActivator& volumeHUDKillerActivator();

    // Starts serving. Throws XPCError when the name is taken or there is no bus.
    void resume();
    void invalidate();

    platform::xpc::XPCEndpoint getServiceEndpoint();
    // The activator's endpoint (exported on the first call).
    platform::xpc::XPCEndpoint getActivator();
    void willTerminate();

private:
    explicit SystemAssistService(Options options);
    std::shared_ptr<platform::xpc::XPCExportedObject> serviceObject();
    std::shared_ptr<platform::xpc::XPCExportedObject> activatorObject();

    const platform::log::Logger logger_;
    const Options options_;
    std::unique_ptr<platform::xpc::XPCServer> server_;
    std::shared_ptr<SystemHUDSuppressionActivator> activator_;
    std::optional<platform::xpc::XPCEndpoint> activatorEndpoint_;
    WexBase::Cancellable activatorExport_;
};

} // namespace SystemAssist
