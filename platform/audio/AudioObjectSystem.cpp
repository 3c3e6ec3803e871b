/*
 * Keeps the listeners of audio object properties and prepares their calls when properties change.
 * Adding a listener stores an entry in a locked registry and returns a Cancellable that removes
 * it. prepareDelivery() copies the matching entries under the lock and returns a function that
 * calls them later without it, directly or on each entry's queue. The copies share a live flag
 * with the registry, so a removal still reaches deliveries already prepared.
 */
#include "platform/audio/AudioObjectSystem.hpp"

#include "WexBase/UnfairLock.hpp"

#include <algorithm>
#include <atomic>

namespace platform::audio {

struct AudioObjectSystem::Registry {
    // Copied into deliveries; the listener and the flag are shared pointers, so all copies see one
    // flag. Without a queue, the listener runs on the thread that runs the delivery.
    struct Entry {
        std::uint64_t id;
        ObjectID object;
        PropertyAddress address;
        std::optional<dispatch::DispatchQueue> queue;
        std::shared_ptr<const Listener> listener;
        // Cleared on removal, so a queued block delivery finds it gone.
        std::shared_ptr<std::atomic<bool>> live;
    };
    WexBase::UnfairLock lock;
    // Each registration has its own number, so cancelling one leaves another for the same object
    // and address in place.
    std::uint64_t nextId WEX_GUARDED_BY(lock) = 1;
    std::vector<Entry> entries WEX_GUARDED_BY(lock);

    // The predicate runs with the lock held, so it must not call back into the registry.
    void remove(const std::function<bool(const Entry&)>& which) {
        WexBase::UnfairLockGuard guard(lock);
        std::erase_if(entries, [&](const Entry& entry) {
            if (!which(entry)) return false;
            entry.live->store(false);
            return true;
        });
    }
};

AudioObjectSystem::AudioObjectSystem() : registry_(std::make_shared<Registry>()) {}

AudioObjectSystem::~AudioObjectSystem() {
    registry_->remove([](const Registry::Entry&) { return true; });
}

WexBase::Cancellable AudioObjectSystem::addListener(ObjectID object, const PropertyAddress& address,
                                                   Listener listener) {
    return install(object, address, std::nullopt, std::move(listener));
}

WexBase::Cancellable AudioObjectSystem::addListener(ObjectID object, const PropertyAddress& address,
                                                   dispatch::DispatchQueue queue, Listener listener) {
    return install(object, address, std::move(queue), std::move(listener));
}

WexBase::Cancellable AudioObjectSystem::install(ObjectID object, const PropertyAddress& address,
                                               std::optional<dispatch::DispatchQueue> queue, Listener listener) {
    // Checked before anything is stored, so a failed call leaves no entry behind.
    if (!containsObject(object)) throw AudioObjectError(AudioObjectError::Code::badObject, object, address);
    std::uint64_t id = 0;
    {
        WexBase::UnfairLockGuard guard(registry_->lock);
        id = registry_->nextId++;
        registry_->entries.push_back({id, object, address, std::move(queue),
                                      std::make_shared<const Listener>(std::move(listener)),
                                      std::make_shared<std::atomic<bool>>(true)});
    }
    // Held weakly, so a Cancellable kept longer than the system does not keep the registry alive,
    // and cancelling then does nothing.
    std::weak_ptr<Registry> weak = registry_;
    return WexBase::Cancellable([weak, id] {
        if (auto registry = weak.lock()) registry->remove([id](const Registry::Entry& e) { return e.id == id; });
    });
}

std::function<void()> AudioObjectSystem::prepareDelivery(ObjectID object,
                                                       const std::vector<PropertyAddress>& changed) const {
    std::vector<Registry::Entry> matching;
    {
        WexBase::UnfairLockGuard guard(registry_->lock);
        for (const auto& entry : registry_->entries) {
            if (entry.object != object) continue;
            // An entry is taken once even if several changed addresses match it; its listener gets
            // the whole list in one call.
            if (std::any_of(changed.begin(), changed.end(),
                            [&](const PropertyAddress& address) { return entry.address.matches(address); })) {
                matching.push_back(entry);
            }
        }
    }
    return [matching = std::move(matching), object, changed] {
        for (const auto& entry : matching) {
            if (entry.queue) {
                entry.queue->async([entry, object, changed] {
                    // Checked when the block runs, not when it is queued: a listener removed in
                    // between is skipped. A call that has already begun is not stopped by a
                    // removal.
                    if (entry.live->load()) (*entry.listener)(object, changed);
                });
            } else if (entry.live->load()) {
                (*entry.listener)(object, changed);
            }
        }
    };
}

void AudioObjectSystem::dropListeners(ObjectID object) {
    registry_->remove([object](const Registry::Entry& entry) { return entry.object == object; });
}

std::string getString(const AudioObjectSystem& system, ObjectID object, const PropertyAddress& address) {
    const WexBase::Data bytes = system.get(object, address);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<ObjectID> getIDs(const AudioObjectSystem& system, ObjectID object, const PropertyAddress& address) {
    const WexBase::Data bytes = system.get(object, address);
    // The division rounds down, so bytes left over after the last whole ID are ignored.
    std::vector<ObjectID> ids(bytes.size() / sizeof(ObjectID), 0);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!ids.empty()) std::memcpy(ids.data(), bytes.data(), ids.size() * sizeof(ObjectID));
    return ids;
}

WexBase::Data bytesOf(const std::string& text) { return WexBase::Data(text.begin(), text.end()); }

// The reverse of getIDs(): the IDs are copied in this machine's byte order, with no count in
// front.
WexBase::Data bytesOf(const std::vector<ObjectID>& ids) {
    WexBase::Data bytes(ids.size() * sizeof(ObjectID));
    if (!ids.empty()) std::memcpy(bytes.data(), ids.data(), bytes.size());
    return bytes;
}

} // namespace platform::audio
