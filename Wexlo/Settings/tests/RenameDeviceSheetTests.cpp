/*
 * Drives the rename sheet through its text field and buttons, and checks its length limit both
 * there and on the bare validator. sheetFor stores a device under a given name, hands the sheet a
 * provider and then the device, and shows it. Most tests use a provider that records the requested
 * names in place of storing them, while one uses the real provider to follow a name into the
 * device list. The recording provider lives as long as its test, so its list grows from one sheet
 * to the next.
 */
#include "PaneFixture.hpp"

#include "Wexlo/Settings/Devices/Qt/MaxLengthFormatter.hpp"
#include "Wexlo/Settings/Devices/Qt/RenameDeviceViewController.hpp"

#include "WexUI/DeviceSettings/DeviceDescriptionsProvider.hpp"

#include "testing/ui/GoldenImage.hpp"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

using Wexlo::RenameDeviceViewController;
using WexUI::DeviceDescriptionViewModel;

namespace {

// Records what the sheet asks to store, without storing it.
class RecordingProvider : public WexUI::DeviceDescriptionsProvider {
public:
    using DeviceDescriptionsProvider::DeviceDescriptionsProvider;
    // Reports success, so the sheet goes on as it would after a stored name. The device list stays
    // untouched.
    bool renameDevice(const WexFoundation::DeviceDescription& description, const std::string& name) override {
        renamed.emplace_back(description.id, name);
        return true;
    }
    std::vector<std::pair<std::string, std::string>> renamed;
};

// Goes through the clipboard so that the whole text reaches the field as one edit, to be taken or
// refused as a unit. It overwrites the clipboard's content.
void paste(QLineEdit* field, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    field->paste();
}

// The letter takes one UTF-16 unit, so the text's length equals the count.
QString units(int count) { return QString(count, QLatin1Char('a')); }

} // namespace

class RenameSheetTest : public PaneTesting::PaneTest {
protected:
    // The sheet over alpha stored under `name` (a stored name may be longer
    // than a custom name can be).
    std::unique_ptr<RenameDeviceViewController> sheetFor(const QString& name) {
        // Renames a copy: the fixture's alpha keeps its own name for later comparisons. The list
        // receives the copy before the view model is made over that list.
        auto named = alpha;
        named.name = name.toStdString();
        devices->setDevices({named, beta, gamma});
        auto sheet = std::make_unique<RenameDeviceViewController>();
        sheet->setManager(provider);
        sheet->setDevice(DeviceDescriptionViewModel(named, devices));
        sheet->show();
        return sheet;
    }

    std::shared_ptr<RecordingProvider> provider = std::make_shared<RecordingProvider>(devices);
};

// The limit is 36 units and is applied to the text an edit would give. "Buds" plus 33 letters is
// 37, so the paste is refused and not cut to fit, while 32 letters make exactly 36. Typing is
// judged key by key: from 35, "x" is taken and "y" refused.
TEST_F(RenameSheetTest, EditsLongerThanThirtySixUnitsAreRefusedWhole) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xA7"); // two UTF-16 units
    struct Case {
        const char* what;
        QString stored;
        std::function<void(QLineEdit*)> edit;
        QString expected;
    };
    // An overlong stored name is judged by the same rule: Backspace on 40 units would give 39,
    // still over the limit, so it is refused. The way out is to replace the whole text. The emoji
    // needs two free units: 34 + 2 fits, 35 + 2 does not.
    const Case cases[] = {
        {"typing past 36", units(36), [](QLineEdit* f) { QTest::keyClicks(f, "x"); }, units(36)},
        {"typing up to 36", units(35), [](QLineEdit* f) { QTest::keyClicks(f, "xy"); }, units(35) + "x"},
        {"pasting past 36", "Buds", [](QLineEdit* f) { paste(f, units(33)); }, "Buds"},
        {"a paste that fits", "Buds", [](QLineEdit* f) { paste(f, units(32)); }, "Buds" + units(32)},
        {"a surrogate pair counts two", units(35), [&](QLineEdit* f) { paste(f, emoji); }, units(35)},
        {"a surrogate pair that fits", units(34), [&](QLineEdit* f) { paste(f, emoji); }, units(34) + emoji},
        {"a 40-unit name shows in full, deleting one refused", units(40),
         [](QLineEdit* f) { QTest::keyClick(f, Qt::Key_Backspace); }, units(40)},
        {"a 40-unit name replaced by shorter text", units(40),
         [](QLineEdit* f) {
             // With everything selected, the first key replaces all 40 units by one, so this edit
             // and those after it are within the limit.
             f->selectAll();
             QTest::keyClicks(f, "Short");
         },
         "Short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto sheet = sheetFor(c.stored);
        auto* field = WexTesting::find<QLineEdit>(sheet.get(), "renameTextField");
        ASSERT_NE(field, nullptr);
        // Checked before the edit, so a stored name that was cut while loading is not mistaken for
        // the effect of the edit.
        ASSERT_EQ(field->text(), c.stored);
        field->setFocus();
        // Puts the cursor at the end with nothing selected. Text is then appended, and Backspace
        // removes the last letter.
        field->end(false);
        c.edit(field);
        EXPECT_EQ(field->text(), c.expected);
    }
}

// Neither outer spaces nor an empty text is handled by the sheet: both reach the provider as
// typed.
TEST_F(RenameSheetTest, RenamePassesTheTextUnchangedAndCloses) {
    const std::pair<QString, std::string> cases[] = {{"  Ann's Buds ", "  Ann's Buds "}, {"", ""}};
    for (const auto& [typed, passed] : cases) {
        auto sheet = sheetFor("Old");
        auto* field = WexTesting::find<QLineEdit>(sheet.get(), "renameTextField");
        field->selectAll();
        field->del();
        field->insert(typed);
        WexTesting::click(WexTesting::find<QPushButton>(sheet.get(), "renameButton"));
        ASSERT_FALSE(provider->renamed.empty());
        // Looks at the last entry because the provider is shared by both rounds. In the second
        // round it has to be the empty name, so the sheet does not hold back an empty text.
        EXPECT_EQ(provider->renamed.back(), std::make_pair(alpha.id, passed));
        EXPECT_FALSE(sheet->isVisible());
    }
}

TEST_F(RenameSheetTest, RenameStoresTheNameAndAnEmptyNameRestoresTheDevicesOwn) {
    auto real = std::make_shared<WexUI::DeviceDescriptionsProvider>(devices);
    // The order matters: the first round stores a custom name, and the second has to remove it
    // again for the device's own name to show.
    for (const auto& [typed, shown] : {std::pair<const char*, const char*>{"Ann's Buds", "Ann's Buds"}, {"", "Alpha Buds"}}) {
        RenameDeviceViewController sheet;
        sheet.setManager(real);
        sheet.setDevice(DeviceDescriptionViewModel(alpha, devices));
        sheet.textField()->setText(QString::fromUtf8(typed));
        sheet.rename();
        EXPECT_EQ(devices->displayName(alpha), shown);
    }
}

// With no device there is nothing to rename, so the button neither calls the provider nor closes
// the sheet. Cancel works either way.
TEST_F(RenameSheetTest, WithoutADeviceRenameDoesNothingAndCancelCloses) {
    RenameDeviceViewController sheet;
    sheet.setManager(provider);
    sheet.show();
    sheet.textField()->setText("Name");
    WexTesting::click(sheet.renameButton());
    EXPECT_TRUE(provider->renamed.empty());
    EXPECT_TRUE(sheet.isVisible());

    // Setting a device replaces the typed "Name" by the device's name. Taking the device away
    // again keeps that text.
    sheet.setDevice(DeviceDescriptionViewModel(alpha, devices));
    sheet.setDevice(std::nullopt);
    EXPECT_EQ(sheet.textField()->text(), "Alpha Buds") << "clearing the device leaves the field";
    WexTesting::click(WexTesting::find<QPushButton>(&sheet, "cancelButton"));
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(provider->renamed.empty());
}

TEST_F(RenameSheetTest, TheSheetIsTitledAndLooksAsDesigned) {
    // A steady text cursor, so that the picture does not depend on the blink.
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    auto sheet = sheetFor("Ann's Buds");
    // The picture is compared with a stored one, so its size is fixed here and pending layout and
    // painting are finished before the grab.
    sheet->resize(320, 90);
    EXPECT_EQ(sheet->windowTitle(), "Rename Device");
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    settle();
    WexTesting::expectMatchesGolden(sheet->grab().toImage(), "rename-sheet");
    // The flash time belongs to the whole application, so it is put back for the tests that
    // follow.
    QApplication::setCursorFlashTime(flashTime);
}

// Built without arguments, the formatter has no limit, shown with 10000 units. With a limit of 2,
// one surrogate pair fits exactly and a letter before it makes 3. Too long must give Invalid, not
// Intermediate: a line edit lets an Intermediate text stand while typing.
TEST(MaxLengthFormatterTest, CountsUTF16UnitsAgainstItsLimit) {
    Wexlo::MaxLengthFormatter unlimited;
    QString text = units(10000);
    int position = 0;
    EXPECT_EQ(unlimited.validate(text, position), QValidator::Acceptable);
    Wexlo::MaxLengthFormatter formatter(2, nullptr);
    for (const auto& [input, state] : {std::pair<QString, QValidator::State>{"ab", QValidator::Acceptable},
                                       {"abc", QValidator::Invalid},
                                       {QString::fromUtf8("\xF0\x9F\x8E\xA7"), QValidator::Acceptable},
                                       {QString::fromUtf8("a\xF0\x9F\x8E\xA7"), QValidator::Invalid}}) {
        // validate() takes its text by non-const reference, so it needs a copy that may be
        // changed.
        QString copy = input;
        EXPECT_EQ(formatter.validate(copy, position), state) << input.toStdString();
    }
}
