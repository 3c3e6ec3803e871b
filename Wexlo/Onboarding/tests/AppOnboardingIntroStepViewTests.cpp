// The intro screen offscreen: its parts revealed, Return getting started,
// the footnote's links, the highlight band's travel and a still picture.

#include "Wexlo/Onboarding/AppOnboardingIntroStep.hpp"
#include "Wexlo/Onboarding/AppOnboardingIntroStepModel.hpp"
#include "Wexlo/Onboarding/OnboardingViews.hpp"

#include "Wexlo/Documentation/DocumentationManager.hpp"
#include "Wexlo/TestSupport/ProductWindowIcon.hpp"

#include "feedback-ui/TellkitModule.hpp"

#include "WexUI/Onboarding/OnboardingFlow.hpp"

#include "WexFoundation/Localization/Bundle.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include "testing/TemporaryFolder.hpp"
#include "testing/ui/FrameCounter.hpp"
#include "testing/ui/GoldenImage.hpp"
#include "testing/ui/PlainTextCheck.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <fstream>

using Wexlo::AppOnboardingIntroStep;
using Wexlo::AppOnboardingIntroStepModel;
using Wexlo::DocumentationItemID;
using Wexlo::OnboardingLink;

namespace {

// Gives the flow a place to go after the intro, so that getting started shows as a change of step.
class SecondStep : public WexUI::OnboardingStep {
public:
    SecondStep() : OnboardingStep("second") {}
};

// Shows the intro view in a real window over a two-step flow. The members' order matters: they are
// destroyed in reverse, so the view goes before the model that its QML context points to, and the
// model before the flow and the documentation.
class IntroViewTest : public ::testing::Test {
protected:
    WexloTesting::ProductWindowIcon windowIcon;
    IntroViewTest() {
        std::filesystem::create_directories(folder.path() / "Documentation" / "Legal");
        for (const char* page : {"404.html", "Documentation/Legal/EULA.html", "Documentation/Legal/PrivacyPolicy.html"}) {
            std::ofstream(folder.path() / page) << "<p>page</p>";
        }
    }

    // Builds everything anew and returns the root item, or null if the QML could not be created,
    // so tests assert on the result first. heroSweeps switches the moving band on the button's
    // label; revealDuration is how long the parts take to appear.
    QQuickItem* show(bool heroSweeps, int revealDuration = 700) {
        documentation = std::make_shared<Wexlo::DocumentationManager>(
            WexFoundation::Bundle::make("WexloIntroViewTests", "/nonexistent/locale", folder.path()));
        flow = std::make_shared<WexUI::OnboardingFlow>(std::vector<WexUI::OnboardingStepPtr>{intro, second}, intro,
                                                       platform::dispatch::mainQueue());
        model = std::make_unique<AppOnboardingIntroStepModel>(AppOnboardingIntroStepModel::Options{
            .step = intro,
            .flow = flow,
            .documentation = documentation,
            // No icon source: the application's own, as the product shows it.
            .openOnboardingLink = [this](const OnboardingLink& link) { links.push_back(link); }});
        view = std::make_unique<QQuickView>();
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(460, 500);
        view->setColor(Qt::white);
        // The modules must be in the engine before the component below is compiled, since its
        // imports are resolved then.
        Wexlo::addOnboardingViews(*view->engine());
        TellkitUI::addModule(*view->engine(), {});
        // Set before the component is created, because its "step: intro" binding looks this name
        // up in the root context.
        view->rootContext()->setContextProperty("intro", model.get());
        QQmlComponent component(view->engine());
        // The first arg() fills %1 with the sweep flag and the second fills %2 with the duration,
        // so their order must match the text.
        component.setData(QStringLiteral("import QtQuick\nimport Wexlo.Onboarding\n"
                                         "AppOnboardingIntroStepView { objectName: \"intro\"; step: intro;"
                                         " heroSweeps: %1; revealDuration: %2 }")
                              .arg(heroSweeps ? "true" : "false")
                              .arg(revealDuration)
                              .toUtf8(),
                          QUrl("qrc:/intro.qml"));
        // A fatal assertion cannot be used in a function that returns a value; the failure is
        // recorded here and the caller stops on the null root.
        EXPECT_FALSE(component.isError()) << component.errorString().toStdString();
        auto* root = qobject_cast<QQuickItem*>(component.create(view->engine()->rootContext()));
        if (root == nullptr) return nullptr;
        // Hands the root to the view, which resizes it to the window's 460 by 500.
        view->setContent(QUrl(), &component, root);
        view->show();
        // Without active focus in the scene a key press would not reach the view's key handling.
        root->forceActiveFocus();
        return root;
    }

    WexTesting::TemporaryFolder folder;
    std::shared_ptr<AppOnboardingIntroStep> intro = std::make_shared<AppOnboardingIntroStep>();
    std::shared_ptr<SecondStep> second = std::make_shared<SecondStep>();
    std::shared_ptr<Wexlo::DocumentationManager> documentation;
    std::shared_ptr<WexUI::OnboardingFlow> flow;
    std::unique_ptr<AppOnboardingIntroStepModel> model;
    std::unique_ptr<QQuickView> view;
    // Each link the model asks to open, in order, recorded instead of acted on.
    std::vector<OnboardingLink> links;
};

TEST_F(IntroViewTest, ReturnGetsStarted) {
    ASSERT_NE(show(false), nullptr);
    // The step is read on the main queue, the one the flow was made with.
    const auto current = [&] { return platform::dispatch::mainQueue().sync([&] { return flow->step(); }); };
    EXPECT_EQ(current(), intro);
    WexTesting::key(view.get(), Qt::Key_Return);
    // The step change is polled for, not expected at once, and the model must afterwards report
    // that it is no longer running.
    EXPECT_TRUE(WexTesting::waitFor([&] { return current() == second; }));
    EXPECT_TRUE(WexTesting::waitFor([&] { return !model->running(); }));
}

TEST_F(IntroViewTest, FootnoteLinksOpenOnlyOnboardingLinks) {
    ASSERT_NE(show(false), nullptr);
    auto* footnote = WexTesting::findByName(view->rootObject(), "footnote");
    ASSERT_NE(footnote, nullptr);
    // Only the first should get through: "home" is not a host that OnboardingLink accepts, and the
    // last two have another scheme.
    for (const char* link : {"x-wexlo-onboarding://documentation/EULA", "x-wexlo-onboarding://home", "https://example.org",
                             "javascript:alert(1)"}) {
        // Emits the text item's signal directly, so the test need not know where in the footnote
        // each link is drawn.
        QMetaObject::invokeMethod(footnote, "linkActivated", Q_ARG(QString, QString::fromLatin1(link)));
    }
    EXPECT_EQ(links, std::vector<OnboardingLink>{OnboardingLink::documentation(DocumentationItemID::EULA)});
}

TEST_F(IntroViewTest, TheBandTravelsFromBeforeTheLabelToPastIt) {
    ASSERT_NE(show(false), nullptr);
    auto* hero = WexTesting::findByName(view->rootObject(), "heroLabel");
    ASSERT_NE(hero, nullptr);
    // The travel is symmetric: for an argument of 100 the offset runs from -132 through 0 at half
    // way to 132, so at both ends it exceeds 100 in size.
    for (const auto& [progress, offset] : {std::pair{0.0, -132.0}, {0.5, 0.0}, {1.0, 132.0}}) {
        QVariant result;
        // An untyped QML function takes and returns QVariant, so the arguments and the result must
        // be passed as such.
        QMetaObject::invokeMethod(hero, "sweepOffset", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, 100.0),
                                  Q_ARG(QVariant, progress));
        EXPECT_DOUBLE_EQ(result.toDouble(), offset) << progress;
    }
}

// The band sweeps a few times, and between two crossings of the label nothing
// on the screen changes: that stretch draws no frame and wakes (almost) no
// timer, counted over one whole stretch of a running sweep.
TEST_F(IntroViewTest, BetweenTwoCrossingsOfTheBandTheViewDrawsNothing) {
    // A reveal duration of 0 keeps the parts' appearance from adding frames to the count.
    ASSERT_NE(show(true, 0), nullptr);
    auto* hero = WexTesting::findByName(view->rootObject(), "heroLabel");
    ASSERT_NE(hero, nullptr);
    const auto crossing = [&] { return hero->property("bandOverLabel").toBool(); };
    // Waiting for a crossing to begin and then to end puts the start of the count at the beginning
    // of a gap, not somewhere inside one.
    ASSERT_TRUE(WexTesting::waitFor(crossing, std::chrono::seconds(20))) << "the band sweeps";
    ASSERT_TRUE(WexTesting::waitFor([&] { return !crossing(); }, std::chrono::seconds(20))) << "and leaves the label";

    // Installed on the application object, this filter sees timer events for other objects as well
    // as the view, which is why the limit below is small but not zero. It passes each event on, so
    // nothing is held back from its receiver.
    struct Wakeups : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Timer) ++timers;
            return QObject::eventFilter(watched, event);
        }
        int frames = 0;
        int timers = 0;
    } wakeups;
    // With wakeups as the context object the lambda runs in that object's thread, even if the
    // frame was swapped on a render thread, so the counter needs no lock.
    QObject::connect(view.get(), &QQuickWindow::frameSwapped, &wakeups, [&] { ++wakeups.frames; });
    QCoreApplication::instance()->installEventFilter(&wakeups);
    ASSERT_TRUE(WexTesting::waitFor(crossing, std::chrono::seconds(20))) << "the next crossing";
    // Stops the timer count as soon as the next crossing begins, so that the band's own animation
    // is not counted.
    QCoreApplication::instance()->removeEventFilter(&wakeups);
    // The last frame of the band leaving and the first of it entering again
    // may be among them.
    EXPECT_LE(wakeups.frames, 2);
    EXPECT_LE(wakeups.timers, 4);
}

// The sweeps end: the band then rests before the label, nothing is drawn
// and nothing starts again until the label comes on screen anew.
TEST_F(IntroViewTest, TheSweepsEndAndTheBandRestsUntilShownAgain) {
    using namespace std::chrono_literals;
    ASSERT_NE(show(true, 0), nullptr);
    auto* hero = WexTesting::findByName(view->rootObject(), "heroLabel");
    ASSERT_NE(hero, nullptr);
    // One sweep instead of the application's few, before the first starts.
    hero->setProperty("sweepCount", 1);
    // Covers the sweeping as a whole, whereas bandOverLabel is true only while the band crosses
    // the label. The waits below therefore follow one sweep from its start, over the label, to its
    // end.
    const auto sweeping = [&] { return hero->property("sweepRunning").toBool(); };
    ASSERT_TRUE(WexTesting::waitFor(sweeping, 20s)) << "the band sweeps";
    ASSERT_TRUE(WexTesting::waitFor([&] { return hero->property("bandOverLabel").toBool(); }, 20s)) << "across the label";
    ASSERT_TRUE(WexTesting::waitFor([&] { return !sweeping(); }, 20s)) << "and ends";
    // Progress 0 is the starting position, where sweepOffset() gives its most negative value.
    EXPECT_EQ(hero->property("animationProgress").toDouble(), 0.0) << "the band rests before the label";

    WexTesting::FrameCounter frames(view.get());
    // Frames still due from the end of the sweep are let through first; only then must three full
    // seconds pass without one.
    ASSERT_TRUE(frames.waitUntilQuiet());
    EXPECT_EQ(frames.framesOver(3s), 0);
    EXPECT_FALSE(sweeping()) << "no new sweep while the label stays on screen";

    // Hiding and showing the window is what makes the label appear anew; the same view and item
    // are kept.
    view->hide();
    view->show();
    EXPECT_TRUE(WexTesting::waitFor(sweeping, 20s)) << "shown anew, it sweeps again";
}

TEST_F(IntroViewTest, GoldenAfterTheReveal) {
    // The band is off, so its position cannot vary the picture, while the reveal runs for its
    // default duration.
    ASSERT_NE(show(false), nullptr);
    auto* tagline = WexTesting::find<QQuickItem>(view->rootObject(), "tagline");
    auto* button = WexTesting::find<QQuickItem>(view->rootObject(), "getStartedButton");
    ASSERT_TRUE(tagline && button);
    // Revealed: every part at full opacity and scale, in place.
    ASSERT_TRUE(WexTesting::waitFor([&] {
        // Opacity and scale are read from the parent items, which carry the reveal. Grabbing
        // earlier could catch a part half faded or not yet at full size.
        return button->parentItem()->opacity() == 1 && button->parentItem()->scale() == 1 &&
               tagline->parentItem()->opacity() == 1;
    }));
    // Grabbed at the size show() gives the window, so the picture is compared with the stored one
    // without any scaling of the layout.
    WexTesting::expectMatchesGoldenIn(std::filesystem::path(WEXLO_ONBOARDING_FIXTURES) / "golden",
                                      WexTesting::grab(view->rootObject(), QSize(460, 500)), "intro-revealed");
}

} // namespace
