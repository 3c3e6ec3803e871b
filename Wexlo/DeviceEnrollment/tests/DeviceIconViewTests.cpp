// The device picture: the project's own artwork for the selector's kind,
// fitted to the view and tinted, whatever icon theme the machine has.

#include "Wexlo/DeviceEnrollment/DeviceIconView.hpp"

#include "testing/ui/UiTestKit.hpp"

#include <QQuickWindow>

#include <gtest/gtest.h>

namespace {

using Wexlo::DeviceIconView;
using WexFoundation::Battery;
using WexFoundation::DeviceKind;

class DeviceIconViewTest : public ::testing::Test {
protected:
    DeviceIconViewTest() {
        window.resize(44, 44);
        window.show();
        view.setParentItem(window.contentItem());
        view.setSize(QSizeF(44, 44));
        view.setColor(QColor(0, 0, 255));
    }

    QImage picture() {
        window.show();
        EXPECT_TRUE(WexTesting::waitFor([&] { return window.isExposed(); }));
        return WexTesting::grab(&view, QSize(44, 44));
    }

    QQuickWindow window;
    DeviceIconView view;
};

// Points of a 44 x 44 picture: (x, y) inside the kind's shape and outside it.
TEST_F(DeviceIconViewTest, DrawsTheKindsArtworkFittedAndTinted) {
    struct Case {
        DeviceKind kind;
        QPoint inside;
        QPoint outside;
    };
    const Case cases[] = {
        {DeviceKind::headset, {22, 22}, {2, 2}},
        {DeviceKind::mobile, {22, 6}, {6, 22}},     // a tall bar
        {DeviceKind::accessory, {6, 22}, {22, 6}},  // a wide bar
        {DeviceKind::mac, {22, 12}, {22, 40}},      // a screen over an empty foot
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        view.setKind(static_cast<int>(c.kind));
        const QImage image = picture();
        ASSERT_EQ(image.size(), QSize(44, 44));
        EXPECT_EQ(image.pixelColor(c.inside), QColor(0, 0, 255)) << "the shape, in the view's colour";
        EXPECT_EQ(image.pixelColor(c.outside).alpha(), 0);
    }
}

TEST_F(DeviceIconViewTest, TakesTheDevicesSelectorAndIgnoresUnknownKinds) {
    WexFoundation::DeviceDescription device;
    device.kind = DeviceKind::accessory;
    device.model = "Keyboard1,2";
    device.colorCode = 3;
    view.setDevice(Wexlo::DeviceDescriptionIcon(device), Battery::Position::chargingCase);
    EXPECT_EQ(view.selector(), (WexUI::DeviceAssetSelector{.kind = DeviceKind::accessory,
                                                           .model = "Keyboard1,2",
                                                           .colorCode = 3,
                                                           .position = Battery::Position::chargingCase}));
    for (const int unknown : {-1, 5}) {
        view.setKind(unknown);
        EXPECT_EQ(view.kind(), static_cast<int>(DeviceKind::accessory)) << unknown;
    }
}

} // namespace
