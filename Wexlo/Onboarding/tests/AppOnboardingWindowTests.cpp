// The onboarding window offscreen over stand-ins: its walk through the four
// steps, the links it carries out, the step signal and the launch-reason
// line, a picture of each step at 460 wide, and the frames it draws at rest.

#include "Wexlo/Onboarding/AppOnboardingScreen.hpp"
#include "Wexlo/Onboarding/AppOnboardingWindow.hpp"
#include "Wexlo/Onboarding/tests/OnboardingFlowFixture.hpp"
#include "Wexlo/TestSupport/ProductWindowIcon.hpp"

#include "Wexlo/Documentation/DocumentationManager.hpp"
#include "Wexlo/Documentation/DocumentationSheet.hpp"

#include "WexFoundation/Localization/Bundle.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexFoundation/Telemetry/TrustedTelemetrySignal.hpp"

#include "testing/LogLines.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/ui/FrameCounter.hpp"
#include "testing/ui/GoldenImage.hpp"
#include "testing/ui/PlainTextCheck.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QCoreApplication>
#include <QPainter>
#include <QPushButton>
#include <QQuickItem>
#include <QWindow>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

using namespace OnboardingTesting;
using Wexlo::AppOnboardingLaunchReason;
using Wexlo::AppOnboardingScreen;
using Wexlo::DocumentationItemID;
using Wexlo::OnboardingLink;

using Payload = std::map<std::string, std::string>;

class OtherStep : public WexUI::OnboardingStep {
public:
    OtherStep() : OnboardingStep("OtherStep") {}
};

class OnboardingWindowTest : public OnboardingFlowTest {
protected:
    WexloTesting::ProductWindowIcon windowIcon_;
    OnboardingWindowTest() {
        std::filesystem::create_directories(folder.path() / "Documentation" / "Legal");
        for (const char* page : {"404.html", "Documentation/Legal/EULA.html", "Documentation/Legal/PrivacyPolicy.html"}) {
            std::ofstream(folder.path() / page) << "<p>page</p>";
        }
        documentation = std::make_shared<Wexlo::DocumentationManager>(
            WexFoundation::Bundle::make("WexloOnboardingWindowTests", "/nonexistent/locale", folder.path()));
    }

    void open(AppOnboardingLaunchReason reason = AppOnboardingLaunchReason::firstLaunch) {
        flow = makeFlow(reason, [this] { ++completions; });
        openWindow();
    }

    void openWindow(std::optional<std::string> initialStepID = std::nullopt,
                    std::function<void(Wexlo::AppOnboardingFlow&)> customizeFlow = {}) {
        window = std::make_unique<Wexlo::AppOnboardingWindow>(flow, [&](const std::shared_ptr<Wexlo::AppOnboardingFlow>& shown) {
            return new AppOnboardingScreen(
                {.steps = {.flow = shown, .initialStepID = initialStepID, .customizeFlow = customizeFlow},
                 .documentation = documentation,
                 .sendTelemetry =
                     [this](const WexFoundation::TrustedTelemetrySignal& signal) {
                         Payload payload{{"name", signal.name()}};
                         for (const auto& [key, value] : signal.values()) payload[key] = value->value();
                         sentSignals.push_back(payload);
                     },
                 .presentFeedbackForm = [this](std::optional<int> reason) { feedbackReasons.push_back(reason); },
                 .animations = animations});
        });
        window->show();
        ASSERT_TRUE(WexTesting::waitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    }

    AppOnboardingScreen& screen() const { return *static_cast<AppOnboardingScreen*>(window->content()); }
    QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(name); }
    bool showing(const char* kind) const { return screen().stepKind() == kind; }

    void go(const WexUI::OnboardingStepPtr& step, const char* kind) {
        onMain([&] { flow->go(step); });
        ASSERT_TRUE(WexTesting::waitFor([&] { return showing(kind); })) << kind;
    }

    std::shared_ptr<Wexlo::DocumentationManager> documentation;
    std::shared_ptr<Wexlo::AppOnboardingFlow> flow;
    std::unique_ptr<Wexlo::AppOnboardingWindow> window;
    std::vector<Payload> sentSignals;
    std::vector<std::optional<int>> feedbackReasons;
    int completions = 0;
    // Still pictures unless a test asks for the application's animations.
    bool animations = false;
    WexTesting::LogLines logs{[] { WexFoundation::DiskLog::flush(); }};
};

TEST_F(OnboardingWindowTest, WalksThroughTheFourStepsAndFinishes) {
    music->setStatus(PermissionStatus::undetermined());   // a first onboarding shows the list for it
    open();
    ASSERT_TRUE(WexTesting::waitFor([&] { return showing("intro"); }));
    // The intro draws its own button: the bar is hidden, the content is not.
    EXPECT_FALSE(button("defaultButton")->isVisibleTo(window.get()));
    EXPECT_TRUE(screen().isVisible());

    onMain([&] { flow->performDefaultAction(); });   // "Get Started"
    ASSERT_TRUE(WexTesting::waitFor([&] { return showing("permissions"); }));
    ASSERT_TRUE(WexTesting::waitFor([&] { return WexTesting::findByName(screen().rootObject(), "row-BluetoothPermission"); }));
    EXPECT_TRUE(button("defaultButton")->isVisibleTo(window.get()));
    EXPECT_EQ(screen().minimumHeight(), 600);
    WexTesting::click(button("defaultButton"));   // Bluetooth is granted: no warning

    ASSERT_TRUE(WexTesting::waitFor([&] { return showing("install"); }));
    EXPECT_EQ(button("defaultButton")->text(), "Enable");
    EXPECT_EQ(screen().minimumHeight(), 500);
    // Its own tests press "Enable"; here it is passed over as a finished action would.
    onMain([&] { flow->installStep()->skip(); });

    ASSERT_TRUE(WexTesting::waitFor([&] { return showing("analytics"); }));
    WexTesting::click(button("secondaryButton"));   // "Don't Share"
    ASSERT_TRUE(WexTesting::waitFor([&] { return completions == 1; }));
    EXPECT_TRUE(completed);
    EXPECT_FALSE(telemetry->enabled);
    EXPECT_TRUE(WexTesting::waitFor([&] { return !window->isVisible(); }));
    EXPECT_TRUE(alerts->presented().empty());
    EXPECT_EQ(sentSignals.size(), 4u);
}

// At rest, with the application's animations, the window draws next to
// nothing: each step once its reveal or transition has ended, at most a
// handful of frames in 5 s. The intro's sweep runs only while the window
// shows: hidden, it stops and nothing is drawn; shown again, it starts over.
TEST_F(OnboardingWindowTest, AnIdleWindowDrawsNothing) {
    using namespace std::chrono_literals;
    animations = true;
    open();
    ASSERT_TRUE(WexTesting::waitFor([&] { return showing("intro"); }));
    WexTesting::FrameCounter frames(screen().quickWindow());
    QObject* hero = WexTesting::findByName(screen().rootObject(), "heroLabel");
    ASSERT_NE(hero, nullptr);
    const auto sweeping = [&] { return hero->property("sweepRunning").toBool(); };
    ASSERT_TRUE(WexTesting::waitFor(sweeping)) << "the sweep starts a second after the intro shows";

    window->hide();
    EXPECT_FALSE(sweeping());
    EXPECT_EQ(frames.framesOver(5s), 0) << "hidden";
    EXPECT_FALSE(sweeping());
    window->show();
    EXPECT_TRUE(WexTesting::waitFor(sweeping)) << "shown again";

    for (const auto& [step, kind] : std::vector<std::pair<WexUI::OnboardingStepPtr, const char*>>{
             {flow->permissionsStep(), "permissions"},
             {flow->installStep(), "install"},
             {flow->analyticsStep(), "analytics"},
         }) {
        go(step, kind);
        ASSERT_TRUE(frames.waitUntilQuiet()) << kind << " never came to rest";
        EXPECT_LE(frames.framesOver(5s), WexTesting::FrameCounter::kHandful) << kind;
    }
}

// On a real display, a window that the window manager unmaps (another
// workspace) stays visible to Qt and is only no longer exposed: the window
// there draws nothing and its sweep stops, and mapped again the sweep starts
// over. Run under Xvfb, unmapped from another X connection.
TEST(OnboardingWindowOnADisplay, UnmappedItDrawsNothingAndMappedAgainItSweeps) {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb on this machine";
    const auto run = WexTesting::runOnXvfb(WEXLO_ONBOARDING_UNMAP_CHECK, std::chrono::seconds(120));
    ASSERT_TRUE(run) << "Xvfb gave no display";
    ASSERT_TRUE(run->status && WIFEXITED(*run->status)) << run->output;
    EXPECT_EQ(WEXITSTATUS(*run->status), 0) << run->output;
}

TEST_F(OnboardingWindowTest, OneSignalPerStepChangeAndTheLaunchReasonLine) {
    open(AppOnboardingLaunchReason::betaTest);
    ASSERT_TRUE(WexTesting::waitFor([&] { return showing("intro"); }));
    go(flow->permissionsStep(), "permissions");
    go(flow->introStep(), "intro");   // a return counts as a change
    onMain([&] { flow->go(flow->introStep()); });   // staying is none
    QCoreApplication::processEvents();
    EXPECT_EQ(sentSignals, (std::vector<Payload>{
                           {{"name", "Onboarding Step"}, {"step", "Intro"}, {"launchReason", "betaTest"}},
                           {{"name", "Onboarding Step"}, {"step", "Permissions"}, {"launchReason", "betaTest"}},
                           {{"name", "Onboarding Step"}, {"step", "Intro"}, {"launchReason", "betaTest"}},
                       }));
    EXPECT_EQ(logs.linesHolding("[OnLaunch] Launch reason: betaTest"), 1u);
}

TEST_F(OnboardingWindowTest, ALinkHandedInBeforeTheWindowIsHandledWhenShown) {
    flow = makeFlow();
    onMain([&] { flow->setDeepLink(OnboardingLink::support()); });
    openWindow();
    ASSERT_TRUE(WexTesting::waitFor([&] { return feedbackReasons.size() == 1; }));
    EXPECT_EQ(feedbackReasons.front(), 5);
    EXPECT_TRUE(window->isVisible()) << "support leaves the window open";
    EXPECT_EQ(logs.linesHolding("Open onboarding link support"), 1u);
    EXPECT_EQ(logs.linesHolding("Open onboarding support flow"), 1u);
    onMain([&] { flow->setDeepLink(OnboardingLink::support()); });   // the same link again: nothing
    QCoreApplication::processEvents();
    EXPECT_EQ(feedbackReasons.size(), 1u);
}

TEST_F(OnboardingWindowTest, ADocumentationLinkReplacesTheSheetsDocument) {
    open();
    onMain([&] { flow->setDeepLink(OnboardingLink::documentation(DocumentationItemID::EULA)); });
    ASSERT_TRUE(WexTesting::waitFor([&] { return screen().documentationSheet() && screen().documentationSheet()->isVisible(); }));
    EXPECT_EQ(screen().documentationSheetDocument()->id, DocumentationItemID::EULA);
    QPointer<Wexlo::DocumentationSheet> first = screen().documentationSheet();

    // No file: the not-found page.
    onMain([&] { flow->setDeepLink(OnboardingLink::documentation(DocumentationItemID::licenses)); });
    ASSERT_TRUE(WexTesting::waitFor([&] { return screen().documentationSheet() != first.data() && (!first || !first->isVisible()); }));
    EXPECT_EQ(screen().documentationSheetDocument()->id, DocumentationItemID::_404);
    EXPECT_EQ(screen().documentationSheet()->document().url, folder.path() / "404.html");
    EXPECT_TRUE(screen().documentationSheet()->isVisible());

    screen().documentationSheet()->reject();
    ASSERT_TRUE(WexTesting::waitFor([&] { return !screen().documentationSheet(); }));
    EXPECT_EQ(screen().documentationSheetDocument(), std::nullopt);
    EXPECT_TRUE(feedbackReasons.empty());
    EXPECT_EQ(logs.linesHolding("Open onboarding link documentation(EULA)"), 1u);
}

TEST_F(OnboardingWindowTest, TheFirstShowCustomizesThenGoesToTheInitialStep) {
    flow = makeFlow();
    std::vector<std::string> order;
    openWindow("AppOnboardingAnalyticsStep", [&](Wexlo::AppOnboardingFlow& shown) {
        order.push_back("customize at " + shown.step()->id());
    });
    ASSERT_TRUE(WexTesting::waitFor([&] { return showing("analytics"); }));
    EXPECT_EQ(order, std::vector<std::string>{"customize at AppOnboardingIntroStep"});
    window->hide();
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(order.size(), 1u) << "once, at the first show";
}

TEST_F(OnboardingWindowTest, TheCloseShortcutDoesNotCloseIt) {
    open();
    window->activateWindow();
    WexTesting::key(window.get(), Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(completed) << "nothing recorded without finishing";
}

TEST_F(OnboardingWindowTest, AnUnknownStepShowsTheRedFallback) {
    open();
    go(std::make_shared<OtherStep>(), "missing");
    QQuickItem* text = nullptr;
    ASSERT_TRUE(WexTesting::waitFor([&] {
        return (text = WexTesting::find<QQuickItem>(screen().rootObject(), "missingViewBuilder")) != nullptr;
    }));
    EXPECT_EQ(text->property("text").toString(), "Missing view builder for OtherStep");
    EXPECT_EQ(text->property("color").value<QColor>(), QColor("red"));
}

TEST_F(OnboardingWindowTest, EachStepMatchesItsGoldenImageAt460Wide) {
    music->setStatus(PermissionStatus::undetermined());
    open();
    const struct {
        WexUI::OnboardingStepPtr step;
        const char* kind;
        const char* readyItem;
        int height;
    } steps[] = {
        {flow->permissionsStep(), "permissions", "row-LocalNetworkPermission", 600},
        {flow->installStep(), "install", "installMessage", 500},
        {flow->analyticsStep(), "analytics", "analyticsMessage", 500},
        {flow->introStep(), "intro", "getStartedButton", 500},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.kind);
        go(s.step, s.kind);
        ASSERT_TRUE(WexTesting::waitFor([&] { return WexTesting::findByName(screen().rootObject(), s.readyItem); }));
        if (std::string(s.kind) == "intro") {
            // Revealed: the last part in is the button.
            auto* button = WexTesting::find<QQuickItem>(screen().rootObject(), "getStartedButton");
            ASSERT_TRUE(WexTesting::waitFor([&] { return button->parentItem()->opacity() == 1; }));
            // The label is painted on a canvas, a frame or more after it is asked.
            auto* label = WexTesting::find<QQuickItem>(screen().rootObject(), "heroSweepCanvas");
            ASSERT_NE(label, nullptr);
            ASSERT_TRUE(WexTesting::waitFor([&] {
                const QRect area = label->mapRectToScene(label->boundingRect()).toRect();
                const QImage picture = screen().grabFramebuffer().copy(area);
                for (int y = 0; y < picture.height(); ++y) {
                    for (int x = 0; x < picture.width(); ++x) {
                        if (picture.pixelColor(x, y).lightness() < 200) return true;
                    }
                }
                return false;
            }));
        }
        if (std::string(s.kind) == "permissions") {
            // Every row has asked; its answer is queued ahead of the mark.
            ASSERT_TRUE(WexTesting::waitFor([&] {
                return bluetooth->fetches > 0 && notifications->fetches > 0 && music->fetches > 0 && localNetwork->fetches > 0;
            }));
            bool answered = false;
            platform::dispatch::postToMain([&] { answered = true; });
            ASSERT_TRUE(WexTesting::waitFor([&] { return answered; }));
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(screen().width(), 460);
        EXPECT_EQ(screen().minimumHeight(), s.height);
        // The intro's footnote is our own rich text; every other text is plain.
        if (std::string(s.kind) != "intro") {
            auto* loader = WexTesting::findByName(screen().rootObject(), "stepView");
            ASSERT_NE(loader, nullptr);
            WexTesting::expectPlainTextOnly(loader->property("item").value<QObject*>());
        }
        // The whole window: its title and buttons, with the step's view
        // drawn from the view's own frame (a widget grab can hold an older one).
        QImage whole = window->grab().toImage();
        {
            QPainter painter(&whole);
            painter.drawImage(screen().mapTo(window.get(), QPoint(0, 0)), screen().grabFramebuffer());
        }
        WexTesting::expectMatchesGoldenIn(std::filesystem::path(WEXLO_ONBOARDING_FIXTURES) / "golden", whole,
                                          std::string("onboarding-") + s.kind);
    }
}

} // namespace
