// Links as they reach the settings application: onboarding links published
// at once, settings links performed half a second later on a manual clock
// through a recording responder chain, and the refusals.

#include "Wexlo/App/DeepLinkHandler.hpp"

#include "Wexlo/App/ActionRouter.hpp"
#include "Wexlo/App/tests/Responders.hpp"

#include "Wexlo/App/tests/AppTestSupport.hpp"

#include "WexUI/Shell/SettingsControlID.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include "testing/LogLines.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using Wexlo::DeepLinkHandler;
using Wexlo::OnboardingLink;

namespace {

class DeepLinks : public ::testing::Test {
protected:
    DeepLinks() {
        // Each hook writes into the fixture instead of acting. Actions, the update check and the
        // helper's enabling share one list with the control identifiers below, so a test can
        // compare their order and not only their presence.
        handler = DeepLinkHandler::make({
            .sendAction =
                [this](std::string_view selector, const QVariant& sender) {
                    // The sender's text follows a space only when there is one: a tab link records
                    // "selectWexloPreferencesTab: general", the feedback link just
                    // "launchFeedbackFlow:".
                    events.push_back(std::string(selector) + (sender.isValid() ? " " + sender.toString().toStdString() : ""));
                    // The action is recorded before this answer, so a refused one still leaves its
                    // event.
                    return responds;
                },
            .activate = [this] { activations.push_back(events.size()); },
            .checkForUpdates = [this] { events.push_back("checkForUpdates"); },
            .urlOpener = opener,
            .supportArticlesURL = "https://support.example.invalid/articles/",
            .alerts = alerts,
            .enableHelper = [this] { events.push_back("enableHelper"); },
            .clock = clock,
        });
        // The token is a member so that a test can cancel the fixture's listening and leave the
        // subject without this subscriber.
        onboarding = handler->onboardingLinkSubject().sink([this](const OnboardingLink& link) { published.push_back(link); });
        controls = WexUI::SettingsControlID::subject().sink(
            [this](const WexUI::SettingsControlID& id) { events.push_back("control " + id.rawValue); });
    }

    // The first drain runs what handle() left on the main queue while the clock still shows the
    // old time; a delay started after the step would count from the new time and end too late. The
    // second drain runs what the step made due.
    void advance(std::chrono::milliseconds by) {
        AppTesting::drainMain();
        clock.advance(by);
        AppTesting::drainMain();
    }

    // The handler's delay runs on this clock, so half a second passes only when a test advances
    // it, without real waiting.
    platform::dispatch::ManualClock clock;
    std::shared_ptr<AppTesting::RecordingUrlOpener> opener = std::make_shared<AppTesting::RecordingUrlOpener>();
    std::shared_ptr<platform::ui::ScriptedAlertPresenter> alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    std::shared_ptr<DeepLinkHandler> handler;
    std::vector<std::string> events;
    // The number of events before each activation.
    std::vector<std::size_t> activations;
    std::vector<OnboardingLink> published;
    // What sendAction answers; false plays a responder chain in which nobody takes the action.
    bool responds = true;
    WexBase::Cancellable onboarding;
    WexBase::Cancellable controls;
};

struct LinkCase {
    const char* name;
    // Handled back to back with no drain or clock step between them, so the links of one case wait
    // out the same half second.
    std::vector<std::string> links;
    // What happens at once, and what 0.5 s later.
    std::vector<std::string> atOnce;
    // Only the additional events: the test appends them to atOnce before it compares.
    std::vector<std::string> later;
    std::vector<OnboardingLink> published;
    // Compared once, after the full half second.
    std::vector<std::string> opened;
    // Text that exactly one log line must hold; null leaves the log unchecked.
    const char* logged;
};

TEST_F(DeepLinks, EachLinkIsPublishedAtOnceOrPerformedHalfASecondLater) {
    const std::vector<LinkCase> cases{
        {"not a URL", {"wexlo://selectTab?id=gen eral"}, {}, {}, {}, {}, "Failed to construct URL components"},
        {"capital scheme", {"X-WEXLO-ONBOARDING://support"}, {}, {}, {}, {}, "Failed to parse deep link"},
        {"onboarding support", {"x-wexlo-onboarding://support"}, {}, {}, {OnboardingLink::support()}, {}, nullptr},
        {"unknown document", {"x-wexlo-onboarding://documentation/noSuchItem"}, {}, {}, {}, {}, "Error parsing onboarding link"},
        {"tab", {"wexlo://selectTab?id=general"}, {}, {"selectWexloPreferencesTab: general"}, {}, {}, nullptr},
        {"burst",
         {"wexlo://selectTab?id=audio", "wexlo://feedback", "wexlo://helpDocument?id=scriptingWexlo"},
         {},
         {"selectWexloPreferencesTab: audio", "launchFeedbackFlow:", "openInAppHelpDocument: scriptingWexlo"},
         {},
         {},
         nullptr},
        {"audio and updates", {"wexlo://audioSettings", "wexlo://checkForUpdates"}, {}, {"selectWexloPreferencesTab: audio", "checkForUpdates"}, {}, {}, nullptr},
        {"article", {"wexlo://supportArticle?path=pairing-guide"}, {}, {}, {}, {"https://support.example.invalid/articles/pairing-guide"}, nullptr},
        {"article dot-dot", {"wexlo://supportArticle?path=.."}, {}, {}, {}, {}, "Failed to parse deep link"},
    };
    // The cases share one fixture and its clock keeps running on, so the records are emptied each
    // turn and time is measured from the moment the links are handled.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        events.clear();
        published.clear();
        opener->opened.clear();
        // Made anew before the links are handled, so that an earlier case's lines do not enter the
        // count below.
        WexTesting::LogLines log;
        for (const auto& link : test.links) handler->handle(link);
        AppTesting::drainMain();
        EXPECT_EQ(events, test.atOnce);
        EXPECT_EQ(published, test.published);
        // 499 ms and then 1 ms bracket the delay: for the "tab" case the events are still empty at
        // 499 ms and hold "selectWexloPreferencesTab: general" at 500 ms. A shorter delay fails
        // the first check, a longer one the second.
        advance(499ms);
        EXPECT_EQ(events, test.atOnce) << "nothing before half a second";
        advance(1ms);
        auto expected = test.atOnce;
        expected.insert(expected.end(), test.later.begin(), test.later.end());
        EXPECT_EQ(events, expected);
        EXPECT_EQ(opener->opened, test.opened);
        if (test.logged) EXPECT_EQ(log.linesHolding(test.logged), 1u);
    }
}

TEST_F(DeepLinks, AnOnboardingLinkSentWhileNobodyListensIsLost) {
    onboarding.cancel();
    handler->handle("x-wexlo-onboarding://support");
    std::vector<OnboardingLink> late;
    // Subscribes before the drain, so a link that were published only on a later main queue turn
    // would arrive here. The empty list thus shows both that handle() publishes before it returns
    // and that the subject replays nothing.
    auto token = handler->onboardingLinkSubject().sink([&](const OnboardingLink& link) { late.push_back(link); });
    AppTesting::drainMain();
    EXPECT_TRUE(late.empty());
    EXPECT_TRUE(published.empty());
}

TEST_F(DeepLinks, ALinkWithoutResponderDoesNothing) {
    responds = false;
    handler->handle("wexlo://selectTab?id=devices");
    advance(500ms);
    // The action was tried once; its refusal leads to no second attempt, no opened URL and no
    // alert.
    EXPECT_EQ(events, std::vector<std::string>{"selectWexloPreferencesTab: devices"});
    EXPECT_TRUE(opener->opened.empty());
    EXPECT_EQ(alerts->presented().size(), 0u);
}

TEST_F(DeepLinks, HostSwapLinksSelectDevicesOneMainQueueTurnBeforeTheControl) {
    const std::vector<std::pair<const char*, std::string>> cases{
        {"wexlo://hostSwapTransport", "control " + WexUI::SettingsControlID::hostSwapTransportToggle().rawValue},
        {"wexlo://hostSwapPairing", "presentHostSwapPairing:"},
    };
    for (const auto& [url, second] : cases) {
        SCOPED_TRACE(url);
        events.clear();
        // perform() skips the half second that handle() waits, so the clock stays still and only
        // main queue turns separate the two steps. The dereference needs a URL that parses, which
        // holds for the literals above.
        handler->perform(WexUI::WUISettingsDeepLink(*WexFoundation::URLComponents::parse(url)));
        // Checked before any drain: the tab is selected within the call, while the second step is
        // still queued.
        EXPECT_EQ(events, std::vector<std::string>{"selectWexloPreferencesTab: devices"});
        AppTesting::drainMain();
        EXPECT_EQ(events, (std::vector<std::string>{"selectWexloPreferencesTab: devices", second}));
    }
}

// A link that acts in the application's windows brings the application
// forward before its first action (another program's window may have the
// focus); an article (the browser's) and the update check do not.
TEST_F(DeepLinks, ALinkForTheWindowsBringsTheApplicationForwardFirst) {
    const std::vector<std::pair<const char*, bool>> cases{
        {"wexlo://selectTab?id=general", true},
        {"wexlo://helpDocument?id=scriptingWexlo", true},
        {"wexlo://feedback", true},
        {"wexlo://audioSettings", true},
        {"wexlo://hostSwapTransport", true},
        {"wexlo://hostSwapPairing", true},
        {"wexlo://enableHelper", true},
        {"wexlo://checkForUpdates", false},
        {"wexlo://supportArticle?path=pairing-guide", false},
    };
    for (const auto& [url, activates] : cases) {
        SCOPED_TRACE(url);
        events.clear();
        activations.clear();
        opener->opened.clear();
        handler->handle(url);
        advance(500ms);
        // Without this, the two links that expect no activation would also pass if they had done
        // nothing at all.
        EXPECT_TRUE(!events.empty() || !opener->opened.empty()) << "the link did nothing";
        // {0} is one activation with no event before it, not an empty list; a link that activated
        // after its first action would record 1.
        EXPECT_EQ(activations, activates ? std::vector<std::size_t>{0} : std::vector<std::size_t>{});
        // The enableHelper link leaves its question open; it is closed so that it does not stay
        // into the next turn.
        alerts->dismissAll();
    }
}

TEST_F(DeepLinks, EnablingTheHelperAsksAndOnlyAYesEnablesIt) {
    // The answer is a button's index in the order checked below: 0 is the enabling button, 1 is
    // Cancel.
    for (const auto& [answer, enables] : std::vector<std::pair<std::size_t, bool>>{{0, true}, {1, false}}) {
        SCOPED_TRACE(answer);
        events.clear();
        // The presenter's list is not emptied between turns, so the new alert is counted from
        // here.
        const auto before = alerts->presented().size();
        handler->handle("wexlo://enableHelper");
        advance(500ms);
        EXPECT_EQ(events, std::vector<std::string>{"selectWexloPreferencesTab: general"}) << "nothing enabled before the answer";
        ASSERT_EQ(alerts->presented().size(), before + 1);
        const auto alert = alerts->presented().back();
        EXPECT_EQ(alert.messageText, WexFoundation::LocalizedStrings::loc_EnableWexloHelperTitle());
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{WexFoundation::LocalizedStrings::loc_EnableWexloHelperTitle(),
                                                           WexFoundation::LocalizedStrings::loc_CancelButtonTitle()}));
        ASSERT_TRUE(alerts->answer(answer));
        AppTesting::drainMain();
        EXPECT_EQ(std::count(events.begin(), events.end(), "enableHelper"), enables ? 1 : 0);
    }
}

TEST(DeepLinksThroughTheChain, ATabLinkReachesTheKeyWindowsTabControllerAndNothingWithoutOne) {
    platform::dispatch::ManualClock clock;
    QWidget window;
    AppTesting::Responder tabs;
    tabs.setObjectName("tabs");
    // With no focus widget, the router has only the key window to start from, and finds the tab
    // controller through this property.
    window.setProperty("tabController", QVariant::fromValue<QObject*>(&tabs));
    QObject* keyWindow = nullptr;
    // keyWindow is captured by reference, so the window assigned further down is seen by the
    // router already built.
    const Wexlo::ActionRouter router(
        {.focusWidget = [] { return static_cast<QWidget*>(nullptr); }, .keyWindow = [&] { return keyWindow; }});
    // Only the action route and the clock are wired, so the links opened here are limited to ones
    // that select a tab.
    const auto handler = DeepLinkHandler::make(
        {.sendAction = [&](std::string_view selector, const QVariant& sender) { return router.sendAction(selector, sender); },
         .clock = clock});
    const auto open = [&](const char* url) {
        handler->handle(url);
        AppTesting::drainMain();
        clock.advance(DeepLinkHandler::kSettingsLinkDelay);
        AppTesting::drainMain();
    };
    open("wexlo://selectTab?id=devices");
    EXPECT_TRUE(tabs.received.isEmpty()) << "no window, no responder";
    // The first link is not kept for the window that now appears: "devices" is received once at
    // the end, although it was sent twice.
    keyWindow = &window;
    open("wexlo://selectTab?id=devices");
    open("wexlo://audioSettings");
    open("wexlo://selectTab?id=nosuchtab");
    // audioSettings arrives as the tab "audio", and the unknown tab identifier leaves no entry.
    EXPECT_EQ(tabs.received, (QStringList{"tabs:devices", "tabs:audio"}));
}

TEST(SupportArticleURL, TakesOnePathComponentEncoded) {
    const std::string base = "https://support.example.invalid/articles/";
    // Bytes outside the plain set are percent-encoded one by one: C3 A9 becomes %C3%A9 and the
    // space %20. A percent sign is encoded too, so "a%2Fb" gives "a%252Fb", which decodes back to
    // the same text and not to a slash. Refused are the empty name, the dot names, and names
    // holding a slash, "?" or "#", which would make the URL mean something other than one article
    // under the base.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"pairing-guide", base + "pairing-guide"},
        {"caf\xC3\xA9 menu", base + "caf%C3%A9%20menu"},
        {"a%2Fb", base + "a%252Fb"},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"a/b", std::nullopt},
        {"a?b", std::nullopt},
        {"a#b", std::nullopt},
    };
    for (const auto& [article, expected] : cases) {
        EXPECT_EQ(DeepLinkHandler::supportArticleURL(base, article), expected) << article;
    }
}

} // namespace
