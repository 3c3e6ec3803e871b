// The scripting gate with the helper's delegate and without: which calls run,
// and what a refused call answers. A refused call's decoding never runs.

#include "helper/Scripting/ScriptingAccessGate.hpp"
#include "helper/Scripting/WexloScriptingAccessDelegate.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexloHelper {
namespace {

// Refuses every call, without an error text.
struct SilentRefusal final : ScriptingAccessDelegate {
    // Leaves the error text unset, so the text in the reply has to come from the gate.
    bool isScriptExecutionAuthorized(const ScriptingEvent&, std::optional<std::string>&) override { return false; }
};

// URL events pass even while scripting is off, but it is the delegate that lets them through: with
// none attached, they are refused like the rest.
TEST(ScriptingAccessGate, RunsOnlyAllowedCallsAndAnswersRefusals) {
    // The delegate's callback captures this by reference, so a change here counts from the next
    // call without a new delegate.
    bool enabled = false;
    const auto helperDelegate = std::make_shared<WexloScriptingAccessDelegate>([&enabled] { return enabled; });
    const auto silent = std::make_shared<SilentRefusal>();
    const ScriptingReply refusedDisabled{ScriptingAccessGate::refusedErrorNumber,
                                         WexloScriptingAccessDelegate::disabledRefusal()};
    const ScriptingReply refusedFallback{ScriptingAccessGate::refusedErrorNumber, ScriptingAccessGate::fallbackRefusal()};

    struct Case {
        const char* name;
        std::shared_ptr<ScriptingAccessDelegate> delegate;
        bool scriptingEnabled;
        std::string eventClass;
        bool runs;
        ScriptingReply reply;
    };
    const std::vector<Case> cases = {
        // The setting is read for each call: off, on, off again.
        {"scripting off", helperDelegate, false, "core", false, refusedDisabled},
        {"scripting turned on", helperDelegate, true, "core", true, {}},
        {"scripting turned off again", helperDelegate, false, "Wxlo", false, refusedDisabled},
        {"URL event with scripting off", helperDelegate, false, "GURL", true, {}},
        {"refusal without an error", silent, true, "core", false, refusedFallback},
        {"no delegate attached", nullptr, true, "core", false, refusedFallback},
        {"no delegate, URL event", nullptr, true, "GURL", false, refusedFallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The gate is new for each case, but the helper's delegate is shared, so a setting
        // remembered from an earlier call would fail the off, on, off cases.
        ScriptingAccessGate gate;
        // The gate does not keep the delegate alive; the case table does.
        gate.setDelegate(c.delegate);
        enabled = c.scriptingEnabled;
        ScriptingReply reply;
        // A count and not a flag, so that decoding twice would fail too.
        int decoded = 0;
        gate.handle({.eventClass = c.eventClass}, reply, [&] { ++decoded; });
        EXPECT_EQ(decoded, c.runs ? 1 : 0);
        EXPECT_EQ(reply, c.reply);
    }
}

TEST(ScriptingAccessGate, HoldsItsDelegateWeakly) {
    ScriptingAccessGate gate;
    auto delegate = std::make_shared<WexloScriptingAccessDelegate>([] { return true; });
    gate.setDelegate(delegate);
    ScriptingReply reply;
    bool ran = false;
    gate.handle({.eventClass = "core"}, reply, [&] { ran = true; });
    EXPECT_TRUE(ran);

    // This was the only owner, so the delegate ends here and the gate behaves as if none had been
    // attached.
    delegate.reset();
    EXPECT_EQ(gate.delegate(), nullptr);
    // Cleared because the first call set it, which would hide whether the second one ran.
    ran = false;
    gate.handle({.eventClass = "core"}, reply, [&] { ran = true; });
    EXPECT_FALSE(ran);
    // The reply object is reused, but the allowed call left no error in it, so this text comes
    // from the second call.
    EXPECT_EQ(reply.errorString, ScriptingAccessGate::fallbackRefusal());
}

} // namespace
} // namespace WexloHelper
