#pragma once

// Runs an intent through the handler registered for its class, in the
// protocol's order: the resolve steps parameter by parameter, then the
// confirmation when the handler implements it, then the handling. A
// resolution other than success stops the run there (the caller asks the
// user and runs again), and so does a confirmation whose code is not ready
// (1). Options and defaults are asked for one parameter at a time, when a
// value is being picked.
//
//   IntentDriver driver(registry);               // the process's registry, from its runtime
//   const IntentRun run = driver.run(intent);
//   if (run.response) reply(run.response->rawCode(), ...);
//
// Each call makes a new handler from the class's factory and blocks until the
// handler answers; it may be called from any thread. Throws IntentsError
// (noHandler, unknownParameter); a handler's own errors pass through.

#include "platform/intents/IntentHandlerRegistry.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::intents {

struct IntentRun {
    // In the order they ran, up to and including the first that was not success.
    std::vector<std::pair<std::string_view, INResolutionResult>> resolutions;
    // The confirmation's response, when the handler confirmed.
    std::shared_ptr<INIntentResponse> confirmation;
    // The handling's response; none when a resolution or the confirmation stopped the run.
    std::shared_ptr<INIntentResponse> response;
};

class IntentDriver {
public:
    // Throws std::invalid_argument when the registry is null.
    explicit IntentDriver(std::shared_ptr<IntentHandlerRegistry> registry);

    IntentRun run(const INIntent& intent) const;
    INObjectCollection<INObject> provideOptions(const INIntent& intent, std::string_view parameter) const;
    std::optional<PropertyValue> defaultValue(const INIntent& intent, std::string_view parameter) const;

private:
    IntentHandlerRegistry::Entry entry(const INIntent& intent) const;
    static const IntentHandlingDescription::OptionsRequest& optionsRequest(const IntentHandlerRegistry::Entry& entry,
                                                                           std::string_view parameter);

    const std::shared_ptr<IntentHandlerRegistry> registry_;
};

} // namespace platform::intents
