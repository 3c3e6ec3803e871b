#include "testing/ui/GoldenImage.hpp"
#include "testing/ui/PlainTextCheck.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

namespace {

const QByteArray cardScene = R"(
import QtQuick
Rectangle {
    color: "#f0f0f0"
    Rectangle {
        objectName: "card"
        x: 20; y: 15; width: 60; height: 30; radius: 6
        color: "#3060c0"
        border.color: "white"; border.width: 1
    }
}
)";

// The picture of the scene with the card moved right by `shift` pixels.
QImage cardPicture(int shift) {
    const auto view = WexTesting::showScene(cardScene, {100, 60});
    if (!view) return {};
    auto* card = WexTesting::find<QQuickItem>(view->rootObject(), "card");
    if (card == nullptr) return {};
    card->setX(card->x() + shift);
    return WexTesting::grab(view->rootObject(), {100, 60});
}

// A one-pixel change stays within the tolerance; the card moved by ten
// pixels fails, and the actual picture and the diff are written.
TEST(GoldenImage, OnePixelPassesAndAMovedItemFailsWithADiff) {
    QImage picture = cardPicture(0);
    ASSERT_FALSE(picture.isNull());
    WexTesting::expectMatchesGolden(picture, "kit-card");
    WexTesting::ScopedEnvironment environment;
    environment.set("WEXLO_UPDATE_GOLDEN", std::nullopt); // the rest compares

    picture.setPixel(50, 30, qRgb(255, 0, 255));
    WexTesting::expectMatchesGolden(picture, "kit-card");

    WexTesting::TemporaryFolder output;
    environment.set("WEXLO_GOLDEN_OUTPUT", output.path().string());
    const QImage moved = cardPicture(10);
    EXPECT_NONFATAL_FAILURE(WexTesting::expectMatchesGolden(moved, "kit-card"), "of the pixels differ");
    const QImage diff(QString::fromStdString((output.path() / "kit-card.diff.png").string()));
    ASSERT_FALSE(diff.isNull());
    EXPECT_EQ(diff.pixel(25, 30), qRgb(255, 0, 0)); // left edge of the card, uncovered by the move
    EXPECT_TRUE(std::filesystem::exists(output.path() / "kit-card.actual.png"));
    EXPECT_NONFATAL_FAILURE(WexTesting::expectMatchesGolden(moved, "kit-missing"), "no golden image");
}

// Items are found through object names at any depth; a click reaches the
// item under the pointer, keys reach the focused item.
TEST(UiTestKit, FindsClicksAndTypes) {
    const auto view = WexTesting::showScene(R"(
import QtQuick
Item {
    property int clicks: 0
    property int keys: 0
    Item {
        Rectangle {
            objectName: "target"; x: 10; y: 10; width: 40; height: 20
            focus: true
            MouseArea { anchors.fill: parent; onClicked: root.clicks++ }
            Keys.onReturnPressed: root.keys++
        }
    }
    id: root
}
)",
                                            {100, 60});
    ASSERT_TRUE(view);
    auto* target = WexTesting::find<QQuickItem>(view->rootObject(), "target");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(WexTesting::findByName(view->rootObject(), "absent"), nullptr);
    WexTesting::click(target);
    WexTesting::key(view.get(), Qt::Key_Return);
    EXPECT_TRUE(WexTesting::waitFor([&] { return view->rootObject()->property("clicks").toInt() == 1; }));
    EXPECT_TRUE(WexTesting::waitFor([&] { return view->rootObject()->property("keys").toInt() == 1; }));
}

// Every text item that is not plain text is reported by name.
TEST(PlainTextCheck, ReportsTextThatWouldRenderMarkup) {
    const auto view = WexTesting::showScene(R"(
import QtQuick
Column {
    Text { objectName: "plain"; text: "<b>name</b>"; textFormat: Text.PlainText }
    Text { objectName: "automatic"; text: "<b>name</b>" }
}
)",
                                            {100, 60});
    ASSERT_TRUE(view);
    EXPECT_NONFATAL_FAILURE(WexTesting::expectPlainTextOnly(view->rootObject()), "\"automatic\" is not plain text");
    auto* automatic = WexTesting::find<QQuickItem>(view->rootObject(), "automatic");
    ASSERT_NE(automatic, nullptr);
    automatic->setProperty("textFormat", 0);
    WexTesting::expectPlainTextOnly(view->rootObject());
}

} // namespace
