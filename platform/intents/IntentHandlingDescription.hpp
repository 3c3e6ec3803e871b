#pragma once

// What the driver needs to run one intent class's handling protocol, without
// knowing its types: the resolve steps parameter by parameter, the optional
// confirmation, the handling, and for each parameter whose options the
// handler supplies, its options and default. The typed protocols fill one
// description each; every function receives the handler the registry made
// for the intent's class and the intent itself (of that class).
//
// Each step blocks until the handler answers, in place of the completion and
// asynchronous pair; an options request that cannot be answered throws the
// handler's error.

#include "platform/intents/DynamicPropertyObject.hpp"
#include "platform/intents/INIntent.hpp"
#include "platform/intents/INIntentResponse.hpp"
#include "platform/intents/INObjectCollection.hpp"
#include "platform/intents/INResolutionResult.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::intents {

// The base of every handler.
class IntentHandler {
public:
    virtual ~IntentHandler() = default;
};

struct IntentHandlingDescription {
    using Respond = std::function<std::shared_ptr<INIntentResponse>(IntentHandler&, const INIntent&)>;

    struct Resolution {
        std::string_view parameter;
        std::function<INResolutionResult(IntentHandler&, const INIntent&)> resolve;
    };

    struct OptionsRequest {
        std::string_view parameter;
        std::function<INObjectCollection<INObject>(IntentHandler&, const INIntent&)> provideOptionsCollection;
        // The default value, or none (also when the handler offers no default).
        std::function<std::optional<PropertyValue>(IntentHandler&, const INIntent&)> defaultValue;
    };

    std::string_view intentClass;
    std::vector<Resolution> resolutions;
    // Gives nullptr when the handler does not implement confirmation.
    Respond confirm;
    Respond handle;
    std::vector<OptionsRequest> options;
};

} // namespace platform::intents
