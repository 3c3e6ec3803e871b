/*
 * Connects publishers and browsers of one registry object through two maps under one lock.
 * publish() and browse() each take an id, enter their map and match the other side by service
 * type; the tokens erase the entry again. The lock covers the maps, while handlers run later on
 * the queue shared by all browses. Tokens hold the shared state, so they work after the registry
 * is gone.
 */
#include "platform/mdns/InMemoryServiceRegistry.hpp"

#include "platform/mdns/BrowseDelivery.hpp"

#include <optional>

namespace platform::mdns {

struct InMemoryServiceRegistry::State {
    std::vector<std::string> addresses;
    dispatch::DispatchQueue queue{"InMemoryServiceRegistry"};
    WexBase::UnfairLock lock;
    std::uint64_t nextID WEX_GUARDED_BY(lock) = 1;
    std::map<std::uint64_t, ServiceAnnouncement> published WEX_GUARDED_BY(lock);
    std::map<std::uint64_t, std::pair<std::string, std::shared_ptr<BrowseDelivery>>> browses WEX_GUARDED_BY(lock);
    std::optional<ServiceRegistryError> nextFailure WEX_GUARDED_BY(lock);

    ResolvedService resolved(const ServiceAnnouncement& announcement) const {
        ResolvedService service{announcement.instanceName, "localhost", {}, announcement.txt};
        for (const auto& address : addresses) service.endpoints.push_back({address, 0, announcement.port});
        return service;
    }
    bool isTaken(const ServiceAnnouncement& announcement) WEX_REQUIRES(lock) {
        for (const auto& [id, other] : published)
            if (other.serviceType == announcement.serviceType && other.instanceName == announcement.instanceName) return true;
        return false;
    }
    // The exchange empties the slot before throwing, so the call after the failed one succeeds.
    void throwPendingFailure() WEX_REQUIRES(lock) {
        if (auto failure = std::exchange(nextFailure, std::nullopt)) throw *failure;
    }
    // Returns shared pointers so that callers can release the lock and still use a delivery whose
    // browse ends meanwhile.
    std::vector<std::shared_ptr<BrowseDelivery>> browsesOf(const std::string& type) WEX_REQUIRES(lock) {
        std::vector<std::shared_ptr<BrowseDelivery>> matching;
        for (const auto& [id, browse] : browses)
            if (browse.first == type) matching.push_back(browse.second);
        return matching;
    }
};

InMemoryServiceRegistry::InMemoryServiceRegistry(std::vector<std::string> addresses) : state_(std::make_shared<State>()) {
    state_->addresses = std::move(addresses);
}

WexBase::Cancellable InMemoryServiceRegistry::publish(const ServiceAnnouncement& announcement) {
    requireValidServiceType(announcement.serviceType);
    ServiceAnnouncement unique = announcement;
    std::uint64_t id = 0;
    std::vector<std::shared_ptr<BrowseDelivery>> browses;
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        state_->throwPendingFailure();
        // The suffix goes on the announced name, not on the last attempt: with "Desk" and "Desk
        // (2)" taken, the result is "Desk (3)". The test and the insertion share one lock hold, so
        // two publishers cannot take the same name.
        for (int suffix = 2; state_->isTaken(unique); ++suffix)
            unique.instanceName = announcement.instanceName + " (" + std::to_string(suffix) + ")";
        id = state_->nextID++;
        state_->published.emplace(id, unique);
        browses = state_->browsesOf(unique.serviceType);
    }
    for (const auto& browse : browses) browse->update(state_->resolved(unique));
    // Captures the name after renaming, since that is the one browsers were told and must lose.
    return WexBase::Cancellable([state = state_, id, unique] {
        std::vector<std::shared_ptr<BrowseDelivery>> browses;
        {
            WexBase::UnfairLockGuard guard(state->lock);
            state->published.erase(id);
            browses = state->browsesOf(unique.serviceType);
        }
        for (const auto& browse : browses) browse->remove(unique.instanceName);
    });
}

WexBase::Cancellable InMemoryServiceRegistry::browse(const std::string& serviceType, BrowseHandlers handlers) {
    requireValidServiceType(serviceType);
    auto delivery = std::make_shared<BrowseDelivery>(state_->queue, std::move(handlers));
    std::uint64_t id = 0;
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        state_->throwPendingFailure();
        id = state_->nextID++;
        // Registering and listing the current publications under one lock leaves no gap: a
        // concurrent publish() either is in the list or finds this browse. If both report the
        // service, the delivery drops the repeat. update() only queues, so no handler runs under
        // the lock.
        state_->browses.emplace(id, std::make_pair(serviceType, delivery));
        for (const auto& [other, published] : state_->published)
            if (published.serviceType == serviceType) delivery->update(state_->resolved(published));
    }
    return WexBase::Cancellable([state = state_, id, delivery] {
        {
            WexBase::UnfairLockGuard guard(state->lock);
            state->browses.erase(id);
        }
        // Called after the lock is released, because cancel() may wait for a running handler, and
        // that handler may itself need the lock to publish or browse.
        delivery->cancel();
    });
}

// A second call replaces an error still pending. A call with an invalid service type throws before
// it reaches the pending error and leaves it in place.
void InMemoryServiceRegistry::failNextCall(ServiceRegistryError error) {
    WexBase::UnfairLockGuard guard(state_->lock);
    state_->nextFailure = std::move(error);
}

// The failed browses stay in the map until their tokens end, but their deliveries ignore later
// updates.
void InMemoryServiceRegistry::failBrowses(const std::string& serviceType, ServiceRegistryError error) {
    std::vector<std::shared_ptr<BrowseDelivery>> browses;
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        browses = state_->browsesOf(serviceType);
    }
    for (const auto& browse : browses) browse->fail(error);
}

} // namespace platform::mdns
