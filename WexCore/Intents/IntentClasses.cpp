/*
 * Expands the intent table into registration calls, and keeps one registry filled that way for the
 * whole process.
 */
#include "WexCore/Intents/IntentClasses.hpp"

#include "WexCore/Intents/IntentObjects.hpp"
#include "WexCore/Intents/IntentTable.hpp"
#include "WexCore/Intents/Intents.hpp"

#include <memory>

namespace WexCore {

void registerIntentClasses(platform::intents::ClassRegistry& registry) {
#define WEX_INTENT_REGISTER_OBJECT(Type, PROPERTIES) registry.registerObjectClass<Type>();
#define WEX_INTENT_REGISTER_INTENT(N, PARAMETERS, RESPONSE, CODES, TEMPLATES, RESOLUTIONS, OPTIONS)                    \
    registry.registerIntentClass<N##Intent>();                                                                         \
    registry.registerResponseClass<N##IntentResponse>();
    // Registers the object types first, then for each intent its class followed by its response
    // class; a new table row needs no edit here.
    WEX_INTENT_OBJECTS(WEX_INTENT_REGISTER_OBJECT)
    WEX_INTENTS(WEX_INTENT_REGISTER_INTENT)
#undef WEX_INTENT_REGISTER_INTENT
#undef WEX_INTENT_REGISTER_OBJECT
}

const platform::intents::ClassRegistry& intentClasses() {
    // The lambda fills the registry before the static is set, so concurrent first callers wait and
    // then see it complete.
    static const std::unique_ptr<platform::intents::ClassRegistry> registry = [] {
        auto made = std::make_unique<platform::intents::ClassRegistry>();
        registerIntentClasses(*made);
        return made;
    }();
    return *registry;
}

} // namespace WexCore
