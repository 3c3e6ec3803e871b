#pragma once

// The twenty handling protocols, generated from IntentTable.hpp by one rule.
// For an intent N (N##IntentHandling, with Intent and Response its types):
//
//   handle<N>(intent)                          required: the response;
//   confirm<N>(intent)                         optional: the response, or
//                                              nullptr when not implemented;
//   resolve<P>For<N>(intent)                   required for each resolved
//                                              parameter P: its resolution result;
//   provide<P>OptionsCollectionFor<N>(intent)  required for each parameter whose
//                                              options the handler supplies;
//                                              throws when it cannot answer;
//   default<P>For<N>(intent)                   optional: the default value
//                                              (a list for a list parameter), none
//                                              unless implemented;
//   provide<P>OptionsFor<N>(intent)            optional, the older options form:
//                                              none unless implemented.
//
// Each requirement blocks and returns its answer, in place of the completion
// and asynchronous pair. registerIntentHandler() puts a handler factory in a
// platform::intents::IntentHandlerRegistry, where IntentDriver runs it.

#include "WexCore/Intents/IntentResolutionResults.hpp"
#include "WexCore/Intents/IntentTable.hpp"
#include "WexCore/Intents/Intents.hpp"
#include "platform/intents/INObjectCollection.hpp"
#include "platform/intents/IntentHandlerRegistry.hpp"
#include "platform/intents/IntentHandlingDescription.hpp"

#include "WexBase/Cancellable.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace WexCore {

#define WEX_INTENT_DECLARE_RESOLVE(N, name, Name, Result)                                                              \
    virtual Result resolve##Name##For##N(const Intent& intent) = 0;

#define WEX_INTENT_DECLARE_OPTIONS(N, name, Name, ObjectType)                                                          \
    virtual platform::intents::INObjectCollection<ObjectType> provide##Name##OptionsCollectionFor##N(                  \
        const Intent& intent) = 0;                                                                                     \
    virtual Intent::Name##Type default##Name##For##N(const Intent& intent);                                            \
    virtual std::optional<std::vector<std::shared_ptr<ObjectType>>> provide##Name##OptionsFor##N(const Intent& intent);

#define WEX_INTENT_DECLARE_HANDLING(N, PARAMETERS, RESPONSE, CODES, TEMPLATES, RESOLUTIONS, OPTIONS)                   \
    class N##IntentHandling : public platform::intents::IntentHandler {                                                \
    public:                                                                                                            \
        using Intent = N##Intent;                                                                                      \
        using Response = N##IntentResponse;                                                                            \
        virtual std::shared_ptr<Response> handle##N(const Intent& intent) = 0;                                         \
        virtual std::shared_ptr<Response> confirm##N(const Intent& intent);                                            \
        RESOLUTIONS(WEX_INTENT_DECLARE_RESOLVE, N)                                                                     \
        OPTIONS(WEX_INTENT_DECLARE_OPTIONS, N)                                                                         \
        /* How the driver runs this protocol. */                                                                       \
        static const platform::intents::IntentHandlingDescription& handlingDescription();                              \
    };
WEX_INTENTS(WEX_INTENT_DECLARE_HANDLING)
#undef WEX_INTENT_DECLARE_HANDLING
#undef WEX_INTENT_DECLARE_OPTIONS
#undef WEX_INTENT_DECLARE_RESOLVE

// Registers `makeHandler` as the maker of the handlers of Handling's intent
// class, until the returned token ends.
template <class Handling>
WexBase::Cancellable registerIntentHandler(platform::intents::IntentHandlerRegistry& registry,
                                           std::function<std::shared_ptr<Handling>()> makeHandler) {
    return registry.registerHandler(
        Handling::handlingDescription(),
        [makeHandler = std::move(makeHandler)]() -> std::shared_ptr<platform::intents::IntentHandler> {
            return makeHandler();
        });
}

} // namespace WexCore
