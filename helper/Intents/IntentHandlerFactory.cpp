/*
 * Turns an intent into a handler through the registry entry stored under its class name; the
 * constructor refuses a null registry, so the lookup can dereference it without a check.
 */
#include "helper/Intents/IntentHandlerFactory.hpp"

#include <stdexcept>
#include <utility>

namespace WexloHelper {

IntentHandlerFactory::IntentHandlerFactory(std::shared_ptr<const platform::intents::IntentHandlerRegistry> registry)
    : registry_(std::move(registry)) {
    if (!registry_) throw std::invalid_argument("IntentHandlerFactory needs a registry");
}

std::shared_ptr<platform::intents::IntentHandler>
IntentHandlerFactory::instantiateHandler(const platform::intents::INIntent& intent) const {
    const auto entry = registry_->entry(intent.className());
    return entry ? entry->makeHandler() : nullptr;
}

} // namespace WexloHelper
