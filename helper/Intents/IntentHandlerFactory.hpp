#pragma once

// The handler of an intent that reaches the helper: a new one from the
// factory registered for the intent's class in the process's registry, or
// none when no handler is registered for that class.
//
//   IntentHandlerFactory factory(registry);
//   if (auto handler = factory.instantiateHandler(intent)) run(*handler, intent);

#include "platform/intents/INIntent.hpp"
#include "platform/intents/IntentHandlerRegistry.hpp"

#include <memory>

namespace WexloHelper {

class IntentHandlerFactory {
public:
    // Throws std::invalid_argument when the registry is null.
    explicit IntentHandlerFactory(std::shared_ptr<const platform::intents::IntentHandlerRegistry> registry);

    std::shared_ptr<platform::intents::IntentHandler> instantiateHandler(const platform::intents::INIntent& intent) const;

private:
    const std::shared_ptr<const platform::intents::IntentHandlerRegistry> registry_;
};

} // namespace WexloHelper
