/*
 * Tells a running HUD suppression service that the helper ends, in one blocking pass on the
 * caller's thread: look up the owner, connect, send, close. Each way out leaves one log line.
 */
#include "WexUI/Clients/SystemAssistClient.hpp"

#include "WexUI/WexUIConstants.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCNameHolder.hpp"

namespace WexUI {

namespace {

// The service's member (services/system-assist's wire table).
constexpr auto kWillTerminate = "willTerminate";

// Never deleted, so the log stays usable while other statics are destroyed at exit.
WexFoundation::DiskLog& systemAssistClientLog() {
    static auto* const log = new WexFoundation::DiskLog(WexUIConstants::subsystemName(), "SystemAssistClient");
    return *log;
}

} // namespace

void SystemAssistClient::willTerminate() {
    const auto& service = WexFoundation::XPCServiceID::systemAssist();
    // Asking the bus for the owner never starts the service.
    if (!platform::xpc::busNameHolder(service.name(), options_.timeout / 2)) {
        systemAssistClientLog().log("willTerminate(): the HUD suppression service does not run");
        return;
    }
    // The look-up and the connection get half the timeout each: 1000 ms and 1000 ms of the default
    // 2000. One message needs no reconnecting.
    platform::xpc::XPCClient client(service, {.reconnectAutomatically = false, .connectTimeout = options_.timeout / 2});
    client.connect();
    const auto object = client.serviceObject();
    if (!object) {
        const auto error = client.lastError();
        systemAssistClientLog().log("willTerminate(): the HUD suppression service was not reached: " +
                  (error ? error->errorDescription() : std::string("no connection")));
        return;
    }
    object->send(kWillTerminate, {});
    // The connection's end writes what is still queued.
    client.invalidate();
    // Says that the message was handed over, not that the service acted on it.
    systemAssistClientLog().log("willTerminate()");
}

} // namespace WexUI
