/*
 * Turns the intent table into the member definitions that the header's macros declare. WEX_INTENTS
 * applies the definition macro to the table's entries, and that macro passes smaller ones on to
 * the entry's parameter, response and template lists. Declarations and definitions come from the
 * same table, so a change to an entry reaches both.
 */
#include "WexCore/Intents/Intents.hpp"

#include <vector>

namespace WexCore {

// N is the full response class here, as the TEMPLATES line below passes N##IntentResponse. Name is
// pasted into both the value's type and the setter: Headset would give HeadsetType and setHeadset,
// so both must exist in the class.
#define WEX_INTENT_DEFINE_TEMPLATE(N, constructor, codeCase, Name)                                                     \
    std::shared_ptr<N> N::constructor(Name##Type value) {                                                              \
        auto response = std::make_shared<N>(Code::codeCase, std::nullopt);                                             \
        response->set##Name(std::move(value));                                                                         \
        return response;                                                                                               \
    }

// Each specs vector is a function-local static, built on the first call and kept until exit, so
// the returned span stays valid. The response constructor delegates to the default one, then
// overwrites code and activity. CODES, RESOLUTIONS and OPTIONS go unused but must stay, since the
// table passes them by position.
#define WEX_INTENT_DEFINE_INTENT(N, PARAMETERS, RESPONSE, CODES, TEMPLATES, RESOLUTIONS, OPTIONS)                      \
    std::span<const platform::intents::PropertySpec> N##Intent::propertySpecs() {                                      \
        static const std::vector<platform::intents::PropertySpec> specs{                                               \
            PARAMETERS(WEX_INTENT_PROPERTY_SPEC, N##Intent)};                                                          \
        return specs;                                                                                                  \
    }                                                                                                                  \
    PARAMETERS(WEX_INTENT_DEFINE_ACCESSORS, N##Intent)                                                                 \
    N##IntentResponse::N##IntentResponse(Code code, std::optional<platform::intents::UserActivity> userActivity)       \
        : N##IntentResponse() {                                                                                        \
        setCode(code);                                                                                                 \
        setUserActivity(std::move(userActivity));                                                                      \
    }                                                                                                                  \
    std::span<const platform::intents::PropertySpec> N##IntentResponse::propertySpecs() {                              \
        static const std::vector<platform::intents::PropertySpec> specs{                                               \
            RESPONSE(WEX_INTENT_PROPERTY_SPEC, N##IntentResponse)};                                                    \
        return specs;                                                                                                  \
    }                                                                                                                  \
    RESPONSE(WEX_INTENT_DEFINE_ACCESSORS, N##IntentResponse)                                                           \
    TEMPLATES(WEX_INTENT_DEFINE_TEMPLATE, N##IntentResponse)
// Nested macros expand only here, so WEX_INTENT_DEFINE_TEMPLATE must still be defined at this
// point and the #undef lines must follow.
WEX_INTENTS(WEX_INTENT_DEFINE_INTENT)
#undef WEX_INTENT_DEFINE_INTENT
#undef WEX_INTENT_DEFINE_TEMPLATE

} // namespace WexCore
