// The headset menu without a display: nothing is shown, nothing runs.

#include "WexUI/Qt/HeadsetContextMenu.hpp"

#include "platform/ui/UiApplication.hpp"

#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

namespace WexUI {
namespace {

TEST(HeadsetContextMenu, ShowsNothingWithoutADisplay) {
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    bool ran = false;
    EXPECT_EQ(presentHeadsetContextMenu({{"Connect", [&ran] { ran = true; }}}, ScreenPoint{1, 2}), nullptr);
    EXPECT_EQ(presentHeadsetContextMenu({{"Connect", [&ran] { ran = true; }}}, std::nullopt), nullptr);
    for (auto* widget : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<QMenu*>(widget), nullptr);
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace WexUI
