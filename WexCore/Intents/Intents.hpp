#pragma once

// The twenty intents and their responses, generated from IntentTable.hpp.
// For an intent N (ConnectBluetoothDevice ... SetTrueToneState):
//
// - N##Intent, an INIntent whose parameters are properties stored by name,
//   with a getter and a setter each (IntentObjects.hpp tells their types);
// - N##IntentResponse, an INIntentResponse with
//     N##IntentResponse()                   code 0 (unspecified), no activity;
//     N##IntentResponse(code, activity)     the code as given, the activity (or none);
//     code() / setCode(code)                any raw value, unchecked;
//     its output properties;
//     one class constructor per response template that carries an output
//     property (failureIntentResponseWithHeadset(headset) ...): that
//     template's code, no activity, the property set;
// - N##IntentResponseCode (IntentEnumerations.hpp).
//
// A response decoded from its keyed form starts at code 0: it reads no code
// of its own (platform/intents/INIntentResponse.hpp).

#include "WexCore/Intents/IntentEnumerations.hpp"
#include "WexCore/Intents/IntentObjects.hpp"
#include "WexCore/Intents/IntentTable.hpp"
#include "platform/intents/INIntent.hpp"
#include "platform/intents/INIntentResponse.hpp"
#include "platform/intents/UserActivity.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace WexCore {

#define WEX_INTENT_DECLARE_TEMPLATE(N, constructor, codeCase, Name)                                                    \
    static std::shared_ptr<N> constructor(Name##Type value);

#define WEX_INTENT_DECLARE_INTENT(N, PARAMETERS, RESPONSE, CODES, TEMPLATES, RESOLUTIONS, OPTIONS)                     \
    class N##Intent : public platform::intents::INIntent {                                                             \
    public:                                                                                                            \
        static constexpr std::string_view staticClassName = #N "Intent";                                               \
        std::string_view className() const override { return staticClassName; }                                        \
        static std::span<const platform::intents::PropertySpec> propertySpecs();                                       \
        PARAMETERS(WEX_INTENT_DECLARE_ACCESSORS, N##Intent)                                                            \
    };                                                                                                                 \
    class N##IntentResponse : public platform::intents::INIntentResponse {                                             \
    public:                                                                                                            \
        using Code = N##IntentResponseCode;                                                                            \
        static constexpr std::string_view staticClassName = #N "IntentResponse";                                       \
        N##IntentResponse() = default;                                                                                 \
        N##IntentResponse(Code code, std::optional<platform::intents::UserActivity> userActivity);                     \
        std::string_view className() const override { return staticClassName; }                                        \
        static std::span<const platform::intents::PropertySpec> propertySpecs();                                       \
        Code code() const { return static_cast<Code>(rawCode()); }                                                     \
        void setCode(Code code) { setRawCode(static_cast<std::int64_t>(code)); }                                       \
        RESPONSE(WEX_INTENT_DECLARE_ACCESSORS, N##IntentResponse)                                                      \
        TEMPLATES(WEX_INTENT_DECLARE_TEMPLATE, N##IntentResponse)                                                      \
    };
WEX_INTENTS(WEX_INTENT_DECLARE_INTENT)
#undef WEX_INTENT_DECLARE_INTENT
#undef WEX_INTENT_DECLARE_TEMPLATE

} // namespace WexCore
