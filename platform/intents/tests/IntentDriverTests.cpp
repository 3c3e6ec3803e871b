// The driver's order and stopping rules and the registry's replacement rule,
// over one small intent class with one resolved parameter.

#include "platform/intents/IntentDriver.hpp"
#include "platform/intents/IntentsError.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform::intents;

// The class name ties the test together: probeDescription() registers under staticClassName, and
// className() gives the same text for an intent held as an INIntent.
class ProbeIntent : public INIntent {
public:
    static constexpr std::string_view staticClassName = "ProbeIntent";
    std::string_view className() const override { return staticClassName; }
};

class ProbeResponse : public INIntentResponse {
public:
    static constexpr std::string_view staticClassName = "ProbeResponse";
    std::string_view className() const override { return staticClassName; }
};

class ProbeResult : public INEnumResolutionResult {
public:
    static constexpr std::string_view staticClassName = "ProbeResult";
    using INEnumResolutionResult::INEnumResolutionResult;
    static ProbeResult success(std::int64_t value) { return successWithResolvedValue<ProbeResult>(value); }
    static ProbeResult confirm(std::int64_t value) {
        return confirmationRequiredWithValueToConfirm<ProbeResult>(value);
    }
};

// Answers as the test sets it and records the steps in order.
struct ProbeScript {
    // Must be set before a run, since the resolve step dereferences it unchecked. It holds the
    // base type by value, as that is what a description's resolve function returns.
    std::optional<INResolutionResult> resolution;
    std::optional<std::int64_t> confirmationCode; // none: no confirmation
    std::vector<std::string> steps;
};

// Builds a description whose steps ignore the handler they are given, so a plain IntentHandler is
// enough in these tests. The functions keep a reference to the script, which must therefore
// outlive each run; respond is a local and is captured by copy.
IntentHandlingDescription probeDescription(ProbeScript& script) {
    const auto respond = [](std::int64_t code) {
        auto response = std::make_shared<ProbeResponse>();
        response->setRawCode(code);
        return response;
    };
    return {
        .intentClass = ProbeIntent::staticClassName,
        .resolutions = {{"value",
                         [&script](IntentHandler&, const INIntent&) {
                             script.steps.push_back("resolve");
                             return *script.resolution;
                         }}},
        .confirm = [&script, respond](IntentHandler&, const INIntent&) -> std::shared_ptr<INIntentResponse> {
            // Returns before recording a step, so an unimplemented confirmation leaves no
            // "confirm" in steps, and the first case expects just resolve and handle.
            if (!script.confirmationCode) return nullptr;
            script.steps.push_back("confirm");
            return respond(*script.confirmationCode);
        },
        .handle = [&script, respond](IntentHandler&, const INIntent&) -> std::shared_ptr<INIntentResponse> {
            script.steps.push_back("handle");
            return respond(INIntentResponse::codeSuccess);
        },
        .options = {},
    };
}

TEST(IntentDriver, RunsResolveConfirmHandleAndStopsAtAnyOtherAnswer) {
    struct Case {
        const char* name;
        INResolutionResult resolution;
        std::optional<std::int64_t> confirmationCode;
        std::vector<std::string> steps;
    };
    // Handling is reached only after a successful resolution and either no confirmation or one
    // that answers codeReady. In the "resolution to confirm" case the script would confirm with
    // codeReady, yet the expected steps end at "resolve", which shows that the confirm step is not
    // even asked.
    const std::vector<Case> cases = {
        {"no confirmation", ProbeResult::success(1), std::nullopt, {"resolve", "handle"}},
        {"confirmed ready", ProbeResult::success(1), INIntentResponse::codeReady, {"resolve", "confirm", "handle"}},
        {"confirmation failed", ProbeResult::success(1), INIntentResponse::codeFailure, {"resolve", "confirm"}},
        {"resolution to confirm", ProbeResult::confirm(1), INIntentResponse::codeReady, {"resolve"}},
        {"unsupported", INResolutionResult::unsupportedWithReason<ProbeResult>(1), std::nullopt, {"resolve"}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Script and registry are made anew for each case, so recorded steps and registrations do
        // not carry over to the next one.
        ProbeScript script{entry.resolution, entry.confirmationCode, {}};
        auto registry = IntentHandlerRegistry::make();
        auto registration =
            registry->registerHandler(probeDescription(script), [] { return std::make_shared<IntentHandler>(); });
        const IntentRun run = IntentDriver({registry}).run(ProbeIntent());
        EXPECT_EQ(script.steps, entry.steps);
        // An assertion that ends the test, because the next line indexes the first element. The
        // resolution is reported in each case, also when it is what stopped the run.
        ASSERT_EQ(run.resolutions.size(), 1u);
        EXPECT_EQ(run.resolutions[0].first, "value");
        // A response comes back only from handling. With codeFailure the confirm step does make a
        // response, but run.response is expected to stay null. Each case lists at least one step,
        // so back() is valid.
        EXPECT_EQ(run.response != nullptr, entry.steps.back() == "handle");
        if (run.response) EXPECT_EQ(run.response->rawCode(), INIntentResponse::codeSuccess);
    }
}

TEST(IntentDriver, EndingAnOlderRegistrationKeepsTheNewerHandler) {
    ProbeScript first{ProbeResult::success(1), std::nullopt, {}};
    ProbeScript second{ProbeResult::success(1), std::nullopt, {}};
    auto registry = IntentHandlerRegistry::make();
    const auto makeHandler = [] { return std::make_shared<IntentHandler>(); };
    auto older = registry->registerHandler(probeDescription(first), makeHandler);
    auto newer = registry->registerHandler(probeDescription(second), makeHandler);
    // By now the class's entry belongs to the second registration, so ending the first must leave
    // it in place. The run below proves it: only the second script records steps.
    older.cancel();

    const IntentDriver driver({registry});
    (void)driver.run(ProbeIntent());
    EXPECT_TRUE(first.steps.empty());
    EXPECT_EQ(second.steps, (std::vector<std::string>{"resolve", "handle"}));

    // Ending the registration that owns the entry removes it. The replaced handler does not come
    // back, so the next run has none and must throw noHandler.
    newer.cancel();
    try {
        (void)driver.run(ProbeIntent());
        FAIL() << "ran without a handler";
    } catch (const IntentsError& error) {
        EXPECT_EQ(error.code(), IntentsError::Code::noHandler);
    }
}

} // namespace
