// The about window offscreen: the manager keeps one window, the card's close
// button clears it, the reveal runs on the clock, the card's content follows
// the build settings, the links and the host's conditions, the backdrop
// stays empty without its artwork, and goldens of the revealed card.

#include "Wexlo/About/AboutViews.hpp"
#include "Wexlo/About/AboutWindowAnimationClock.hpp"
#include "Wexlo/About/AboutWindowNodeAnimationViewModelAdapter.hpp"
#include "Wexlo/About/AboutWindow.hpp"
#include "Wexlo/About/AboutWindowBackdrop.hpp"
#include "Wexlo/About/AboutWindowContentController.hpp"
#include "Wexlo/About/AboutWindowContentModel.hpp"
#include "Wexlo/About/AboutWindowController.hpp"
#include "Wexlo/About/AboutWindowRevealSequence.hpp"
#include "Wexlo/About/AboutWindowSatelliteDrag.hpp"
#include "Wexlo/About/ModernAboutBoxManager.hpp"
#include "Wexlo/Documentation/DocumentationManager.hpp"
#include "Wexlo/TestSupport/ProductWindowIcon.hpp"

#include "WexFoundation/Localization/Bundle.hpp"

#include "platform/workspace/InMemoryWorkspace.hpp"

#include "testing/TemporaryFolder.hpp"
#include "testing/ui/GoldenImage.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

using namespace std::chrono_literals;
using platform::dispatch::ManualClock;
using Wexlo::AboutLinkGroup;
using Wexlo::AboutWindowEnvironment;

namespace {

// A desktop's dark scheme: light text on dark surfaces.
QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x24, 0x24, 0x26));
    palette.setColor(QPalette::WindowText, QColor(0xf5, 0xf5, 0xf7));
    palette.setColor(QPalette::Base, QColor(0x1c, 0x1c, 0x1e));
    palette.setColor(QPalette::Text, QColor(0xf5, 0xf5, 0xf7));
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    palette.setColor(QPalette::ButtonText, QColor(0xf5, 0xf5, 0xf7));
    return palette;
}

// A provider with no advertisers: the picture shows its hero only.
class QuietNodeProvider final : public Wexlo::AboutWindowNodeProvider {
public:
    // The callbacks are dropped, so no node or pose can ever reach a model from here.
    void setAddNode(NodeCallback) override {}
    void setUpdateNode(NodeCallback) override {}
    void setFlashNode(NodeCallback) override {}
    void setRemoveNode(NodeCallback) override {}
    void setPoseChanged(PoseCallback) override {}
    void start() override {}
    void stop() override {}
};

class AboutWindowFixture : public ::testing::Test {
protected:
    // The first member, so it is in place before a test opens a window and is destroyed after the
    // other members.
    WexloTesting::ProductWindowIcon windowIcon_;
    AboutWindowFixture() {
        // Writes small pages into the temporary folder that the bundle is pointed at. Each holds
        // its own relative path as text, and its parent folders have to be made before the stream
        // can create the file.
        for (const char* page : {"404.html", "Documentation/Legal/EULA.html", "Documentation/Legal/Licenses.html"}) {
            const auto path = folder_.path() / page;
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path) << page;
        }
        documentation_ = std::make_shared<Wexlo::DocumentationManager>(
            WexFoundation::Bundle::make("WexloAboutTests", "/nonexistent/locale", folder_.path()));
        // A square screen of fixed size, so window geometry doesn't depend on the machine that
        // runs the tests.
        environment_.primaryScreenGeometry = []() -> std::optional<QRect> { return QRect(0, 0, 800, 800); };
        // The links share workspace_ with the environment, so a test can read there which URLs
        // were opened.
        environment_.links =
            std::make_shared<Wexlo::AboutWindowLinks>(documentation_, workspace_, "https://support.example.org/");
        environment_.workspace = workspace_;
        environment_.makeNodeProvider = [] { return std::make_shared<QuietNodeProvider>(); };
        environment_.clock = clock_;
        // Leaves no animation to wait out: what remains timed is the reveal, which runs on clock_.
        environment_.animationMilliseconds = 0;
    }
    ~AboutWindowFixture() override {
        // Windows closed by their own button are deleted from the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::shared_ptr<Wexlo::ModernAboutBoxManager> makeManager() {
        return std::make_shared<Wexlo::ModernAboutBoxManager>(environment_);
    }

    // Windows that are closed but not yet deleted can still be in the list, so visibility is
    // checked as well as type.
    static int visibleAboutWindows() {
        int count = 0;
        for (auto* window : QGuiApplication::topLevelWindows()) {
            if (qobject_cast<Wexlo::AboutWindow*>(window) != nullptr && window->isVisible()) ++count;
        }
        return count;
    }

    // Needs a card on show: windowController() is null once the card has been closed. The
    // reference belongs to that controller, so fetch it again after another show().
    static Wexlo::AboutWindowRevealSequence& reveal(const Wexlo::ModernAboutBoxManager& manager) {
        return *manager.windowController()->contentController()->reveal();
    }

    // Runs the reveal to its end on the clock.
    void revealAll(const Wexlo::ModernAboutBoxManager& manager) {
        // One second is past the last reveal step at 400 ms. The flags are then waited for,
        // because the steps arrive through the event loop.
        clock_.advance(1s);
        ASSERT_TRUE(WexTesting::waitFor([&] { return reveal(manager).iconRevealed() && reveal(manager).contentRevealed(); }));
    }

    // A card shown and revealed, in a scheme (the dark one comes with the
    // desktop's dark palette, put back when the card goes).
    struct RevealedCard {
        std::shared_ptr<Wexlo::ModernAboutBoxManager> manager;
        QQuickItem* view = nullptr;
        // Saved when the card object is made, so that object must exist before showRevealed() sets
        // the dark palette.
        QPalette palette = QGuiApplication::palette();
        // Runs before the members are destroyed, so the palette is back before the manager lets go
        // of its window.
        ~RevealedCard() { QGuiApplication::setPalette(palette); }
    };
    // Fills a card passed in by reference because ASSERT macros need a function that returns void.
    // Callers wrap the call in ASSERT_NO_FATAL_FAILURE, otherwise the test would carry on after a
    // failed step.
    void showRevealed(RevealedCard& card, bool liquidGlass, bool dark) {
        environment_.supportsLiquidGlass = liquidGlass;
        environment_.darkScheme = dark;
        // Set before the manager builds the window, so that the card's first colours already come
        // from the dark palette.
        if (dark) QGuiApplication::setPalette(darkPalette());
        card.manager = makeManager();
        card.manager->show(nullptr);
        revealAll(*card.manager);
        card.view = card.manager->windowController()->contentController()->view();
        ASSERT_NE(card.view, nullptr);
    }

    WexTesting::TemporaryFolder folder_;
    ManualClock clock_;
    std::shared_ptr<platform::workspace::InMemoryWorkspace> workspace_ =
        std::make_shared<platform::workspace::InMemoryWorkspace>();
    std::shared_ptr<Wexlo::DocumentationManager> documentation_;
    // Declared last and so destroyed first, before the folder, clock and workspace that it was set
    // up with.
    AboutWindowEnvironment environment_;
};

} // namespace

TEST_F(AboutWindowFixture, ASecondShowClosesTheFirstWindowSoOneRemains) {
    auto manager = makeManager();
    auto* first = manager->show(nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    // The window covers the whole screen; the card is only a part of it.
    EXPECT_EQ(first->geometry(), QRect(0, 0, 800, 800));
    EXPECT_TRUE(first->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(first->flags().testFlag(Qt::NoDropShadowWindowHint));
    // Taken before the second show(), which puts another controller in its place.
    const auto firstController = manager->windowController();

    auto* second = manager->show(nullptr);
    EXPECT_NE(second, first);
    EXPECT_NE(manager->windowController(), firstController);
    EXPECT_EQ(visibleAboutWindows(), 1);
    // The earlier window's close did not clear the new controller.
    EXPECT_NE(manager->windowController(), nullptr);
}

TEST_F(AboutWindowFixture, TheCardsCloseButtonClearsTheManagerAndAFreshShowRevealsAgain) {
    auto manager = makeManager();
    auto* window = manager->show(nullptr);
    // The button exists from the start and is merely invisible, so it can be found before the
    // reveal.
    auto* button = WexTesting::find<QQuickItem>(window->contentItem(), "simpleCloseButton");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isVisible());   // hidden until the content comes in
    revealAll(*manager);
    ASSERT_TRUE(WexTesting::waitFor([&] { return button->isVisible(); }));

    WexTesting::click(button);
    // The click closes the window by way of the event loop, so the manager is cleared a little
    // later.
    ASSERT_TRUE(WexTesting::waitFor([&] { return manager->windowController() == nullptr; }));
    EXPECT_EQ(visibleAboutWindows(), 0);

    manager->show(nullptr);
    // The clock already stands at 1 s here, and yet the content is hidden again: the steps count
    // from each show(), not from the clock's zero. The chrome needs no time at all.
    EXPECT_TRUE(reveal(*manager).chromeRevealed());
    EXPECT_FALSE(reveal(*manager).contentRevealed());
}

TEST_F(AboutWindowFixture, RevealRunsAt0And200And400MillisecondsOnTheClock) {
    auto manager = makeManager();
    manager->show(nullptr);
    auto& sequence = reveal(*manager);
    EXPECT_TRUE(sequence.chromeRevealed());
    EXPECT_FALSE(sequence.contentRevealed());
    EXPECT_FALSE(sequence.iconRevealed());

    // Stops 1 ms short of the step and lets the event loop run, so a step that came too early
    // would be seen. The next millisecond must then bring the content in.
    clock_.advance(199ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(sequence.contentRevealed());
    clock_.advance(1ms);
    ASSERT_TRUE(WexTesting::waitFor([&] { return sequence.contentRevealed(); }));
    EXPECT_FALSE(sequence.iconRevealed());
    // The same edge for the icon: 200 + 199 = 399 ms isn't enough, 400 ms is.
    clock_.advance(199ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(sequence.iconRevealed());
    clock_.advance(1ms);
    ASSERT_TRUE(WexTesting::waitFor([&] { return sequence.iconRevealed(); }));
}

TEST_F(AboutWindowFixture, WithoutGlassTheIconStandsAtOnceAtItsSmallerSize) {
    environment_.supportsLiquidGlass = false;
    auto manager = makeManager();
    auto* window = manager->show(nullptr);
    // No clock step was made, so without glass the icon doesn't wait for its 400 ms.
    EXPECT_TRUE(reveal(*manager).iconRevealed());
    auto* chrome = WexTesting::find<QQuickItem>(window->contentItem(), "chrome");
    auto* icon = WexTesting::find<QQuickItem>(window->contentItem(), "icon");
    ASSERT_NE(chrome, nullptr);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(chrome->size(), QSizeF(460, 364));
    EXPECT_EQ(icon->size(), QSizeF(128, 128));
    EXPECT_NE(WexTesting::find<QQuickItem>(window->contentItem(), "appIcon"), nullptr);
}

namespace {

class CountingHaptics final : public Wexlo::HapticFeedbackPerformer {
public:
    // Alignments are counted apart and every other pattern counts as a tick; the requested time
    // plays no part.
    void perform(Pattern pattern, PerformanceTime) override { ++(pattern == Pattern::alignment ? alignments : ticks); }
    int ticks = 0;
    int alignments = 0;
};

} // namespace

TEST_F(AboutWindowFixture, DraggingASatelliteStretchesDetachesPlaysHapticsAndSpringsBack) {
    // Declared before the manager, so it outlives it: the environment holds only a bare pointer to
    // it.
    CountingHaptics haptics;
    environment_.haptics = &haptics;
    auto manager = makeManager();
    auto* window = manager->show(nullptr);
    revealAll(*manager);
    auto* icon = WexTesting::find<QQuickItem>(window->contentItem(), "icon");
    ASSERT_NE(icon, nullptr);
    // The satellite at 90°: straight below the centre, 0.3 of the side away.
    const QPoint start = icon->mapToScene(QPointF(140, 140 + 84)).toPoint();
    // Another 150 pixels down, which puts the pointer 84 + 150 = 234 from the icon's centre, far
    // enough to pull the satellite off its orbit.
    const QPoint outward = start + QPoint(0, 150);

    clock_.advance(1s);
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    // The press alone gives one tick, before anything has moved.
    EXPECT_EQ(haptics.ticks, 1);
    // The pull comes in two moves, first 4 pixels and then the full way. Both together must give a
    // single alignment, so coming free is felt once.
    QTest::mouseMove(window, start + QPoint(0, 4));
    QTest::mouseMove(window, outward);
    EXPECT_EQ(haptics.alignments, 1);   // pulled free of the orbit
    QList<Wexlo::AboutWindowSatelliteDrag*> drags;
    // Walks the visual tree, because an item's visual parent needn't be its QObject parent. Only
    // direct children are taken at each item; a recursive search would find the same drag again at
    // every level. It is a std::function so that it can call itself.
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        drags += item->findChildren<Wexlo::AboutWindowSatelliteDrag*>(Qt::FindDirectChildrenOnly);
        for (auto* child : item->childItems()) collect(child);
    };
    collect(icon);
    // One drag for each of the three satellites; only the pulled one may be detached.
    ASSERT_EQ(drags.size(), 3);
    const auto detached = std::count_if(drags.begin(), drags.end(), [](auto* drag) { return drag->detached(); });
    EXPECT_EQ(detached, 1);
    QTest::mouseRelease(window, Qt::LeftButton, {}, outward);
    // Springing back adds no alignment of its own.
    EXPECT_EQ(haptics.alignments, 1);
    for (auto* drag : drags) {
        // Checked straight after the release with no wait, which works because the environment's
        // animation time is 0.
        EXPECT_FALSE(drag->dragging());
        EXPECT_EQ(drag->offsetY(), 0);
        EXPECT_EQ(drag->sizeMultiplier(), 1.0);
    }
}

TEST_F(AboutWindowFixture, AWindowWithoutAScreenGetsTheEmptyRectangle) {
    environment_.primaryScreenGeometry = [] { return std::optional<QRect>(); };
    // Asks for the rectangle without making a window, then the controller below shows that a
    // window can still be built from the empty one.
    EXPECT_EQ(Wexlo::AboutWindowController::windowRect(environment_), QRect());
    Wexlo::AboutWindowController controller(environment_);
    EXPECT_TRUE(controller.window()->geometry().isEmpty());
}

TEST_F(AboutWindowFixture, OnlyTheCardTakesPointerEvents) {
    auto manager = makeManager();
    auto* window = manager->show(nullptr);
    // Aligned outwards to whole pixels, since a window mask can't hold fractions.
    const QRect card = manager->windowController()->contentController()->cardRect().toAlignedRect();
    EXPECT_EQ(card.size(), QSize(460, 440));
    // The mask is the card's rectangle and no more, so the rest of the 800 × 800 window leaves
    // clicks to whatever lies beneath it.
    EXPECT_EQ(window->mask(), QRegion(card));
}

namespace {

// The card's content view alone, over a content model the test makes.
class ContentViewFixture : public AboutWindowFixture {
protected:
    // Returns null if the QML can't be created. Can be called again within one test: a new view
    // replaces the old one, and the content model, a child of the view, is replaced with it.
    QQuickItem* showContent(std::vector<AboutLinkGroup> groups, bool withPicture = true) {
        view_ = std::make_unique<QQuickView>();
        view_->resize(460, 300);
        Wexlo::addAboutViews(*view_->engine());
        content_ = new Wexlo::AboutWindowContentModel(environment_, {"Wexlo®", "2.1", "512", "© Test"}, std::move(groups),
                                                      view_.get());
        controller_ = std::make_unique<Wexlo::AboutWindowContentController>(environment_);
        QQmlComponent component(view_->engine());
        component.setData("import QtQuick\nimport Wexlo.About\nAboutWindowContentView {}", QUrl("qrc:/content.qml"));
        // Stay null without a picture, and are then passed on to the QML as null.
        QObject* pictureModel = nullptr;
        QObject* pictureClock = nullptr;
        if (withPicture) {
            pictureModel = new Wexlo::AboutWindowNodeAnimationViewModelAdapter(controller_->animationViewModel(), view_.get());
            pictureClock = new Wexlo::AboutWindowAnimationClock(clock_, view_.get());
        }
        // The properties are given at creation, so the view's first bindings already see the
        // content. The pointers are passed as plain QObject*, the type that all three variants
        // share.
        auto* root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{"content", QVariant::fromValue<QObject*>(content_)},
             {"pictureModel", QVariant::fromValue(pictureModel)},
             {"pictureClock", QVariant::fromValue(pictureClock)}}));
        // An EXPECT with a return, because ASSERT can't be used in a function that returns a
        // value.
        EXPECT_NE(root, nullptr) << component.errorString().toStdString();
        if (root == nullptr) return nullptr;
        root->setParentItem(view_->contentItem());
        root->setParent(view_->contentItem());
        root->setSize({460, 300});
        view_->show();
        return root;
    }

    std::unique_ptr<QQuickView> view_;
    // Owned by view_ and valid only as long as that view.
    Wexlo::AboutWindowContentModel* content_ = nullptr;
    std::unique_ptr<Wexlo::AboutWindowContentController> controller_;
};

// Collects all matches, parents before children and siblings in the order of childItems(), so the
// tests can index links by position. isVisible() also takes hidden ancestors into account, so an
// item in a hidden group is left out.
std::vector<QQuickItem*> visibleNamed(QQuickItem* root, const QString& name) {
    std::vector<QQuickItem*> found;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->objectName() == name && item->isVisible()) found.push_back(item);
        for (auto* child : item->childItems()) walk(child);
    };
    walk(root);
    return found;
}

} // namespace

TEST_F(ContentViewFixture, ShowsVersionLinksWithSeparatorsAndTheCopyright) {
    // The groups that the product itself builds, without the picture, which this test doesn't
    // need.
    auto* root = showContent(environment_.links->linkGroups(), false);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(WexTesting::find<QObject>(root, "title")->property("text").toString(), QStringLiteral("Wexlo®"));
    EXPECT_EQ(WexTesting::find<QObject>(root, "versionLine")->property("text").toString(), QStringLiteral("Version 2.1 (512)"));
    EXPECT_EQ(WexTesting::find<QObject>(root, "copyright")->property("text").toString(), QStringLiteral("© Test"));
    const auto links = visibleNamed(root, "link");
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0]->property("text").toString(), QStringLiteral("EULA"));
    EXPECT_EQ(links[2]->property("text").toString(), QStringLiteral("Help & Support"));
    // One line, a separator between neighbours only, each hidden from accessibility.
    EXPECT_EQ(links[0]->mapToScene({0, 0}).y(), links[2]->mapToScene({0, 0}).y());
    const auto separators = visibleNamed(root, "separator");
    // Three links have two gaps between them, so there is no separator before the first or after
    // the last.
    ASSERT_EQ(separators.size(), 2u);
    EXPECT_EQ(separators[0]->property("text").toString(), QStringLiteral("∙"));
}

TEST_F(ContentViewFixture, VerticalGroupsStackWithoutSeparatorsAndEmptyGroupsShowNothing) {
    // Two vertical links and a horizontal group with nothing in it. The empty group must add
    // neither a link nor a separator.
    const std::vector<AboutLinkGroup> groups = {
        {{{"One", "https://support.example.org/"}, {"Two", "https://two.example/"}}, AboutLinkGroup::Placement::vertical},
        {{}, AboutLinkGroup::Placement::horizontal}};
    auto* root = showContent(groups, false);
    ASSERT_NE(root, nullptr);
    const auto links = visibleNamed(root, "link");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_LT(links[0]->mapToScene({0, 0}).y(), links[1]->mapToScene({0, 0}).y());
    EXPECT_TRUE(visibleNamed(root, "separator").empty());
}

TEST_F(ContentViewFixture, ALinkPressReachesTheWorkspaceOnce) {
    auto* root = showContent(environment_.links->linkGroups(), false);
    ASSERT_NE(root, nullptr);
    const auto links = visibleNamed(root, "link");
    ASSERT_EQ(links.size(), 3u);
    // The third link is Help & Support; its URL is the one handed to the links in the fixture's
    // constructor.
    WexTesting::click(links[2]);
    EXPECT_EQ(workspace_->openedURLs(), std::vector<std::string>{"https://support.example.org/"});
    // Out of range: nothing.
    EXPECT_FALSE(content_->openLink(0, 3));
    // The arguments are group and link. There is one group of three links, so (0, 3) is one past
    // its last link and (1, 0) one past the last group.
    EXPECT_FALSE(content_->openLink(1, 0));
    EXPECT_EQ(workspace_->openedURLs().size(), 1u);
}

TEST_F(ContentViewFixture, SwitchAndHostConditionsChooseThePictureAndTheText) {
    struct Case {
        const char* name;
        bool reduceMotion;
        bool reducedTransparency;
        bool animationOnly;
        bool picture;
        bool text;
    };
    // The picture shows when neither reduced motion nor reduced transparency is asked for. The
    // text depends on the picture-only switch alone, so in the last case both are gone: the text
    // doesn't come back to fill in for the picture.
    const std::vector<Case> cases = {
        {"plain", false, false, false, true, true},
        {"reduce motion", true, false, false, false, true},
        {"reduced transparency", false, true, false, false, true},
        {"picture only", false, false, true, true, false},
        {"picture only, reduce motion", true, false, true, false, false},
    };
    for (const auto& c : cases) {
        // The conditions are functions that read c by reference, so they are set anew in each
        // pass, before the view that asks them is made.
        environment_.reduceMotion = [&c] { return c.reduceMotion; };
        environment_.reducedTransparency = [&c] { return c.reducedTransparency; };
        environment_.nodeAnimationOnly = [&c] { return c.animationOnly; };
        auto* root = showContent({}, true);
        ASSERT_NE(root, nullptr) << c.name;
        EXPECT_EQ(root->property("showsPicture").toBool(), c.picture) << c.name;
        EXPECT_EQ(WexTesting::find<QQuickItem>(root, "textColumn")->isVisible(), c.text) << c.name;
    }
}

TEST(AboutWindowBackdrop, FillsItsViewKeepsTheRingsRoundAndStaysEmptyWithoutItsArtwork) {
    auto view = WexTesting::showScene("import QtQuick\nimport Wexlo.About\nAboutWindowBackdrop { objectName: \"backdrop\" }",
                                      {280, 280}, [](QQmlEngine& engine) { Wexlo::addAboutViews(engine); });
    ASSERT_NE(view, nullptr);
    auto* backdrop = qobject_cast<Wexlo::AboutWindowBackdrop*>(view->rootObject());
    ASSERT_NE(backdrop, nullptr);
    ASSERT_NE(backdrop->assetItem(), nullptr);
    // Deliberately not square: the artwork must stretch to 300 × 200 while its rings stay round.
    backdrop->setSize({300, 200});
    EXPECT_EQ(backdrop->assetItem()->size(), QSizeF(300, 200));
    for (const auto* name : {"ring1", "ring2"}) {
        auto* ring = WexTesting::find<QQuickItem>(backdrop->assetItem(), name);
        ASSERT_NE(ring, nullptr) << name;
        // Half of the shorter side is the largest radius that fits the ring's box.
        EXPECT_DOUBLE_EQ(ring->property("radius").toDouble(), std::min(ring->width(), ring->height()) / 2) << name;
    }

    auto missing = WexTesting::showScene(
        "import QtQuick\nimport Wexlo.About\nAboutWindowBackdrop { source: \"qrc:/nowhere/AboutIconBackdrop.qml\" }",
        {280, 280}, [](QQmlEngine& engine) { Wexlo::addAboutViews(engine); });
    ASSERT_NE(missing, nullptr);
    auto* empty = qobject_cast<Wexlo::AboutWindowBackdrop*>(missing->rootObject());
    // A source that can't be loaded leaves the backdrop without a child; the scene around it still
    // loads.
    EXPECT_EQ(empty->assetItem(), nullptr);
    EXPECT_TRUE(empty->childItems().isEmpty());
}

TEST_F(AboutWindowFixture, GoldenRevealedCards) {
    struct Case {
        const char* golden;
        bool liquidGlass;
        bool dark;
    };
    for (const auto& c : {Case{"about-card-glass-light", true, false}, Case{"about-card-glass-dark", true, true},
                          Case{"about-card-material-light", false, false}}) {
        // Made inside the loop, so each pass drops its card and puts the palette back before the
        // next scheme is set.
        RevealedCard card;
        ASSERT_NO_FATAL_FAILURE(showRevealed(card, c.liquidGlass, c.dark));
        WexTesting::expectMatchesGolden(WexTesting::grab(card.view, card.view->size().toSize()), c.golden);
    }
}

// A desktop without a compositing manager shows a translucent window's
// colours premultiplied, over nothing: the picture over black. There the
// card holds everything the window draws (the icon and its rings
// included), and the version line reads clearly on the card's ground.
TEST_F(AboutWindowFixture, WithoutACompositorTheCardHoldsItsIconAndItsVersionLineReads) {
    // WCAG's contrast of two colours (1 to 21).
    const auto contrast = [](QColor a, QColor b) {
        const auto luminance = [](QColor c) {
            const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        // The larger luminance goes on top, so the order of the two colours doesn't matter. White
        // (1) on black (0) gives 1.05 / 0.05 = 21, and equal colours give 1.
        const double la = luminance(a);
        const double lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    struct Case {
        const char* name;
        bool liquidGlass;
        bool dark;
    };
    for (const auto& c : {Case{"glass, light", true, false}, Case{"glass, dark", true, true}, Case{"material", false, false}}) {
        SCOPED_TRACE(c.name);
        RevealedCard revealed;
        ASSERT_NO_FATAL_FAILURE(showRevealed(revealed, c.liquidGlass, c.dark));
        auto* view = revealed.view;
        QImage shown(view->size().toSize(), QImage::Format_ARGB32);
        // An opaque black ground, over which the translucent card is painted. A half transparent
        // white pixel, for instance, ends up mid grey, as it would on such a desktop.
        shown.fill(Qt::black);
        {
            // In a block of its own, so the painter has finished with the image before its pixels
            // are read.
            QPainter painter(&shown);
            painter.drawImage(0, 0, WexTesting::grab(view, view->size().toSize()));
        }
        // Gives an item's rectangle in the view's coordinates, rounded outwards to whole pixels.
        // If the item isn't found the check fails and an empty rectangle comes back, so the lambda
        // never uses a null item.
        const auto rectOf = [&](const char* name) {
            auto* item = WexTesting::find<QQuickItem>(view, name);
            EXPECT_NE(item, nullptr) << name;
            return item ? item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height())).toAlignedRect() : QRect();
        };
        const QRect card = rectOf("card");
        EXPECT_TRUE(card.contains(rectOf("icon"))) << "the icon stands outside the card";
        int outside = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                // The ground was filled with pure black, so any other colour out here was drawn by
                // the window. Even a faint shadow or the edge of a ring counts.
                if (!card.contains(x, y) && shown.pixelColor(x, y) != QColor(Qt::black)) ++outside;
            }
        }
        EXPECT_EQ(outside, 0) << "pixels drawn outside the card";

        // The line's ground is its most common colour; its text, the one furthest from it.
        const QRect line = rectOf("versionLine").intersected(shown.rect());
        // The line was cut to the image above, which keeps the pixel reads in range. An empty one
        // would leave no colours to count, and the search for the most common one would have no
        // result to read.
        ASSERT_FALSE(line.isEmpty());
        std::map<QRgb, int> counts;
        // bottom() and right() of a QRect are the last row and column inside it, hence <= here.
        for (int y = line.top(); y <= line.bottom(); ++y) {
            for (int x = line.left(); x <= line.right(); ++x) ++counts[shown.pixel(x, y)];
        }
        const QColor ground(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
        double best = 1;
        // Smoothed letter edges mix text and ground and so contrast less. The maximum picks out
        // the solid parts of the strokes.
        for (const auto& [rgb, count] : counts) best = std::max(best, contrast(ground, QColor(rgb)));
        EXPECT_GE(best, 3.0) << "the version line on " << ground.name().toStdString();
    }
}

TEST(AboutWindowIcon, GoldenOverAMissingBackdrop) {
    WexloTesting::ProductWindowIcon windowIcon;
    // The backdrop has no artwork here, so the golden shows the icon view alone. It is already
    // revealed and has an animation time of 0, so the picture can be taken at once, without a
    // clock.
    auto view = WexTesting::showScene(
        "import QtQuick\nimport Wexlo.About\nItem {\n"
        "  AboutWindowBackdrop { objectName: \"backdrop\"; anchors.fill: parent; source: \"qrc:/nowhere/AboutIconBackdrop.qml\" }\n"
        "  AboutWindowAppIconView { anchors.fill: parent; revealed: true; animationDuration: 0 }\n}",
        {280, 280}, [](QQmlEngine& engine) { Wexlo::addAboutViews(engine); });
    ASSERT_NE(view, nullptr);
    auto* backdrop = WexTesting::find<Wexlo::AboutWindowBackdrop>(view->rootObject(), "backdrop");
    ASSERT_NE(backdrop, nullptr);
    // Makes sure the artwork is really absent before the image is compared.
    EXPECT_EQ(backdrop->assetItem(), nullptr);
    WexTesting::expectMatchesGolden(WexTesting::grab(view->rootObject(), {280, 280}), "about-icon-backdrop-missing");
}
