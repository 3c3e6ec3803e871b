/*
 * Looks up the entry for an intent's class, makes a handler from it and calls the steps its
 * description lists. A full run resolves, confirms and handles on one handler, stopping early when
 * a step does not let it go on; options and defaults use a handler of their own per call. The
 * entry is a local copy that must outlive the use of any request found in it.
 */
#include "platform/intents/IntentDriver.hpp"

#include "platform/intents/IntentsError.hpp"

#include <stdexcept>
#include <string>

namespace platform::intents {

IntentDriver::IntentDriver(std::shared_ptr<IntentHandlerRegistry> registry) : registry_(std::move(registry)) {
    if (!registry_) throw std::invalid_argument("IntentDriver needs a handler registry");
}

IntentHandlerRegistry::Entry IntentDriver::entry(const INIntent& intent) const {
    auto found = registry_->entry(intent.className());
    if (!found) {
        throw IntentsError(IntentsError::Code::noHandler,
                           "no handler is registered for " + std::string(intent.className()));
    }
    return std::move(*found);
}

IntentRun IntentDriver::run(const INIntent& intent) const {
    const auto found = entry(intent);
    const auto handler = found.makeHandler();
    IntentRun run;
    for (const auto& resolution : found.description.resolutions) {
        run.resolutions.emplace_back(resolution.parameter, resolution.resolve(*handler, intent));
        // The stopping result is kept as the last element: if the second of three parameters needs
        // disambiguation, resolutions holds two results, and confirmation and response stay null.
        if (run.resolutions.back().second.kind() != INResolutionResult::Kind::success) return run;
    }
    if (found.description.confirm) {
        run.confirmation = found.description.confirm(*handler, intent);
        // A null confirmation does not stop the run, but any code other than 1 does, including
        // codeSuccess (4) and the default 0.
        if (run.confirmation && run.confirmation->rawCode() != INIntentResponse::codeReady) return run;
    }
    run.response = found.description.handle(*handler, intent);
    return run;
}

// The reference points into the entry passed in, so callers keep that entry in a local until they
// are done with the request.
const IntentHandlingDescription::OptionsRequest& IntentDriver::optionsRequest(const IntentHandlerRegistry::Entry& entry,
                                                                              std::string_view parameter) {
    for (const auto& request : entry.description.options) {
        if (request.parameter == parameter) return request;
    }
    throw IntentsError(IntentsError::Code::unknownParameter,
                       std::string(entry.description.intentClass) + " offers no options for " + std::string(parameter));
}

INObjectCollection<INObject> IntentDriver::provideOptions(const INIntent& intent, std::string_view parameter) const {
    const auto found = entry(intent);
    const auto& request = optionsRequest(found, parameter);
    // Made after the parameter is found, so an unknown parameter throws without running the
    // factory.
    const auto handler = found.makeHandler();
    return request.provideOptionsCollection(*handler, intent);
}

std::optional<PropertyValue> IntentDriver::defaultValue(const INIntent& intent, std::string_view parameter) const {
    const auto found = entry(intent);
    const auto& request = optionsRequest(found, parameter);
    const auto handler = found.makeHandler();
    return request.defaultValue(*handler, intent);
}

} // namespace platform::intents
