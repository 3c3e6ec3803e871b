#pragma once

// Which handler answers which intent class: one factory per class, asked for
// a new handler each time an intent of that class runs (IntentDriver).
//
// Intents are meant to become bus methods and command verbs of the helper,
// where any local program can reach them. The layer that exposes them must
// first pass platform/xpc's sender check (same user, executable inside the
// installation) and decide whether the scripting gate applies; nothing here
// checks a caller. The only outside input this layer reads is the keyed form
// of objects, intents and responses, which decodes against registered classes
// only and fails with IntentsError.
//
// A program's runtime makes the one registry of the process and passes it to
// whoever registers handlers and to the driver that runs them.
//
//   auto registry = IntentHandlerRegistry::make();
//   WexBase::Cancellable registration = registry->registerHandler(description, [] { return makeHandler(); });
//
// Registration and look-ups may come from any thread. A later registration
// for the same class replaces the earlier one; ending a registration removes
// the class's handler only while it is still the one it registered.

#include "platform/intents/IntentHandlingDescription.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::intents {

class IntentHandlerRegistry : public std::enable_shared_from_this<IntentHandlerRegistry> {
public:
    using HandlerFactory = std::function<std::shared_ptr<IntentHandler>()>;

    struct Entry {
        IntentHandlingDescription description;
        HandlerFactory makeHandler;
    };

    static std::shared_ptr<IntentHandlerRegistry> make() {
        return std::shared_ptr<IntentHandlerRegistry>(new IntentHandlerRegistry());
    }

    WexBase::Cancellable registerHandler(IntentHandlingDescription description, HandlerFactory makeHandler);

    // The entry of the intent class, or none.
    std::optional<Entry> entry(std::string_view intentClass) const;

private:
    IntentHandlerRegistry() = default;

    struct Registered {
        Entry entry;
        std::uint64_t generation;
    };

    mutable WexBase::UnfairLock lock_;
    std::map<std::string, Registered, std::less<>> entries_ WEX_GUARDED_BY(lock_);
    std::uint64_t nextGeneration_ WEX_GUARDED_BY(lock_) = 1;
};

} // namespace platform::intents
