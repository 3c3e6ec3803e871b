// The live picture offscreen: a replay file of 55 advertisers drives the
// provider, the model and the views at a frozen time; 50 nodes and the hero
// are drawn, in dark and light; poses turn and tilt the picture.

#include "Wexlo/About/AboutViews.hpp"
#include "Wexlo/About/AboutWindowAnimationClock.hpp"
#include "Wexlo/About/AboutWindowNodeAnimationViewModel.hpp"
#include "Wexlo/About/AboutWindowNodeAnimationViewModelAdapter.hpp"
#include "Wexlo/About/AboutWindowNodeAnimator.hpp"
#include "Wexlo/About/BLEAboutWindowNodeProvider.hpp"

#include "platform/bluetooth/le/ReplayCentral.hpp"

#include "testing/ui/GoldenImage.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <fstream>

namespace le = platform::bluetooth::le;
using platform::dispatch::ManualClock;
using namespace std::chrono_literals;

namespace {

// Fixture for the picture on its own, without the about window. Data goes from the replay central
// through the provider and the model to the adapter and on to the QML view. One manual clock is
// handed to the central, the provider, the motion reader and the animation clock, so a test
// decides what time the picture shows.
class PictureTest : public ::testing::Test {
protected:
    // The motion reader gets no pose source, so a test that wants a pose sets it on the animator
    // itself.
    PictureTest() {
        std::ifstream file(std::string(WEXLO_TEST_FIXTURES) + "/advertisers.jsonl");
        central = std::make_shared<le::ReplayCentral>(le::parseReplay(file, "advertisers.jsonl"), clock);
        central->begin();
        provider = Wexlo::BLEAboutWindowNodeProvider::make(
            {.central = central,
             .clock = clock,
             .makeMotionReader = [this](platform::dispatch::DispatchQueue queue) {
                 return WexCore::HeadsetMotionReader::make(queue, {.poseSource = nullptr, .clock = clock});
             }});
        model = Wexlo::AboutWindowNodeAnimationViewModel::make(provider);
    }
    // The view goes first, and with it the adapter and the animation clock, which are its
    // children. The provider is stopped after that, when no visible picture is left to start it
    // again.
    ~PictureTest() override {
        view.reset();
        provider->stop();
    }

    // Returns null when the QML can't be created, so callers assert on the result. Each call
    // replaces the view, and the adapter and animation clock of the earlier one are deleted with
    // it.
    QQuickItem* show(bool dark) {
        view = std::make_unique<QQuickView>();
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(420, 420);
        view->setColor(dark ? Qt::black : Qt::white);
        // Must run before the component is compiled, as its text imports Wexlo.About.
        Wexlo::addAboutViews(*view->engine());
        adapter = new Wexlo::AboutWindowNodeAnimationViewModelAdapter(model, view.get());
        animationClock = new Wexlo::AboutWindowAnimationClock(clock, view.get());
        // The names pictureModel and pictureClock must be in the context before create(), since
        // the QML text binds to them.
        view->rootContext()->setContextProperty("pictureModel", adapter);
        view->rootContext()->setContextProperty("pictureClock", animationClock);
        QQmlComponent component(view->engine());
        component.setData(QStringLiteral("import QtQuick\nimport Wexlo.About\n"
                                         "AboutWindowNodeAnimationView { viewModel: pictureModel; clock: pictureClock;"
                                         " darkScheme: %1 }")
                              .arg(dark ? "true" : "false")
                              .toUtf8(),
                          QUrl("qrc:/picture.qml"));
        EXPECT_FALSE(component.isError()) << component.errorString().toStdString();
        auto* root = qobject_cast<QQuickItem*>(component.create(view->engine()->rootContext()));
        if (root == nullptr) return nullptr;
        root->setParentItem(view->contentItem());
        // setParentItem only places the root in the scene. This second parent owns it, so it is
        // deleted with the view instead of leaking.
        root->setParent(view->contentItem());
        root->setSize(view->size());
        view->show();
        return root;
    }

    // Plays the replay (every advertiser at 1 s) before any view exists, so
    // that every node reaches a view when it is made, at its time 0.
    void playReplay() {
        model->connectProvider();
        clock.advance(1s);
        // 51 rows are the hero and 50 nodes, although the replay has 55 advertisers.
        ASSERT_TRUE(WexTesting::waitFor([&] { return model->nodes().value().size() == 51; }));
    }

    // The picture 3.5 s after the view came: every node grown.
    void letNodesGrow(QQuickItem* root) {
        auto* animator = WexTesting::find<Wexlo::AboutWindowNodeAnimator>(root, "animator");
        ASSERT_NE(animator, nullptr);
        ASSERT_EQ(animator->rowCount(), 51);
        clock.advance(3500ms);
        // Passes the new time on by hand, so the test needn't wait for a frame. The animator's
        // time counts from the making of the view: in the dark pass the manual clock goes from 1 s
        // to 4.5 s, in the light pass from 4.5 s to 8 s, and both read 3.5.
        animationClock->tick();
        ASSERT_TRUE(WexTesting::waitFor([&] { return animator->time() == 3.5; }));
    }

    ManualClock clock;
    std::shared_ptr<le::ReplayCentral> central;
    std::shared_ptr<Wexlo::BLEAboutWindowNodeProvider> provider;
    std::shared_ptr<Wexlo::AboutWindowNodeAnimationViewModel> model;
    std::unique_ptr<QQuickView> view;
    // Owned by the view, like the animation clock below: both pointers are valid only until the
    // view is reset or replaced.
    Wexlo::AboutWindowNodeAnimationViewModelAdapter* adapter = nullptr;
    Wexlo::AboutWindowAnimationClock* animationClock = nullptr;
};

} // namespace

TEST_F(PictureTest, ReplayedAdvertisersAreDrawnAtAFrozenTimeInDarkAndLight) {
    playReplay();
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto* root = show(dark);
        ASSERT_NE(root, nullptr);
        EXPECT_DOUBLE_EQ(root->opacity(), dark ? 0.9 : 0.8);
        letNodesGrow(root);
        WexTesting::expectMatchesGolden(WexTesting::grab(root, {420, 420}), dark ? "picture-dark" : "picture-light");
        // Without this the old view would still be there while show() builds the next one.
        view.reset();
    }
}

TEST_F(PictureTest, HeadPoseTurnsAndTiltsThePictureAndLeavingStopsTheProvider) {
    auto* root = show(true);
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(central->isScanning()) << "the view connected the provider";
    auto* turn = WexTesting::find<QObject>(root, "turn");
    auto* tilt = WexTesting::find<QObject>(root, "tilt");
    ASSERT_NE(turn, nullptr);
    ASSERT_NE(tilt, nullptr);
    auto* animator = WexTesting::find<Wexlo::AboutWindowNodeAnimator>(root, "animator");
    // y and z are both 0.5 but weigh differently: z gives a turn of 0.5 × 180 = 90° and y a tilt
    // of 0.5 × 90 = 45°.
    animator->setHeadPose(Wexlo::AboutWindowNodeAnimator::toVariant(WexCore::RMQuaternion{0, 0.5F, 0.5F, 0.7F}));
    // A pose change takes 200 ms, so this step brings it to its end.
    clock.advance(200ms);
    animationClock->tick();
    ASSERT_TRUE(WexTesting::waitFor([&] { return turn->property("angle").toDouble() > 89.9; }));
    EXPECT_NEAR(tilt->property("angle").toDouble(), 45, 1e-3);

    root->setVisible(false);
    // Checked without waiting, so the provider has to stop within setVisible() itself.
    EXPECT_FALSE(central->isScanning()) << "off screen, the provider stops";
    root->setVisible(true);
    EXPECT_TRUE(central->isScanning());
}

// The picture's clock runs only while the picture is on screen: in a window
// that shows and is not minimised. Otherwise the picture draws nothing.
TEST_F(PictureTest, TheClockRunsOnlyWhileThePictureIsOnScreen) {
    playReplay();
    auto* root = show(true);
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(WexTesting::waitFor([&] { return animationClock->running(); }));

    view->hide();
    EXPECT_FALSE(animationClock->running()) << "hidden";
    view->show();
    EXPECT_TRUE(animationClock->running());
    view->showMinimized();
    // Unlike hide(), a change of window state may arrive through the event loop, so this waits for
    // it.
    EXPECT_TRUE(WexTesting::waitFor([&] { return !animationClock->running(); })) << "minimised";
    view->showNormal();
    EXPECT_TRUE(WexTesting::waitFor([&] { return animationClock->running(); }));
    root->setVisible(false);
    EXPECT_FALSE(animationClock->running()) << "the picture itself hidden";
}
