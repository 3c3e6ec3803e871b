/*
 * Builds, for each intent of the table, the out-of-line part of its handling class and the
 * description through which a driver can run it without knowing that class. The description holds
 * functions on the base types: each casts the handler and the intent down to N's classes, calls
 * one virtual method and returns the answer in a type common to all intents. Optional methods get
 * a fallback here that stands for no answer, and erasedDefault() brings default values of either
 * shape to one form.
 */
#include "WexCore/Intents/IntentHandling.hpp"

namespace WexCore {

namespace {

using platform::intents::INIntent;
using platform::intents::INIntentResponse;
using platform::intents::INObject;
using platform::intents::INObjectCollection;
using platform::intents::IntentHandler;
using platform::intents::PropertyValue;

// Takes the default of a single object parameter: a shared_ptr<IntentDevice> converts to
// shared_ptr<INObject> but cannot match the list overload below. Null becomes nullopt, so a
// missing default does not look like a present value that holds null.
std::optional<PropertyValue> erasedDefault(std::shared_ptr<INObject> object) {
    if (!object) return std::nullopt;
    return PropertyValue(std::move(object));
}

template <class T>
std::optional<PropertyValue> erasedDefault(std::optional<std::vector<std::shared_ptr<T>>> list) {
    // Only an absent list means no default; an engaged but empty one still yields a value, holding
    // an empty ObjectList.
    if (!list) return std::nullopt;
    return PropertyValue(platform::intents::ObjectList(list->begin(), list->end()));
}

} // namespace

// The empty {} is a null pointer for an object parameter and a disengaged optional for a list, and
// erasedDefault() turns both into nullopt. The return type is spelled through N##IntentHandling
// because class scope opens only after the method's qualified name.
#define WEX_INTENT_DEFINE_OPTIONS(N, name, Name, ObjectType)                                                           \
    N##IntentHandling::Intent::Name##Type N##IntentHandling::default##Name##For##N(const Intent&) { return {}; }       \
    std::optional<std::vector<std::shared_ptr<ObjectType>>> N##IntentHandling::provide##Name##OptionsFor##N(           \
        const Intent&) {                                                                                               \
        return std::nullopt;                                                                                           \
    }

// The casts are unchecked, so an entry may run only with a handler and an intent of N's own
// classes. For GetDeviceBattery the row gives the key "battery" and a call to
// resolveBatteryForGetDeviceBattery().
#define WEX_INTENT_RESOLUTION_ENTRY(N, name, Name, Result)                                                             \
    {#name, [](IntentHandler& handler, const INIntent& intent) -> platform::intents::INResolutionResult {              \
         return static_cast<N##IntentHandling&>(handler).resolve##Name##For##N(static_cast<const N##Intent&>(intent)); \
     }},

// Pairs two functions under one parameter key: the options, widened to a collection of INObject,
// and the default. Nothing is caught here, so an exception from the handler's options method
// reaches the caller.
#define WEX_INTENT_OPTIONS_ENTRY(N, name, Name, ObjectType)                                                            \
    {#name,                                                                                                            \
     [](IntentHandler& handler, const INIntent& intent) {                                                              \
         return INObjectCollection<INObject>(                                                                          \
             static_cast<N##IntentHandling&>(handler).provide##Name##OptionsCollectionFor##N(                          \
                 static_cast<const N##Intent&>(intent)));                                                              \
     },                                                                                                                \
     [](IntentHandler& handler, const INIntent& intent) {                                                              \
         return erasedDefault(                                                                                          \
             static_cast<N##IntentHandling&>(handler).default##Name##For##N(static_cast<const N##Intent&>(intent)));   \
     }},

// The description is a function-local static, built on the first call and valid by reference from
// then on. Its designated initializers must keep the member order of IntentHandlingDescription. An
// intent whose rows are WEX_INTENT_NONE gets empty resolution and option lists.
#define WEX_INTENT_DEFINE_HANDLING(N, PARAMETERS, RESPONSE, CODES, TEMPLATES, RESOLUTIONS, OPTIONS)                    \
    std::shared_ptr<N##IntentResponse> N##IntentHandling::confirm##N(const Intent&) { return nullptr; }                \
    OPTIONS(WEX_INTENT_DEFINE_OPTIONS, N)                                                                              \
    const platform::intents::IntentHandlingDescription& N##IntentHandling::handlingDescription() {                     \
        static const platform::intents::IntentHandlingDescription description{                                         \
            .intentClass = N##Intent::staticClassName,                                                                 \
            .resolutions = {RESOLUTIONS(WEX_INTENT_RESOLUTION_ENTRY, N)},                                              \
            .confirm = [](IntentHandler& handler, const INIntent& intent) -> std::shared_ptr<INIntentResponse> {       \
                return static_cast<N##IntentHandling&>(handler).confirm##N(static_cast<const N##Intent&>(intent));     \
            },                                                                                                         \
            .handle = [](IntentHandler& handler, const INIntent& intent) -> std::shared_ptr<INIntentResponse> {        \
                return static_cast<N##IntentHandling&>(handler).handle##N(static_cast<const N##Intent&>(intent));      \
            },                                                                                                         \
            .options = {OPTIONS(WEX_INTENT_OPTIONS_ENTRY, N)},                                                         \
        };                                                                                                             \
        return description;                                                                                            \
    }
WEX_INTENTS(WEX_INTENT_DEFINE_HANDLING)
#undef WEX_INTENT_DEFINE_HANDLING
#undef WEX_INTENT_OPTIONS_ENTRY
#undef WEX_INTENT_RESOLUTION_ENTRY
#undef WEX_INTENT_DEFINE_OPTIONS

} // namespace WexCore
