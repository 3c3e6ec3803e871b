// The confetti's logic without its rendering (the software renderer draws
// no particles): birth rates per amount and their writes, the mirrored
// right emitter, a missing package, clicks through, the restart on joining
// a window, and when the layers show.

#include "Wexlo/Onboarding/ConfettiNSView.hpp"
#include "Wexlo/Onboarding/OnboardingViews.hpp"

#include "testing/SpawnedChild.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>

namespace {

using Wexlo::ConfettiAmount;
using Wexlo::ConfettiNSView;

const auto prepare = [](QQmlEngine& engine) { Wexlo::addOnboardingViews(engine); };

// One base layer view over the application's package, over a click counter.
std::unique_ptr<QQuickView> baseLayer(const char* source = "") {
    const QByteArray qml = QByteArray(
        "import QtQuick\nimport Wexlo.Onboarding.Confetti\n"
        "Item {\n"
        "  property int clicks: 0\n"
        "  MouseArea { objectName: \"beneath\"; anchors.fill: parent; onClicked: parent.clicks++ }\n"
        "  OnboardingConfettiPackage { id: confettiPackage; ") + (*source ? QByteArray("source: \"") + source + "\"" : "") +
        " }\n"
        "  ConfettiNSView { objectName: \"layer\"; anchors.fill: parent; confettiPackage: confettiPackage; component: 0 }\n"
        "}\n";
    return WexTesting::showScene(qml, {460, 300}, prepare);
}

QObject* cell(ConfettiNSView* view, const char* emitter, const char* name) {
    auto* found = WexTesting::findByName(view->componentLayer(), emitter);
    return found ? found->findChild<QObject*>(name) : nullptr;
}

TEST(OnboardingConfetti, AmountsSetTheirBirthRates) {
    const std::pair<ConfettiAmount, double> table[] = {
        {ConfettiAmount::small, 500}, {ConfettiAmount::regular, 1500}, {ConfettiAmount::large, 2500}, {ConfettiAmount::overkill, 5000}};
    for (const auto& [amount, rate] : table) EXPECT_EQ(Wexlo::birthRate(amount), rate);
}

TEST(OnboardingConfetti, BirthRatesAreWrittenAtCreationAndOnAChangeOnly) {
    const auto scene = baseLayer();
    ASSERT_TRUE(scene);
    auto* view = WexTesting::find<ConfettiNSView>(scene->rootObject(), "layer");
    ASSERT_TRUE(view && view->componentLayer());
    EXPECT_EQ(view->birthRateWritesForTesting(), 1);
    EXPECT_EQ(cell(view, "confetti.left", "leftCell")->property("birthRate").toDouble(), 1500) << "regular at creation";

    view->setAmount(ConfettiAmount::large);
    EXPECT_EQ(view->birthRateWritesForTesting(), 2);
    EXPECT_EQ(cell(view, "confetti.left", "leftCell")->property("birthRate").toDouble(), 2500);
    EXPECT_EQ(cell(view, "confetti.right", "rightCell")->property("birthRate").toDouble(), 2500);
    view->setAmount(ConfettiAmount::large);
    EXPECT_EQ(view->birthRateWritesForTesting(), 2) << "the same amount writes nothing";
}

TEST(OnboardingConfetti, TheRightEmitterMirrorsTheLeftBeyondTheRightEdge) {
    const auto scene = baseLayer();
    ASSERT_TRUE(scene);
    auto* view = WexTesting::find<ConfettiNSView>(scene->rootObject(), "layer");
    auto* left = WexTesting::find<QQuickItem>(view->componentLayer(), "confetti.left");
    auto* right = WexTesting::find<QQuickItem>(view->componentLayer(), "confetti.right");
    ASSERT_TRUE(left && right);
    for (const auto& mirror : {std::pair{-20.0, 480.0}, {30.0, 490.0}}) {
        const double leftX = mirror.first, rightX = mirror.second;
        left->setProperty("emitterPosition", QPointF(leftX, 70));
        view->polish();
        EXPECT_TRUE(WexTesting::waitFor([&] { return right->property("emitterPosition").toPointF() == QPointF(rightX, 70); }))
            << leftX << " gave " << right->property("emitterPosition").toPointF().x();
    }
    EXPECT_EQ(view->componentLayer()->size(), QSizeF(460, 300));
}

TEST(OnboardingConfetti, WithoutAPackageTheLayersAreEmptyAndClicksPassThrough) {
    for (const char* source : {"", "qrc:/no/such/OnboardingConfetti.qml"}) {
        SCOPED_TRACE(source);
        const auto scene = baseLayer(source);
        ASSERT_TRUE(scene);
        auto* view = WexTesting::find<ConfettiNSView>(scene->rootObject(), "layer");
        ASSERT_TRUE(view && view->componentLayer());
        if (*source) EXPECT_TRUE(view->componentLayer()->childItems().isEmpty());
        WexTesting::click(WexTesting::find<QQuickItem>(scene->rootObject(), "beneath"));
        EXPECT_TRUE(WexTesting::waitFor([&] { return scene->rootObject()->property("clicks").toInt() == 1; }))
            << "the click under the confetti reaches the control beneath";
    }
}

TEST(OnboardingConfetti, JoiningAWindowRestartsTheAnimationLeavingDoesNot) {
    const auto scene = baseLayer();
    ASSERT_TRUE(scene);
    auto* view = WexTesting::find<ConfettiNSView>(scene->rootObject(), "layer");
    QQuickItem* layer = view->componentLayer();
    EXPECT_GT(layer->property("beginTime").toDouble(), 0);
    EXPECT_EQ(layer->property("speed").toDouble(), 1);

    layer->setProperty("beginTime", 0.0);
    layer->setProperty("speed", 0.0);
    QQuickItem* parent = view->parentItem();
    view->setParentItem(nullptr);
    EXPECT_EQ(layer->property("beginTime").toDouble(), 0) << "leaving a window changes nothing";
    EXPECT_EQ(layer->property("speed").toDouble(), 0);
    view->setParentItem(parent);
    EXPECT_GT(layer->property("beginTime").toDouble(), 0);
    EXPECT_EQ(layer->property("speed").toDouble(), 1);
}

TEST(OnboardingConfetti, LayersShowWhileEnabledWithoutReducedMotion) {
    const struct {
        bool enabled, reduceMotion, shown;
    } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        const QByteArray qml = QByteArray("import QtQuick\nimport Wexlo.Onboarding\n"
                                          "OnboardingConfettiViewModifier { amount: 0; enabled: ") +
                               (c.enabled ? "true" : "false") + "; reduceMotion: " + (c.reduceMotion ? "true" : "false") +
                               "\n  Rectangle { objectName: \"content\"; width: 460; height: 300 } }\n";
        const auto scene = WexTesting::showScene(qml, {460, 300}, prepare);
        ASSERT_TRUE(scene);
        ASSERT_NE(WexTesting::findByName(scene->rootObject(), "content"), nullptr);
        int layers = 0;
        for (const char* name : {"confettiBase", "confettiBackground", "confettiForeground"}) {
            auto* part = WexTesting::findByName(scene->rootObject(), name);
            ASSERT_NE(part, nullptr) << name;
            if (WexTesting::find<ConfettiNSView>(part, "") || !part->findChildren<ConfettiNSView*>().isEmpty()) ++layers;
        }
        EXPECT_EQ(layers, c.shown ? 3 : 0) << c.enabled << c.reduceMotion;
    }
}

// Drawn for real only on OpenGL: under Xvfb with Mesa's software rasteriser,
// where the machine has Xvfb.
TEST(OnboardingConfetti, ParticlesAreDrawnOnOpenGLUnderXvfb) {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb on this machine";
    const auto run = WexTesting::runOnXvfb(WEXLO_CONFETTI_RENDER_CHECK, std::chrono::seconds(60));
    ASSERT_TRUE(run) << "Xvfb gave no display";
    ASSERT_TRUE(run->status && WIFEXITED(*run->status)) << run->output;
    if (WEXITSTATUS(*run->status) == 2) GTEST_SKIP() << "Qt Quick fell back to its software renderer: " << run->output;
    EXPECT_EQ(WEXITSTATUS(*run->status), 0) << run->output;
}

} // namespace
