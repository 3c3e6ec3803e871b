/*
 * Turns raw reports into handler calls through tasks on the serial queue. Updates and removals are
 * compared there with the known instances, while a failure or cancel() sets one flag that silences
 * later tasks. Tasks hold a shared pointer to the object, so a shared_ptr must own it before the
 * first report.
 */
#include "platform/mdns/BrowseDelivery.hpp"

namespace platform::mdns {

BrowseDelivery::BrowseDelivery(dispatch::DispatchQueue queue, BrowseHandlers handlers)
    : queue_(std::move(queue)), handlers_(std::move(handlers)) {}

void BrowseDelivery::update(ResolvedService service) {
    queue_.async([self = shared_from_this(), service = std::move(service)] {
        if (self->cancelled_) return;
        // try_emplace leaves an existing entry alone, so an equal report from a rescan ends
        // silently and a changed one replaces it.
        auto [entry, inserted] = self->known_.try_emplace(service.instanceName, service);
        if (!inserted) {
            if (entry->second == service) return;
            entry->second = service;
        }
        if (self->handlers_.found) self->handlers_.found(service);
    });
}

void BrowseDelivery::remove(const std::string& instanceName) {
    queue_.async([self = shared_from_this(), instanceName] {
        if (self->cancelled_ || self->known_.erase(instanceName) == 0) return;
        if (self->handlers_.lost) self->handlers_.lost(instanceName);
    });
}

void BrowseDelivery::fail(ServiceRegistryError error) {
    queue_.async([self = shared_from_this(), error = std::move(error)] {
        // The exchange lets only the first failure through, and none after cancel().
        if (self->cancelled_.exchange(true)) return;
        if (self->handlers_.failed) self->handlers_.failed(error);
    });
}

void BrowseDelivery::cancel() {
    cancelled_ = true;
    // A serial queue: once this runs, no handler is running or will run.
    if (!queue_.isCurrent()) queue_.sync([] {});
}

} // namespace platform::mdns
