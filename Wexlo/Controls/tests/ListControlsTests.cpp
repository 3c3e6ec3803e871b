// The list footer and the rounded scroll view: the box they round to, the
// buttons' row and the pressed tint.

#include "Wexlo/Controls/EditableListFooterView.hpp"
#include "Wexlo/Controls/RoundedBox.hpp"
#include "Wexlo/Controls/RoundedScrollView.hpp"

#include "testing/ui/UiTestKit.hpp"

#include <QTest>

#include <gtest/gtest.h>

namespace Wexlo {
namespace {

// A top-level window holding `depth` plain widgets, then the view under test.
template <class View>
struct Nest {
    // With a depth of 0 the view is a direct child of the box or window. A depth of 1 puts one
    // widget between them, the least at which enclosingRadius() reaches the box, since it starts
    // at the parent's parent. The radius is set before the view is made because setCornerRadius()
    // does not clip existing views again.
    explicit Nest(bool boxAtTop, int depth) {
        window.resize(240, 120);
        QWidget* parent = &window;
        if (boxAtTop) {
            box = new RoundedBox(&window);
            box->setCornerRadius(10);
            box->setGeometry(0, 0, 240, 120);
            parent = box;
        }
        for (int level = 0; level < depth; ++level) {
            auto* middle = new QWidget(parent);
            middle->setGeometry(0, 0, 240, 120);
            parent = middle;
        }
        view = new View(parent);
        view->setGeometry(0, 0, 200, 60);
        window.show();
    }
    // The window owns the box and the view through Qt's parent chain; the two pointers only refer
    // to them.
    QWidget window;
    RoundedBox* box = nullptr;
    View* view = nullptr;
};

TEST(EditableListFooterView, RoundsOnlyItsBottomCornersToABoxAboveItsParent) {
    Nest<EditableListFooterView> nested(true, 1);
    const auto& footer = *nested.view;
    EXPECT_EQ(footer.cornerRadius(), 10.0);
    const QRegion mask = footer.mask();
    // The view is 200 by 60, so its corner pixels have x 0 or 199 and y 0 or 59. The centre of
    // pixel (0, 59) is 9.5 away from the arc's centre (10, 50) in both directions, about 13.4 in
    // all, and so outside the radius of 10.
    EXPECT_FALSE(mask.contains(QPoint(0, 59)));
    EXPECT_FALSE(mask.contains(QPoint(199, 59)));
    EXPECT_TRUE(mask.contains(QPoint(0, 0)));
    EXPECT_TRUE(mask.contains(QPoint(199, 0)));
    // The middle of the bottom edge must survive, or a clip that cut off the whole edge would pass
    // as well.
    EXPECT_TRUE(mask.contains(QPoint(100, 59)));
}

TEST(EditableListFooterView, StaysSquareWhenTheBoxIsItsParentOrMissing) {
    // Depth 0 in both rounds: first the box is the direct parent, which the search skips, then
    // there is no box at all.
    for (const bool box : {true, false}) {
        SCOPED_TRACE(box);
        Nest<EditableListFooterView> direct(box, 0);
        EXPECT_EQ(direct.view->cornerRadius(), std::nullopt);
        // Qt returns an empty region for a widget without a mask, so this means unclipped, not
        // hidden.
        EXPECT_TRUE(direct.view->mask().isEmpty());
    }
}

TEST(RoundedScrollView, RoundsAllCornersInsideABoxAndNothingElsewhere) {
    Nest<RoundedScrollView> nested(true, 1);
    EXPECT_EQ(nested.view->cornerRadius(), 10.0);
    for (const QPoint corner : {QPoint(0, 0), QPoint(199, 0), QPoint(0, 59), QPoint(199, 59)}) {
        EXPECT_FALSE(nested.view->mask().contains(corner));
    }
    // An empty mask contains no point and would pass the corner checks above; this point rules
    // that out.
    EXPECT_TRUE(nested.view->mask().contains(QPoint(100, 30)));

    Nest<RoundedScrollView> direct(true, 0);
    EXPECT_EQ(direct.view->cornerRadius(), std::nullopt);
    EXPECT_TRUE(direct.view->mask().isEmpty());

    // Moved into a box two levels up, it rounds; resized, the clip follows.
    auto* middle = new QWidget(direct.box);
    middle->setGeometry(0, 0, 240, 120);
    middle->show();
    // setParent() hides the widget, so it has to be shown again below. Qt holds back the resize
    // event of a hidden widget until then.
    direct.view->setParent(middle);
    direct.view->resize(120, 40);
    direct.view->show();
    EXPECT_EQ(direct.view->cornerRadius(), 10.0);
    // At 120 by 40 the last corner is (119, 39). A mask left over from 200 by 60 would still
    // contain that point, so this proves the clip was rebuilt.
    EXPECT_FALSE(direct.view->mask().contains(QPoint(119, 39)));
    EXPECT_TRUE(direct.view->mask().contains(QPoint(110, 20)));
}

TEST(EditableListFooterView, ButtonsSitFlushLeftAndAHiddenEditButtonLeavesNoGap) {
    Nest<EditableListFooterView> nested(false, 0);
    auto& footer = *nested.view;
    EXPECT_EQ(footer.addButton()->accessibleName(), "Add");
    EXPECT_EQ(footer.removeButton()->accessibleName(), "Remove");
    EXPECT_EQ(footer.editButton()->text(), "Edit");
    EXPECT_EQ(footer.afterAddButtonSeparator()->height(), EditableListFooterView::separatorHeight);

    footer.editButton()->hide();
    footer.afterEditButtonSeparator()->hide();
    // Two buttons of 30 and two separators of 1 remain: 30 + 1 + 30 + 1 = 62. Qt lays out again
    // through posted events, so the width is waited for.
    ASSERT_TRUE(WexTesting::waitFor([&] { return footer.buttonStack()->width() == 62; }));
    EXPECT_EQ(footer.buttonStack()->x(), 0);
    const QWidget* row[] = {footer.addButton(), footer.afterAddButtonSeparator(), footer.removeButton(),
                            footer.afterRemoveButtonSeparator()};
    // Each x is the sum of the widths before it (30, 30 + 1 = 31, 31 + 30 = 61), which leaves no
    // room for spacing.
    const int expectedX[] = {0, 30, 31, 61};
    const int expectedWidth[] = {30, 1, 30, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(row[i]->x(), expectedX[i]) << i;
        EXPECT_EQ(row[i]->width(), expectedWidth[i]) << i;
    }
    EXPECT_EQ(footer.addButton()->height(), 30);
    // Centred vertically: a stack 30 high would put the separator at (30 - 14) / 2 = 8.
    EXPECT_EQ(footer.afterRemoveButtonSeparator()->y(), (footer.buttonStack()->height() - 14) / 2);
}

TEST(EditableListFooterView, APressedButtonTakesTheAccentAndAClickReachesItsCallback) {
    Nest<EditableListFooterView> nested(false, 0);
    auto& footer = *nested.view;
    std::vector<QString> clicked;
    footer.addButtonClicked = [&](ListFooterButton& button) { clicked.push_back(button.objectName()); };
    footer.removeButtonClicked = [&](ListFooterButton& button) { clicked.push_back(button.objectName()); };
    footer.editButtonClicked = [&](ListFooterButton& button) { clicked.push_back(button.objectName()); };

    auto* add = footer.addButton();
    const QColor label = add->palette().color(QPalette::WindowText);
    const QColor accent = add->palette().color(QPalette::Highlight);
    // With equal colours the checks below could not tell a pressed button from a released one.
    ASSERT_NE(label, accent);
    EXPECT_EQ(add->contentTintColor(), label);
    // Press and release are sent apart so that the tint can be read while the button is down.
    // Together they still make one click, which is why "addButton" leads the list at the end.
    QTest::mousePress(add, Qt::LeftButton);
    EXPECT_EQ(add->contentTintColor(), accent);
    QTest::mouseRelease(add, Qt::LeftButton);
    EXPECT_EQ(add->contentTintColor(), label);

    WexTesting::click(footer.removeButton());
    WexTesting::click(footer.editButton());
    EXPECT_EQ(clicked, (std::vector<QString>{"addButton", "removeButton", "editButton"}));
}

} // namespace
} // namespace Wexlo
