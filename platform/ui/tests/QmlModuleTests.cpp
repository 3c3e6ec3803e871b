/*
 * Loads small QML scenes that import the UI module and checks what they give. The first test reads
 * the theme's values back through properties of the scene's root object. The second builds its own
 * view for each row of a table, because the OS major version has to be given to the engine before
 * the scene is created. It then looks at the live items and compares a grabbed picture with a
 * stored golden.
 */
#include "platform/ui/QmlModule.hpp"

#include "testing/ui/GoldenImage.hpp"
#include "testing/ui/PlainTextCheck.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

// The root is shown at 220 by 200, so the margins of 10 leave the container 200 wide, the width of
// the card. The name holds markup on purpose: as plain text its tags show as typed. The hidden
// spinner is created with the scene but leaves nothing in the picture. A change here changes both
// goldens.
const QByteArray basisScene = R"(
import QtQuick
import Wexlo.Ui
Rectangle {
    color: "#8aa2c8"
    GlassContainer {
        anchors.fill: parent
        anchors.margins: 10
        Glass {
            objectName: "card"
            width: 200; height: 70
            Column {
                x: 12; y: 10; spacing: 2
                PlainText { objectName: "name"; text: "<b>Kitchen</b> Headset"; font: Theme.headline }
                PlainText { text: "Connected"; font: Theme.subheadline; color: Theme.secondaryLabel }
                PlainText { text: "85 %"; font: Theme.caption }
            }
        }
        ThinMaterial { y: 80; width: 200; height: 30 }
        GlassButton { objectName: "button"; y: 120; text: "Continue" }
        Spinner { objectName: "spinner"; x: 110; y: 126; visible: false }
        PlainText { y: 160; text: "Title"; font: Theme.title2 }
    }
}
)";

// The theme's text styles are the logical pixel sizes the looks need.
TEST(QmlModule, TextStylesAreLogicalPixelSizes) {
    const auto view = WexTesting::showScene(R"(
import QtQuick
import Wexlo.Ui
Item {
    property var sizes: [Theme.body.pixelSize, Theme.headline.pixelSize, Theme.subheadline.pixelSize,
                         Theme.caption.pixelSize, Theme.title2.pixelSize]
    property bool semibold: Theme.headline.weight === Font.DemiBold && Theme.body.weight === Font.Normal
}
)",
                                            {10, 10});
    ASSERT_TRUE(view);
    const auto sizes = view->rootObject()->property("sizes").toList();
    // Stops the test on a wrong count, since the lines below index the list without a check. The
    // order is that of the scene's array: body, headline, subheadline, caption, title2.
    ASSERT_EQ(sizes.size(), 5);
    EXPECT_EQ(sizes[0].toInt(), 13);
    EXPECT_EQ(sizes[1].toInt(), 13);
    EXPECT_EQ(sizes[2].toInt(), 11);
    EXPECT_EQ(sizes[3].toInt(), 10);
    EXPECT_EQ(sizes[4].toInt(), 17);
    EXPECT_TRUE(view->rootObject()->property("semibold").toBool());
}

// One row of the looks test: the version is the input, while the golden's name and the flag are
// what is expected of it.
struct LooksCase {
    int osMajorVersion;
    const char* golden;
    bool liquidGlass;
};

// The basis renders as its goldens for the glass looks and the older ones,
// every text of it is plain, and the glass surfaces follow the gate.
TEST(QmlModule, GlassAndOlderLooksMatchTheirGoldens) {
    for (const auto& test : {LooksCase{26, "basis-glass", true}, LooksCase{14, "basis-material", false}}) {
        const auto view = std::make_unique<QQuickView>();
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        addUiModule(*view->engine());
        // Set before the component is created, so the scene's bindings see this version from their
        // first evaluation.
        setThemeOSMajorVersion(*view->engine(), test.osMajorVersion);
        QQmlComponent component(view->engine());
        component.setData(basisScene, QUrl());
        auto* root = qobject_cast<QQuickItem*>(component.create());
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        // Hands the finished root to the view, which owns it from here and resizes it with the
        // window.
        view->setContent(QUrl(), nullptr, root);
        view->resize(220, 200);
        view->show();
        ASSERT_TRUE(WexTesting::waitFor([&] { return view->isExposed(); }));
        auto* card = WexTesting::find<QQuickItem>(root, "card");
        ASSERT_NE(card, nullptr);
        // The border is a grouped property, reached as an object of its own: version 26 gives the
        // card a width of 1, version 14 gives 0.
        EXPECT_EQ(card->property("border").value<QObject*>()->property("width").toInt(), test.liquidGlass ? 1 : 0);
        WexTesting::expectPlainTextOnly(root);
        WexTesting::expectMatchesGolden(WexTesting::grab(root, {220, 200}), test.golden);
    }
}

} // namespace
} // namespace platform::ui
