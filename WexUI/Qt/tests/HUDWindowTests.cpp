// The action HUD's and the Now Playing HUD's windows: frameless windows that
// never take focus on the primary screen, their look (the action HUD light
// and dark, the Now Playing HUD in each style), names and titles as plain
// text, and the action HUD shown and hidden by its controller.

#include "WexUI/Qt/ActionHUDWindow.hpp"
#include "WexUI/Qt/NowPlayingHUDWindow.hpp"

#include "WexUI/HUD/ActionHUDController.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "testing/ui/GoldenImage.hpp"
#include "testing/ui/PlainTextCheck.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QApplication>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

#include <atomic>

namespace WexUI {
namespace {

using WexCore::ActionHUDTriggerEvent;
using WexCore::NowPlayingHUDStyle;

// A drawn cover: two colour fields and a circle, as PNG bytes.
WexBase::Data coverPNG() {
    // The cover is painted in code, so the tests need no picture file and the golden images always
    // get the same artwork.
    QImage image(120, 120, QImage::Format_ARGB32);
    image.fill(QColor("#3A6EA5"));
    QPainter painter(&image);
    painter.fillRect(0, 60, 120, 60, QColor("#F2A541"));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor("#FFFFFF"));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(60, 60), 28, 28);
    // The painter has to let go of the image before it is saved, so that all drawing is finished.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes into the byte array, which therefore has to outlive it. The encoded PNG is
    // then copied out as the raw bytes a track's artwork is given in.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return WexBase::Data(bytes.begin(), bytes.end());
}

// Album and application name differ so that a test can tell which of them the detail line shows:
// "Player" in the compact style, "Low Water" in the large one. Passing std::nullopt gives a track
// without artwork.
NowPlayingHUDContent track(NowPlayingHUDStyle style, std::optional<WexBase::Data> artwork = coverPNG()) {
    return {
        .itemID = "1",
        .title = "Harbour Lights",
        .subtitle = "The Tide Tables",
        .album = "Low Water",
        .artwork = std::move(artwork),
        .applicationID = "org.example.Player",
        .applicationName = "Player",
        .isPlaying = true,
        .style = style,
    };
}

// Checks the flags that ask for no focus and also the outcome: the shown window is not the active
// one and no widget of the application has the focus. Call it once the window is visible, since
// before that the outcome would hold anyway.
void expectNeverFocused(QWidget* window) {
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::ToolTip));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_NE(QApplication::activeWindow(), window);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(window->geometry())) << "on the primary screen";
}

TEST(HUDWindows, AreFramelessWindowsThatNeverTakeFocusOnThePrimaryScreen) {
    ActionHUDWindowPresenter action;
    action.show(ActionHUDContent::make(ActionHUDTriggerEvent::volume, {.text = "Speakers", .level = 0.5}));
    ASSERT_NE(action.window(), nullptr);
    ASSERT_TRUE(WexTesting::waitFor([&] { return action.window()->isVisible(); }));
    expectNeverFocused(action.window());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // One pixel of slack is needed because QRect centres are whole numbers. In an area 101 wide
    // the centre is 50. A window 40 wide placed at (101 - 40) / 2 = 30 spans 30 to 69, and its
    // centre is 49.
    EXPECT_LE(std::abs(action.window()->geometry().center().x() - area.center().x()), 1) << "centred";
    // Kept to compare with the pointer after the second show(), which must reuse the window.
    auto* window = action.window();
    action.show(ActionHUDContent::make(ActionHUDTriggerEvent::bluetoothConnected, {.text = "Ann's ZorPods"}));
    EXPECT_EQ(action.window(), window) << "one window, its content replaced";
    EXPECT_EQ(WexTesting::find<QLabel>(window, "actionHUDTitle")->text(), "Ann's ZorPods");
    // isVisibleTo asks whether the bar itself is hidden inside the window, whatever the window's
    // own state. The new content has no level, so the bar left from the volume content must go.
    EXPECT_FALSE(WexTesting::find<QWidget>(window, "actionHUDLevel")->isVisibleTo(window)) << "no level, no bar";
    action.hide();
    EXPECT_FALSE(window->isVisible());

    NowPlayingHUDWindowPresenter nowPlaying;
    nowPlaying.show(track(NowPlayingHUDStyle::compact));
    ASSERT_NE(nowPlaying.window(), nullptr);
    ASSERT_TRUE(WexTesting::waitFor([&] { return nowPlaying.window()->isVisible(); }));
    expectNeverFocused(nowPlaying.window());
    EXPECT_EQ(nowPlaying.window()->size(), NowPlayingHUDWindow::kCompactSize);
    // Switching from compact to large resizes the window that is already on screen. A position
    // right for the small size could leave the large one partly outside, hence the second check
    // against the available area.
    nowPlaying.show(track(NowPlayingHUDStyle::large));
    EXPECT_EQ(nowPlaying.window()->size(), NowPlayingHUDWindow::kLargeSize);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(nowPlaying.window()->geometry()))
        << "placed again in its new size";
    // Hiding keeps the window object, so window() may still be used afterwards.
    nowPlaying.hide();
    EXPECT_FALSE(nowPlaying.window()->isVisible());
}

TEST(HUDWindows, TheActionHUDLooksAsDesignedLightAndDark) {
    // The theme is passed in explicitly, so the pictures do not depend on the desktop the tests
    // run on.
    for (const bool dark : {false, true}) {
        const std::string name = dark ? "action-hud-dark" : "action-hud-light";
        SCOPED_TRACE(name);
        ActionHUDWindow window;
        window.setContent(ActionHUDContent::make(ActionHUDTriggerEvent::volume, {.text = "Kim's Buds", .level = 0.6}), dark);
        EXPECT_EQ(window.isDark(), dark);
        // With a text given, the text takes the title and the level goes to the subtitle: 0.6
        // becomes "Volume: 60%". The bar keeps the fraction itself.
        EXPECT_EQ(WexTesting::find<QLabel>(&window, "actionHUDSubtitle")->text(), "Volume: 60%");
        EXPECT_DOUBLE_EQ(WexTesting::find<QWidget>(&window, "actionHUDLevel")->property("level").toDouble(), 0.6);
        window.show();
        ASSERT_TRUE(WexTesting::waitFor([&] { return window.isVisible(); }));
        WexTesting::expectMatchesGolden(window.grab().toImage(), name);
    }
    // Content without a level has a layout of its own, so it gets a third picture, in the light
    // look.
    ActionHUDWindow window;
    window.setContent(ActionHUDContent::make(ActionHUDTriggerEvent::bluetoothConnected, {.text = "Ann's ZorPods"}), false);
    window.show();
    ASSERT_TRUE(WexTesting::waitFor([&] { return window.isVisible(); }));
    WexTesting::expectMatchesGolden(window.grab().toImage(), "action-hud-connected");
}

TEST(HUDWindows, TheNowPlayingHUDLooksAsDesignedInEachStyle) {
    // Pairs a track with its golden picture and with the detail text that its style should show.
    struct Case {
        const char* golden;
        NowPlayingHUDContent content;
        const char* detail;
    };
    // The third case drops the artwork but keeps the compact style, so its texts stay the same and
    // the picture alone covers the replacement for the cover.
    const Case cases[] = {
        {"now-playing-hud-compact", track(NowPlayingHUDStyle::compact), "Player"},
        {"now-playing-hud-large", track(NowPlayingHUDStyle::large), "Low Water"},
        {"now-playing-hud-compact-no-artwork", track(NowPlayingHUDStyle::compact, std::nullopt), "Player"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        NowPlayingHUDWindow window;
        window.setContent(c.content, false);
        EXPECT_EQ(WexTesting::find<QLabel>(&window, "nowPlayingHUDTitle")->text(), "Harbour Lights");
        EXPECT_EQ(WexTesting::find<QLabel>(&window, "nowPlayingHUDSubtitle")->text(), "The Tide Tables");
        EXPECT_EQ(WexTesting::find<QLabel>(&window, "nowPlayingHUDDetail")->text(), c.detail);
        window.show();
        ASSERT_TRUE(WexTesting::waitFor([&] { return window.isVisible(); }));
        WexTesting::expectMatchesGolden(window.grab().toImage(), c.golden);
    }
}

TEST(HUDWindows, NamesAndTitlesArePlainText) {
    // Holds a formatting tag, an image tag and quotes, so a label that guessed its format from the
    // text would treat it as rich text.
    const std::string markup = "<b>Bold</b> <img src=\"x.png\">";
    ActionHUDWindow action;
    action.setContent(ActionHUDContent::make(ActionHUDTriggerEvent::bluetoothConnected, {.text = markup}));
    EXPECT_EQ(WexTesting::find<QLabel>(&action, "actionHUDTitle")->text().toStdString(), markup);
    WexTesting::expectPlainTextOnly(&action);

    NowPlayingHUDWindow nowPlaying;
    auto content = track(NowPlayingHUDStyle::compact);
    content.title = markup;
    content.subtitle = markup;
    // The compact style shows the application's name as its detail, so this text is checked as
    // well.
    content.applicationName = markup;
    nowPlaying.setContent(content);
    EXPECT_EQ(WexTesting::find<QLabel>(&nowPlaying, "nowPlayingHUDTitle")->text().toStdString(), markup);
    WexTesting::expectPlainTextOnly(&nowPlaying);
    // Bytes that are no picture draw the note, as no artwork does.
    content.artwork = WexBase::Data{1, 2, 3};
    // Replaces the content of a window that was showing a real cover. The label must still hold a
    // picture afterwards, so undecodable bytes may not leave it empty.
    nowPlaying.setContent(content);
    EXPECT_FALSE(WexTesting::find<QLabel>(&nowPlaying, "nowPlayingHUDArtwork")->pixmap().isNull());
}

// The HUD as the helper shows it: its controller on the main queue, hidden
// after its time. The window's state is taken as the controller shows it, so
// a short hang time cannot hide it before the test looks.
class ObservedActionHUD final : public ActionHUDPresenter {
public:
    // The title is recorded before the count goes up, so a count of 1 means that shownTitle is
    // already filled in. A window that did not appear leaves "not visible" there, which then shows
    // up in the failed comparison.
    void show(const ActionHUDContent& content) override {
        window.show(content);
        shownTitle = window.window()->isVisible()
                         ? WexTesting::find<QLabel>(window.window(), "actionHUDTitle")->text().toStdString()
                         : "not visible";
        shows += 1;
    }
    // The count follows the hiding, so a test that sees it rise can expect the window to be hidden
    // already.
    void hide() override {
        window.hide();
        hides += 1;
    }

    ActionHUDWindowPresenter window;
    std::string shownTitle;
    std::atomic<int> shows{0}, hides{0};
};

TEST(HUDWindows, TheControllerShowsAndHidesTheActionHUD) {
    const auto presenter = std::make_shared<ObservedActionHUD>();
    const auto hud = ActionHUDController::make(platform::dispatch::mainQueue(), presenter,
                                               {.hangTime = std::chrono::milliseconds(50)});
    // No text is given, so the level line moves up into the title: 0.3 is expected as "Brightness:
    // 30%".
    ASSERT_TRUE(hud->show(ActionHUDTriggerEvent::brightness, {.level = 0.3}));
    // Waiting for the hide covers the whole cycle of showing, the 50 ms of hang time and hiding.
    // The count of 1 below shows that one trigger led to one show.
    ASSERT_TRUE(WexTesting::waitFor([&] { return presenter->hides.load() == 1; }));
    EXPECT_EQ(presenter->shows.load(), 1);
    EXPECT_EQ(presenter->shownTitle, "Brightness: 30%");
    EXPECT_FALSE(presenter->window.window()->isVisible());
}

} // namespace
} // namespace WexUI
