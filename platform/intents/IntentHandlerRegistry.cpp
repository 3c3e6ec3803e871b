/*
 * Maps an intent class to its handling description and handler factory, with one lock guarding
 * both the map and the generation counter. Registering a class again replaces its entry, and the
 * returned Cancellable removes just the registration it was made for.
 */
#include "platform/intents/IntentHandlerRegistry.hpp"

namespace platform::intents {

WexBase::Cancellable IntentHandlerRegistry::registerHandler(IntentHandlingDescription description,
                                                            HandlerFactory makeHandler) {
    // Copied before description is moved into the entry; the cancel callback keeps its own copy
    // too.
    const std::string intentClass(description.intentClass);
    std::uint64_t generation = 0;
    {
        WexBase::UnfairLockGuard guard(lock_);
        generation = nextGeneration_++;
        entries_.insert_or_assign(intentClass,
                                  Registered{Entry{std::move(description), std::move(makeHandler)}, generation});
    }
    // Holding the registry weakly keeps a leftover Cancellable from prolonging its life.
    return WexBase::Cancellable([weak = weak_from_this(), intentClass, generation] {
        const auto registry = weak.lock();
        if (!registry) return;
        // The entry is destroyed outside the lock: its factory may hold anything.
        Registered removed;
        {
            WexBase::UnfairLockGuard guard(registry->lock_);
            const auto found = registry->entries_.find(intentClass);
            // If registration 7 was replaced by 8, cancelling 7 finds generation 8 and leaves it
            // in place.
            if (found == registry->entries_.end() || found->second.generation != generation) return;
            removed = std::move(found->second);
            registry->entries_.erase(found);
        }
    });
}

std::optional<IntentHandlerRegistry::Entry> IntentHandlerRegistry::entry(std::string_view intentClass) const {
    WexBase::UnfairLockGuard guard(lock_);
    const auto found = entries_.find(intentClass);
    if (found == entries_.end()) return std::nullopt;
    // Copied under the lock, so the caller can use the entry after a later replacement or removal.
    return found->second.entry;
}

} // namespace platform::intents
