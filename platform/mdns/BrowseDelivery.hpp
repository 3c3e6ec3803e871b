#pragma once

// The delivery side of one browse, shared by the registries: it keeps what
// the browse has reported, reports only changes, and runs the handlers on
// its serial queue, never after cancel().
//
// update(), remove() and fail() may be called from any thread; they queue
// the delivery and return. cancel() from a handler returns at once; from
// elsewhere it waits for a running handler.

#include "platform/mdns/ServiceRegistry.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <atomic>
#include <memory>

namespace platform::mdns {

class BrowseDelivery : public std::enable_shared_from_this<BrowseDelivery> {
public:
    BrowseDelivery(dispatch::DispatchQueue queue, BrowseHandlers handlers);

    void update(ResolvedService service);
    void remove(const std::string& instanceName);
    void fail(ServiceRegistryError error);
    void cancel();
    bool isCancelled() const { return cancelled_; }

private:
    dispatch::DispatchQueue queue_;
    BrowseHandlers handlers_;
    std::atomic<bool> cancelled_{false};
    // Touched only on queue_.
    std::map<std::string, ResolvedService> known_;
};

} // namespace platform::mdns
