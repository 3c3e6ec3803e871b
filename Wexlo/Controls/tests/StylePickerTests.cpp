// The card and HUD style pickers: raw values and texts, choosing by click,
// Space and the accessible press, the disabled and background looks, focus,
// accessible order, and pictures against goldens.

#include "Wexlo/Controls/ActionHUDStyleSelectorView.hpp"
#include "Wexlo/Controls/ProxCardPositionSelectorView.hpp"
#include "Wexlo/Controls/ProxCardSizeSelectorView.hpp"

#include "testing/ui/GoldenImage.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QAccessible>
#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace Wexlo {
namespace {

using Style = ProxCardPreviewStyle;
using Position = ProxCardPreviewPosition;

TEST(ProxCardPreview, RawValuesNamesAndTexts) {
    struct StyleCase {
        int raw;
        Style style;
        const char* namePart;
        const char* title;
        const char* selected;
    };
    // The columns cannot be derived from one another: large is titled "Large" but reads "Classic,
    // Selected" when chosen, and actionHUD shares the picture part "Small" with small while its
    // texts differ.
    const StyleCase styles[] = {
        {0, Style::large, "Large", "Large", "Classic, Selected"},
        {1, Style::small, "Small", "Small", "Small, Selected"},
        {2, Style::systemHUD, "MacHUD", "System", "Native System HUD, Selected"},
        {3, Style::actionHUD, "Small", "Wexlo", "Wexlo Action HUD, Selected"},
    };
    for (const auto& c : styles) {
        // Adds the raw value to a failure message, which otherwise would not tell the row.
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(proxCardPreviewStyle(c.raw), c.style);
        EXPECT_EQ(pictureNamePart(c.style), c.namePart);
        EXPECT_EQ(title(c.style), c.title);
        EXPECT_EQ(selectedLabel(c.style), c.selected);
    }
    struct PositionCase {
        int raw;
        Position position;
        const char* namePart;
        const char* selected;
    };
    const PositionCase positions[] = {
        {0, Position::center, "Center", "Center, Selected"},
        {1, Position::left, "Left", "Left, Selected"},
        {2, Position::right, "Right", "Right, Selected"},
    };
    for (const auto& c : positions) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(proxCardPreviewPosition(c.raw), c.position);
        EXPECT_EQ(pictureNamePart(c.position), c.namePart);
        // A position's title is the same word as its picture part, so the table has no title
        // column.
        EXPECT_EQ(title(c.position), c.namePart);
        EXPECT_EQ(selectedLabel(c.position), c.selected);
    }
    // The values just below and just above the valid ranges, 0 to 3 for styles and 0 to 2 for
    // positions, give no value instead of the nearest one.
    for (const int outside : {-1, 4}) EXPECT_EQ(proxCardPreviewStyle(outside), std::nullopt);
    for (const int outside : {-1, 3}) EXPECT_EQ(proxCardPreviewPosition(outside), std::nullopt);
}

TEST(ProxCardPreview, EveryTileOfThePickersHasItsPictureAndAMissingOneIsEmpty) {
    ProxCardSizeSelectorView size;
    ProxCardPositionSelectorView position;
    ActionHUDStyleSelectorView hud;
    // The list's type is spelled out because the three pointers have different classes and no
    // common type could be deduced.
    for (ProxCardTileSelector* picker : std::initializer_list<ProxCardTileSelector*>{&size, &position, &hud}) {
        for (const auto* tile : picker->accessibilityChildren()) EXPECT_FALSE(tile->picture().isNull()) << tile->objectName().toStdString();
    }
    // The preview size may select other pictures for the same three positions, so the tiles are
    // checked a second time.
    position.setPreviewSize(Style::small);
    for (const auto* tile : position.accessibilityChildren()) EXPECT_FALSE(tile->picture().isNull());
    // Our HUD shows the small card's picture; the system's its own.
    EXPECT_EQ(hud.actionHUDView()->picture(), ProxCardStylePreviewView::picture("ProxCardPreview-Small-Center"));
    EXPECT_EQ(hud.systemNativeHUDView()->picture(), ProxCardStylePreviewView::picture("ProxCardPreview-MacHUD-Center"));
    // A name without a picture yields a null one, which is what gives the isNull() checks above
    // their meaning.
    EXPECT_TRUE(ProxCardStylePreviewView::picture("ProxCardPreview-MacHUD-Left").isNull());
}

// A picker in an active window, with its callback's values.
template <class Picker, class Value>
struct Shown {
    // The window has no layout, so the picker is placed and sized by hand. Focus and the rim's
    // colour depend on the active window, hence the wait. EXPECT_TRUE is used because GoogleTest's
    // ASSERT macros return and cannot be used in a constructor.
    Shown() {
        window.resize(320, 90);
        picker = new Picker(&window);
        picker->move(10, 10);
        picker->resize(picker->minimumSizeHint());
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(WexTesting::waitFor([&] { return window.isActiveWindow(); }));
    }
    QWidget window;
    Picker* picker;
    std::vector<Value> changes;
};

// Goes through Qt's accessible interface, as a screen reader would, so the tile's action interface
// is tested along with the press. A failed ASSERT ends only this helper, not the test that called
// it.
void pressAccessibly(QWidget* tile) {
    auto* accessible = QAccessible::queryAccessibleInterface(tile);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

TEST(ProxCardSizeSelectorView, ClickSpaceAndAccessiblePressChooseAndTheChosenTileOnlyTakesFocus) {
    Shown<ProxCardSizeSelectorView, Style> shown;
    auto& picker = *shown.picker;
    // selectedStyleChanged refers to the callback that choose() calls, so assigning to it replaces
    // that callback.
    picker.selectedStyleChanged = [&](Style style) { shown.changes.push_back(style); };
    // The picker starts on small, which makes the click on large below a real change.
    EXPECT_TRUE(picker.smallView()->isSelected());

    WexTesting::click(picker.largeView());
    EXPECT_EQ(picker.selectedStyle(), Style::large);
    EXPECT_TRUE(picker.largeView()->isSelected());
    EXPECT_FALSE(picker.smallView()->isSelected());

    // The three ways of pressing alternate between the two tiles so that each one is a change:
    // large by click, small by Space, large by accessible press. A press on the current tile would
    // add nothing to the list.
    WexTesting::key(picker.smallView(), Qt::Key_Space);
    pressAccessibly(picker.largeView());
    EXPECT_EQ(shown.changes, (std::vector<Style>{Style::large, Style::small, Style::large}));

    // The chosen tile again: it takes focus, the callback stays silent.
    picker.smallView()->setFocus(Qt::OtherFocusReason);
    pressAccessibly(picker.largeView());
    EXPECT_TRUE(picker.largeView()->hasFocus());
    EXPECT_EQ(shown.changes.size(), 3u);
}

TEST(ProxCardPositionSelectorView, ADisabledPickerIgnoresEveryPressAndDrawsGrey) {
    Shown<ProxCardPositionSelectorView, Position> shown;
    auto& picker = *shown.picker;
    picker.selectedPositionChanged = [&](Position position) { shown.changes.push_back(position); };
    picker.setEnabled(false);
    // Only left and right are pressed. Center is the starting choice, and pressing it would report
    // nothing even in an enabled picker.
    WexTesting::click(picker.leftView());
    WexTesting::key(picker.rightView(), Qt::Key_Space);
    pressAccessibly(picker.rightView());
    EXPECT_FALSE(picker.leftView()->accessibilityPerformPress());
    EXPECT_TRUE(shown.changes.empty());
    EXPECT_EQ(picker.selectedPosition(), Position::center);

    const QImage picture = picker.leftView()->previewContainer()->grab().toImage();
    // A pixel counts as coloured as soon as its channels differ at all: (142, 142, 147) would
    // count, (142, 142, 142) would not. Counting first gives one failure with a total instead of
    // one for each pixel.
    int coloured = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (pixel.red() != pixel.green() || pixel.green() != pixel.blue()) ++coloured;
        }
    }
    EXPECT_EQ(coloured, 0);
}

TEST(ProxCardStylePreviewView, TheRimIsTheAccentInTheActiveWindowGreyElsewhereAndTheRingOnlyForKeyboardFocus) {
    Shown<ActionHUDStyleSelectorView, Style> shown;
    auto* chosen = shown.picker->systemNativeHUDView();
    auto* other = shown.picker->actionHUDView();
    EXPECT_EQ(chosen->selectionColor(), chosen->palette().color(QPalette::Active, QPalette::Highlight));
    // A tile that is not chosen has no rim, expressed as an invalid colour.
    EXPECT_FALSE(other->selectionColor().isValid());

    // The focus reason decides about the ring: the mouse gives focus first to one tile, then Tab
    // gives it to the other.
    other->setFocus(Qt::MouseFocusReason);
    chosen->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(chosen->showsFocusRing());
    EXPECT_FALSE(other->showsFocusRing());
    // The click gives focus without a ring and also makes `other` the chosen tile, which is why
    // its rim is the one read at the end.
    WexTesting::click(other);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_FALSE(other->showsFocusRing());

    // A second window takes over as the active one, so the picker's window becomes inactive while
    // its choice stays the same.
    QWidget front;
    front.show();
    front.activateWindow();
    QApplication::setActiveWindow(&front);
    ASSERT_TRUE(WexTesting::waitFor([&] { return !shown.window.isActiveWindow(); }));
    EXPECT_EQ(other->selectionColor(), QColor(142, 142, 147));
}

TEST(ProxCardTileSelector, AccessibleChildrenAreRadioButtonsInTheirFixedOrder) {
    ProxCardSizeSelectorView size;
    ProxCardPositionSelectorView position;
    ActionHUDStyleSelectorView hud;
    // Reads the names in accessible order and checks on the way that the checked state agrees with
    // the name, which ends in "Selected" for the chosen tile alone.
    const auto names = [](QWidget& picker) {
        std::vector<QString> found;
        auto* accessible = QAccessible::queryAccessibleInterface(&picker);
        for (int i = 0; i < accessible->childCount(); ++i) {
            auto* child = accessible->child(i);
            EXPECT_EQ(child->role(), QAccessible::RadioButton);
            EXPECT_EQ(child->state().checked, child->text(QAccessible::Name).endsWith("Selected"));
            found.push_back(child->text(QAccessible::Name));
        }
        return found;
    };
    EXPECT_EQ(names(size), (std::vector<QString>{"Large", "Small, Selected"}));
    EXPECT_EQ(names(position), (std::vector<QString>{"Left", "Center, Selected", "Right"}));
    // A chosen tile is named by its selected label, the others by their title: the second one here
    // is "Wexlo", and would be "Wexlo Action HUD, Selected" if chosen.
    EXPECT_EQ(names(hud), (std::vector<QString>{"Native System HUD, Selected", "Wexlo"}));
    // The size picker's row is the reverse: small first.
    size.resize(size.minimumSizeHint());
    size.show();
    EXPECT_LT(size.smallView()->x(), size.largeView()->x());
    // A tile is 73 wide and the row's spacing is 20, so the left edges are 93 apart.
    EXPECT_EQ(size.largeView()->x() - size.smallView()->x(), 73 + 20);
    // The 50 is the selector's own fixed hint and does not follow from the tiles, whose hint is 70
    // high.
    EXPECT_EQ(size.sizeHint().height(), 50);
    EXPECT_EQ(size.smallView()->sizeHint(), QSize(73, 70));
}

TEST(ProxCardTileSelector, PicturesOfThePickersChosenAndDisabled) {
    Shown<ProxCardSizeSelectorView, Style> size;
    // Setting the style refreshes the tiles without calling the picker's callback.
    size.picker->setSelectedStyle(Style::large);
    Shown<ProxCardPositionSelectorView, Position> position;
    position.picker->setSelectedPosition(Position::right);
    position.picker->setEnabled(false);
    Shown<ActionHUDStyleSelectorView, Style> hud;
    hud.picker->setSelectedStyle(Style::actionHUD);
    // The active window's accent is what a chosen tile shows.
    WexTesting::expectMatchesGolden(hud.picker->grab().toImage(), "hud-picker-wexlo");
    // Grabbed while the HUD picker's window, shown last, is still the active one.
    WexTesting::expectMatchesGolden(position.picker->grab().toImage(), "position-picker-disabled");
    hud.window.close();
    position.window.close();
    // The size picker's window lost its active state when the others were shown. It has to be
    // active again before the grab, or the rim would be grey and not the accent.
    QApplication::setActiveWindow(&size.window);
    ASSERT_TRUE(WexTesting::waitFor([&] { return size.window.isActiveWindow(); }));
    WexTesting::expectMatchesGolden(size.picker->grab().toImage(), "size-picker-large");
}

} // namespace
} // namespace Wexlo
