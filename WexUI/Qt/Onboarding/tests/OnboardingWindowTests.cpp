/*
 * Drives real windows over real flows, with scripted steps in place of the application's own. Each
 * test builds steps from a Script, wraps them in a flow on the main queue, then presses keys or
 * buttons and reads the widgets back by object name. Since presses and updates pass through
 * queues, the tests wait for a visible effect before checking the details. The steps count their
 * action calls, which shows whether a press reached the flow.
 */
#include "WexUI/Qt/Onboarding/OnboardingButtons.hpp"
#include "WexUI/Qt/Onboarding/OnboardingFlowWindow.hpp"
#include "WexUI/Qt/Onboarding/OnboardingNavigation.hpp"

#include "WexUI/Onboarding/OnboardingFlow.hpp"

#include "WexBase/Error.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include "testing/ui/PlainTextCheck.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace WexUI {
namespace {

// A step whose texts and action the test sets.
class WindowStep : public OnboardingStep {
public:
    // The tests fill this with designated initialisers, which must follow the order of the fields
    // here; a field left out keeps the default given below.
    struct Script {
        std::string title = "Step";
        std::optional<std::string> subtitle{};
        std::optional<std::string> defaultTitle = "Continue";
        std::optional<std::string> secondaryTitle{};
        std::optional<std::string> tertiaryTitle{};
        bool hidesHeader = false;
        // The default action waits for this when set.
        std::shared_future<void> release{};
        // Makes the default action throw, after any wait on release.
        bool fails = false;
    };

    WindowStep(std::string id, Script script) : OnboardingStep(std::move(id)), script_(std::move(script)) {}

    std::string title() const override { return script_.title; }
    std::optional<std::string> subtitle() const override { return script_.subtitle; }
    std::optional<std::string> defaultButtonTitle() const override { return script_.defaultTitle; }
    std::optional<std::string> secondaryButtonTitle() const override { return script_.secondaryTitle; }
    std::optional<std::string> tertiaryButtonTitle() const override { return script_.tertiaryTitle; }
    bool hidesHeader() const override { return script_.hidesHeader; }
    void performAction(std::stop_token) override {
        // Counted before the wait, so an action that is still blocked is already included.
        ++actions;
        if (script_.release.valid()) script_.release.wait();
        // The tags in the message let the test tell plain text from rendered markup.
        if (script_.fails) throw WexBase::Error("The headset did not answer <b>in time</b>.");
    }
    void performSecondaryAction(std::stop_token) override { ++secondaryActions; }

    // Atomic, as an action may run on another thread than the one where the test reads the count.
    std::atomic<int> actions{0};
    std::atomic<int> secondaryActions{0};

private:
    const Script script_;
};

// The flow takes pointers to the base type, so the list is copied over first. It starts at the
// first step, which means steps must not be empty.
std::shared_ptr<OnboardingFlow> makeFlow(const std::vector<std::shared_ptr<WindowStep>>& steps) {
    std::vector<OnboardingStepPtr> list(steps.begin(), steps.end());
    return std::make_shared<OnboardingFlow>(list, list.front(), platform::dispatch::mainQueue());
}

QPushButton* button(QWidget& window, const char* name) { return window.findChild<QPushButton*>(name); }

// Missing, hidden and empty labels all read as an empty string. A label inside a hidden header
// counts as hidden too, because isVisible also depends on the parents.
QString labelText(QWidget& window, const char* name) {
    auto* label = window.findChild<QLabel*>(name);
    return label && label->isVisible() ? label->text() : QString();
}

struct ButtonsCase {
    WindowStep::Script script;
    std::vector<std::string> shown; // default, secondary, tertiary as shown ("" hidden)
};

// Buttons without a title are hidden, the others show their titles; the
// header shows the title and subtitle as plain text, or nothing when hidden.
TEST(OnboardingFlowWindow, ShowsTheTitledButtonsAndTheHeader) {
    // Cases that leave out defaultTitle expect "Continue", the Script's default; the third sets it
    // to nullopt to hide the button.
    const std::vector<ButtonsCase> cases = {
        {{.title = "Welcome"}, {"Continue", "", ""}},
        {{.title = "Pair", .subtitle = "Hold the <b>button</b>", .secondaryTitle = "Skip"}, {"Continue", "Skip", ""}},
        {{.defaultTitle = std::nullopt, .secondaryTitle = "Later", .tertiaryTitle = "Help"}, {"", "Later", "Help"}},
        {{.title = "Hidden", .tertiaryTitle = "Back", .hidesHeader = true}, {"Continue", "", "Back"}},
    };
    for (const auto& test : cases) {
        auto step = std::make_shared<WindowStep>("step", test.script);
        auto flow = makeFlow({step});
        OnboardingFlowWindow window(flow);
        window.show();
        ASSERT_TRUE(WexTesting::waitFor([&] { return window.isVisible(); }));
        std::vector<std::string> shown;
        for (const char* name : {"defaultButton", "secondaryButton", "tertiaryButton"}) {
            auto* found = button(window, name);
            ASSERT_NE(found, nullptr);
            shown.push_back(found->isVisible() ? found->text().toStdString() : "");
        }
        // The title in the message tells which case failed.
        EXPECT_EQ(shown, test.shown) << test.script.title;
        // With a hidden header both labels must read as empty, although the step still returns its
        // title.
        EXPECT_EQ(labelText(window, "title").toStdString(), test.script.hidesHeader ? "" : test.script.title);
        EXPECT_EQ(labelText(window, "subtitle").toStdString(),
                  test.script.hidesHeader ? "" : test.script.subtitle.value_or(""));
        WexTesting::expectPlainTextOnly(&window);
    }
}

// Return presses the default button: the action runs, with the spinner
// showing and the button disabled while it does, and the flow moves on.
TEST(OnboardingFlowWindow, ReturnRunsTheDefaultActionWithTheSpinnerWhileItLoads) {
    // The promise holds the first action open until the test has looked at the loading state. The
    // future is shared because Script has to be copyable, which a plain std::future is not.
    std::promise<void> release;
    auto first = std::make_shared<WindowStep>("first", WindowStep::Script{.title = "First", .release = release.get_future().share()});
    auto second = std::make_shared<WindowStep>("second", WindowStep::Script{.title = "Second"});
    auto flow = makeFlow({first, second});
    OnboardingFlowWindow window(flow);
    window.show();
    ASSERT_TRUE(WexTesting::waitFor([&] { return window.isVisible(); }));
    window.activateWindow(); // Return is a shortcut of the active window
    ASSERT_TRUE(WexTesting::waitFor([&] { return window.isActiveWindow(); }));
    auto* spinner = window.findChild<QProgressBar*>("spinner");
    ASSERT_NE(spinner, nullptr);
    EXPECT_FALSE(spinner->isVisible());

    WexTesting::key(&window, Qt::Key_Return);
    ASSERT_TRUE(WexTesting::waitFor([&] { return spinner->isVisible(); }));
    EXPECT_FALSE(button(window, "defaultButton")->isEnabled());
    // The button is disabled now, so the shortcut must not click it. The count of 1 at the end
    // confirms that this press started no second action.
    WexTesting::key(&window, Qt::Key_Return); // ignored while loading
    release.set_value();
    // The new title appears in the same pass that resets the loading flags, so the spinner and
    // button can be checked straight after it.
    ASSERT_TRUE(WexTesting::waitFor([&] { return labelText(window, "title") == "Second"; }));
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_TRUE(button(window, "defaultButton")->isEnabled());
    EXPECT_EQ(first->actions.load(), 1);
}

// A failed action keeps the step and shows its error as plain text; the
// secondary button runs the secondary action.
TEST(OnboardingFlowWindow, AFailedActionShowsItsErrorAndKeepsTheStep) {
    // The second step gives the flow somewhere to go, so a title that still reads "Pair" shows
    // that the failure really held it back.
    auto step = std::make_shared<WindowStep>("pair", WindowStep::Script{.title = "Pair", .secondaryTitle = "Retry", .fails = true});
    auto flow = makeFlow({step, std::make_shared<WindowStep>("done", WindowStep::Script{.title = "Done"})});
    OnboardingFlowWindow window(flow);
    window.show();
    WexTesting::click(button(window, "defaultButton"));
    ASSERT_TRUE(WexTesting::waitFor([&] { return !labelText(window, "actionError").isEmpty(); }));
    EXPECT_EQ(labelText(window, "actionError"), "The headset did not answer <b>in time</b>.");
    EXPECT_EQ(labelText(window, "title"), "Pair");
    WexTesting::expectPlainTextOnly(&window);
    WexTesting::click(button(window, "secondaryButton"));
    // The press only queues the action, so the count may rise a little later.
    EXPECT_TRUE(WexTesting::waitFor([&] { return step->secondaryActions.load() == 1; }));
}

// The window closes when the flow finishes (here: past the last step), and
// holds the flow only weakly: once the flow is gone, buttons do nothing.
TEST(OnboardingFlowWindow, ClosesWhenTheFlowFinishesAndNeverKeepsItAlive) {
    // With a single step, a successful default action goes past the end and finishes the flow,
    // which closes the window.
    auto last = std::make_shared<WindowStep>("last", WindowStep::Script{.title = "Last"});
    auto flow = makeFlow({last});
    OnboardingFlowWindow window(flow);
    window.show();
    ASSERT_TRUE(WexTesting::waitFor([&] { return window.isVisible(); }));
    WexTesting::click(button(window, "defaultButton"));
    EXPECT_TRUE(WexTesting::waitFor([&] { return !window.isVisible(); }));

    auto step = std::make_shared<WindowStep>("only", WindowStep::Script{.title = "Only"});
    auto released = makeFlow({step});
    std::weak_ptr<OnboardingFlow> weak = released;
    OnboardingFlowWindow orphan(released);
    orphan.show();
    released.reset();
    // Showing the window has just queued the flow's activation. The pointer can expire at once
    // only because that queued work, like the window, holds the flow weakly.
    EXPECT_TRUE(weak.expired());
    WexTesting::click(button(orphan, "defaultButton"));
    // Waits behind whatever the click could have put on the main queue, so a count of 0 is not
    // merely read too early.
    platform::dispatch::mainQueue().sync([] {});
    EXPECT_EQ(step->actions.load(), 0);
}

} // namespace
} // namespace WexUI
