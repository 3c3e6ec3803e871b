/*
 * Emits the property table and the accessor bodies of each object type in the table.
 */
#include "WexCore/Intents/IntentObjects.hpp"

namespace WexCore {

// The static vector outlives the call, so the returned span stays valid; a type listed with
// WEX_INTENT_NONE gets an empty one.
#define WEX_INTENT_DEFINE_OBJECT(Type, PROPERTIES)                                                                     \
    std::span<const platform::intents::PropertySpec> Type::propertySpecs() {                                           \
        static const std::vector<platform::intents::PropertySpec> specs{PROPERTIES(WEX_INTENT_PROPERTY_SPEC, Type)};   \
        return specs;                                                                                                  \
    }                                                                                                                  \
    PROPERTIES(WEX_INTENT_DEFINE_ACCESSORS, Type)
WEX_INTENT_OBJECTS(WEX_INTENT_DEFINE_OBJECT)
#undef WEX_INTENT_DEFINE_OBJECT

} // namespace WexCore
