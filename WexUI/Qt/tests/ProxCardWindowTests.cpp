// The proximity card's window: a frameless window that never takes focus,
// its look in each appearance, names as plain text, and a click that hides
// it through its controller.

#include "WexUI/Qt/ProxCardWindow.hpp"

#include "WexUI/Cards/ProxCardController.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "testing/ui/GoldenImage.hpp"
#include "testing/ui/PlainTextCheck.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QApplication>
#include <QBuffer>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdlib>

namespace WexUI {
namespace {

using WexCore::ProxCardAppearance;
using WexFoundation::Battery;
using WexFoundation::Device;

// Sample card content reaches the window by three routes: straight into a ProxCardWindow, through
// a presenter, and through a controller that drives a presenter on the main queue. Text and
// colours can be read straight after setContent, while the controller's showing and hiding have to
// be awaited. Labels are looked up by object name, such as proxCardName, so renaming one in the
// window breaks these tests. Each appearance is also compared with a stored image.
ProxCardContent content(std::string name, std::optional<ProxCardAppearance> appearance) {
    return {
        .deviceID = "A1",
        .name = std::move(name),
        .artwork = {.kind = WexFoundation::DeviceKind::headset, .model = "Device1,8206"},
        .batteries = {{Battery::Position::leftBud, "L", 0.8, true},
                      {Battery::Position::rightBud, "R", 0.75, false},
                      {Battery::Position::chargingCase, "C", 0.15, false}},
        .appearance = appearance,
    };
}

TEST(ProxCardWindow, IsAFramelessWindowThatNeverTakesFocusOnThePrimaryScreen) {
    ProxCardWindowPresenter presenter;
    presenter.show(content("ZorPods", ProxCardAppearance::light), [] {});
    auto* window = presenter.window();
    // The window exists as soon as show() returns; only its visibility is awaited.
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WexTesting::waitFor([&] { return window->isVisible(); }));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::ToolTip));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // The flag above refuses focus, and this attribute keeps showing the window from activating
    // it. The next two checks look at the outcome itself.
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_NE(QApplication::activeWindow(), window);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(window->geometry())) << "on the primary screen";
    // QRect::center() works in whole pixels, so an odd and an even width can put two matching
    // centres one pixel apart.
    EXPECT_LE(std::abs(window->geometry().center().x() - area.center().x()), 1) << "centred";

    // Shown again without a hide between, the presenter keeps its window, so the pointer taken
    // above stays good for the checks that follow.
    presenter.show(content("ZorPods Pro", ProxCardAppearance::light), [] {});
    EXPECT_EQ(presenter.window(), window) << "one window, its content replaced";
    EXPECT_EQ(WexTesting::find<QLabel>(window, "proxCardName")->text(), "ZorPods Pro");
    presenter.hide();
    EXPECT_FALSE(window->isVisible());
}

TEST(ProxCardWindow, LooksAsDesignedInEachAppearance) {
    for (const auto appearance : {ProxCardAppearance::light, ProxCardAppearance::dark}) {
        // The name marks the failing appearance in the trace and, in lower case, picks the stored
        // image.
        const auto name = "prox-card-" + WexCore::description(appearance);
        SCOPED_TRACE(name);
        ProxCardWindow window;
        window.setContent(content("Ann's ZorPods", appearance));
        EXPECT_EQ(window.isDark(), appearance == ProxCardAppearance::dark);
        const auto* left = WexTesting::find<QLabel>(&window, "proxCardBattery.leftBud");
        ASSERT_NE(left, nullptr);
        // The label comes first, then the level as a percentage: 0.8 with L reads "L 80%".
        // Charging is kept out of the text, as a property on the label.
        EXPECT_EQ(left->text(), "L 80%");
        EXPECT_TRUE(left->property("charging").toBool());
        EXPECT_FALSE(WexTesting::find<QLabel>(&window, "proxCardBattery.rightBud")->property("charging").toBool());
        EXPECT_EQ(WexTesting::find<QLabel>(&window, "proxCardBattery.chargingCase")->text(), "C 15%");
        // The sample has three batteries and none at the main position, so no label may exist for
        // it.
        EXPECT_EQ(WexTesting::find<QLabel>(&window, "proxCardBattery.main"), nullptr);
        window.show();
        ASSERT_TRUE(WexTesting::waitFor([&] { return window.isVisible(); }));
        WexTesting::expectMatchesGolden(window.grab().toImage(), QString::fromStdString(name).toLower().toStdString());
    }
}

TEST(ProxCardWindow, ASingleBatteryShowsWithoutALabelAndTheDesktopPaletteDecidesWithoutAnAppearance) {
    ProxCardWindow window;
    auto single = content("Speaker", std::nullopt);
    single.batteries = {{Battery::Position::main, "", 0.5, false}};
    window.setContent(single);
    // An empty label leaves no space in front: 0.5 reads "50%".
    EXPECT_EQ(WexTesting::find<QLabel>(&window, "proxCardBattery.main")->text(), "50%");
    // Lightness runs from 0 to 255, and a window colour below 128 counts as dark. The expected
    // value is worked out from the running palette, so the test holds on light and dark desktops
    // alike.
    EXPECT_EQ(window.isDark(), QGuiApplication::palette().color(QPalette::Window).lightness() < 128);
}

TEST(ProxCardWindow, ANameIsPlainText) {
    ProxCardWindow window;
    window.setContent(content("<b>Bold</b> <img src=\"x.png\">", ProxCardAppearance::light));
    const auto* name = WexTesting::find<QLabel>(&window, "proxCardName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "<b>Bold</b> <img src=\"x.png\">");
    // text() gives back the same string whatever the format, so this check is the one that shows
    // the tags are not interpreted.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    WexTesting::expectPlainTextOnly(&window);
}

// PNG bytes of a red square, as a downloaded bundle's still picture.
WexBase::Data redSquarePNG() {
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    // The buffer writes into bytes without owning it, so bytes has to be declared first and
    // outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return WexBase::Data(bytes.begin(), bytes.end());
}

QColor centreOfArtwork(ProxCardWindow& window) {
    const auto* label = WexTesting::find<QLabel>(&window, "proxCardArtwork");
    // This reads the pixmap set on the label, not a grab of the screen, so it works on a window
    // that was never shown. The centre is taken from the image's own size, so it holds at any
    // pixel ratio.
    const QImage picture = label->pixmap().toImage();
    return picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

// The controller hands the device's downloaded picture to the window, which
// draws it in place of the glyph; bytes that are no PNG draw the glyph.
TEST(ProxCardWindow, TheDownloadedArtworkIsDrawnInPlaceOfTheGlyph) {
    const auto presenter = std::make_shared<ProxCardWindowPresenter>();
    // The callback below refers to this variable, so it is declared before the card and outlives
    // it.
    std::optional<WexBase::Data> picture = redSquarePNG();
    const auto card = ProxCardController::make(
        platform::dispatch::mainQueue(), presenter,
        {.liveDevice = [](const std::string& id) { return std::optional(Device{.id = id, .model = "Device8,1"}); },
         .artworkImage = [&](const Device& device) {
             // The controller must pass on the device that liveDevice returned, model included.
             EXPECT_EQ(device.model, "Device8,1");
             return picture;
         }});
    ASSERT_EQ(card->showDevice("A1"), std::nullopt);
    // The window is made later, on the main queue, so window() can still be null while this waits.
    ASSERT_TRUE(WexTesting::waitFor([&] { return presenter->window() && presenter->window()->isVisible(); }));
    EXPECT_EQ(centreOfArtwork(*presenter->window()), QColor(Qt::red));

    ProxCardWindow window;
    auto withBytes = content("ZorPods", ProxCardAppearance::light);
    // These seven bytes lack a PNG signature, so decoding them fails.
    withBytes.artworkImage = WexBase::Data{'n', 'o', 't', ' ', 'p', 'n', 'g'};
    window.setContent(withBytes);
    // The glyph's colour is not fixed in advance. It is read once with bad bytes and once with
    // none, and equal values mean that both drew the same glyph.
    const QColor glyph = centreOfArtwork(window);
    EXPECT_NE(glyph, QColor(Qt::red));
    window.setContent(content("ZorPods", ProxCardAppearance::light));
    EXPECT_EQ(centreOfArtwork(window), glyph);
    // The card from the first half is still up until here.
    card->dismiss();
}

// The card as the helper shows it: its controller on the main queue.
TEST(ProxCardWindow, AClickHidesTheCard) {
    const auto presenter = std::make_shared<ProxCardWindowPresenter>();
    const auto card = ProxCardController::make(platform::dispatch::mainQueue(), presenter,
                                               {.liveDevice = [](const std::string& id) {
                                                   return std::optional(Device{.id = id, .marketingName = "ZorPods"});
                                               }});
    ASSERT_EQ(card->showDevice("A1"), std::nullopt);
    ASSERT_TRUE(WexTesting::waitFor([&] { return presenter->window() && presenter->window()->isVisible(); }));
    EXPECT_EQ(WexTesting::find<QLabel>(presenter->window(), "proxCardName")->text(), "ZorPods");
    // The click lands on the window, but the hide comes back through the controller, so it is
    // awaited and not checked at once.
    WexTesting::click(presenter->window());
    EXPECT_TRUE(WexTesting::waitFor([&] { return !presenter->window()->isVisible(); }));
}

} // namespace
} // namespace WexUI
