// The attachments list in the feedback window: the diagnostics row and its
// removal alert, "Disable" from the row's menu, the hint, the user's files
// with "Show in Folder" and "Remove", and "Add Attachment" offering the
// diagnostics back.

#include "FeedbackWindowFixture.hpp"

#include <QTest>

#include <fstream>

namespace TellkitUITesting {
namespace {

// Opens the feedback window on the form and gives the tests two views of the list: rowNames reads
// the adapter's data, rowItems walks the items on screen. The tests wait on the data after a
// change and click on the items.
struct AttachmentsFixture : FeedbackWindowFixture {
    // The window on the form with reason 2 (wants crash logs) selected.
    void openForm(int osMajor = 26, std::optional<LodoFoundation::SoftwareVersion> os = {}) {
        // The reply is registered before the window opens, so the configuration that the form
        // waits for can arrive.
        server.reply("/v1/config", {.body = configJSON()});
        // The look and the reported system version are separate inputs. A test for an older system
        // passes both, such as 14 with 14.3.0; by default no version is given.
        ASSERT_NE(open(osMajor, {.osVersion = os}), nullptr);
        // Tall enough for the whole form: the clicks land on the rows.
        window->view().resize(540, 1000);
        ASSERT_TRUE(waitForContent("form"));
        pick("reasonPicker", 1);
        // Selecting the reason brings the diagnostics row in. Waiting for it here lets tests use
        // row 0 straight after openForm.
        ASSERT_TRUE(WexTesting::waitFor([&] { return rowNames() == QStringList{"Wexlo Diagnostics"}; }));
    }
    QStringList rowNames() {
        QStringList names;
        for (const auto& row : window->adapter().value("attachmentRows").toList())
            names << row.toMap().value("name").toString();
        return names;
    }
    // A hint that does not exist and one that is hidden both count as not shown.
    bool hintShown() {
        auto* hint = item("attachmentsHint");
        return hint && hint->isVisible();
    }
    // The attachment rows on screen, in order.
    std::vector<QQuickItem*> rowItems() {
        std::vector<QQuickItem*> rows;
        auto* list = item("attachmentsView");
        if (!list) return rows;
        // A std::function, because the lambda calls itself. It compares the start of the class
        // name, since QML adds a generated suffix to the names of its types. A matching row is not
        // searched further, so nothing inside it can be listed as a row.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* parent) {
            for (auto* child : parent->childItems()) {
                if (QString(child->metaObject()->className()).startsWith("AttachmentItem")) rows.push_back(child);
                else walk(child);
            }
        };
        walk(list);
        return rows;
    }
    // Opens the row's menu with a secondary click between its name and its buttons.
    QObject* openMenu(QQuickItem* row) {
        // A row just added is placed by the list's next layout pass.
        auto* list = item("attachmentsView");
        // Until the layout has run, the row's width and position are not final and the click could
        // miss it. The row is in place once it is as wide as the list less 24.
        if (!WexTesting::waitFor([&] { return row->width() == list->width() - 24; })) return nullptr;
        // The click needs window coordinates, so the row's middle is mapped to the scene first.
        // The buttons have handlers of their own, which is why the click stays clear of them.
        const QPointF middle = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
        QTest::mouseClick(&window->view(), Qt::RightButton, Qt::NoModifier, middle.toPoint());
        auto* menu = row->property("contextMenu").value<QObject*>();
        // Returns null when there is no menu or it does not open in time; callers assert on the
        // result before they look for an entry.
        if (!menu || !WexTesting::waitFor([&] { return menu->property("opened").toBool(); })) return nullptr;
        return menu;
    }
    std::string addFile(const std::string& name) {
        const auto path = folder.path() / name;
        std::ofstream(path) << "bytes";
        // The answer is queued before the click, so the file panel that the button leads to finds
        // it. The file is written first, as the form should be given one that exists.
        panelAnswers.push_back({path.string()});
        WexTesting::click(waitForItem("addAttachmentButton"));
        return path.string();
    }
};

TEST_F(AttachmentsFixture, RemovalAlertCancelKeepsRemoveHides) {
    openForm();
    EXPECT_TRUE(hintShown()) << "no user file: the hint under the diagnostics row";
    auto rows = rowItems();
    ASSERT_EQ(rows.size(), 1u);
    // On the diagnostics row this button only opens the alert; nothing is removed until the alert
    // is answered.
    WexTesting::click(WexTesting::find<QQuickItem>(rows[0], "removeButton"));
    auto* alert = WexTesting::findByName(root(), "removeDiagnosticsAlert");
    ASSERT_TRUE(alert);
    ASSERT_TRUE(WexTesting::waitFor([&] { return alert->property("opened").toBool(); }));
    WexTesting::click(WexTesting::find<QQuickItem>(alert, "cancelRemoval"));
    // Waits on visible, not on opened: a popup stops being opened as soon as its closing
    // transition starts, yet can still cover the row that is clicked next.
    ASSERT_TRUE(WexTesting::waitFor([&] { return !alert->property("visible").toBool(); }));
    EXPECT_TRUE(model->diagnosticsOptIn().value());
    EXPECT_EQ(rowNames(), QStringList{"Wexlo Diagnostics"});

    // The row is looked up again, because the list may have built new items since the first
    // lookup.
    WexTesting::click(WexTesting::find<QQuickItem>(rowItems()[0], "removeButton"));
    ASSERT_TRUE(WexTesting::waitFor([&] { return alert->property("opened").toBool(); }));
    WexTesting::click(WexTesting::find<QQuickItem>(alert, "confirmRemoval"));
    ASSERT_TRUE(WexTesting::waitFor([&] { return rowNames().isEmpty(); }));
    // The row's removal is stored as the model's opt-in being off. That is the state from which
    // the button below offers the diagnostics again.
    EXPECT_FALSE(model->diagnosticsOptIn().value());

    // "Add Attachment" now offers them back, with "Choose Files…".
    WexTesting::click(waitForItem("addAttachmentButton"));
    auto* menu = WexTesting::findByName(root(), "addAttachmentMenu");
    ASSERT_TRUE(menu);
    ASSERT_TRUE(WexTesting::waitFor([&] { return menu->property("opened").toBool(); }));
    // The button opened a menu first. With diagnostics to offer, the file panel must wait until
    // its own entry is chosen.
    EXPECT_TRUE(panelsShown.empty());
    EXPECT_EQ(WexTesting::findByName(menu, "chooseFiles")->property("text").toString(), QString::fromUtf8("Choose Files\u2026"));
    WexTesting::click(WexTesting::find<QQuickItem>(menu, "addDiagnostics"));
    ASSERT_TRUE(WexTesting::waitFor([&] { return rowNames() == QStringList{"Wexlo Diagnostics"}; }));
}

// Before 26, Return confirms the removal (the default button); before 14.4,
// "Add Attachment" then goes straight to choosing files.
TEST_F(AttachmentsFixture, OlderLooksReturnRemovesAndAddAttachmentChoosesFiles) {
    openForm(14, LodoFoundation::SoftwareVersion{14, 3, 0});
    WexTesting::click(WexTesting::find<QQuickItem>(rowItems()[0], "removeButton"));
    auto* alert = WexTesting::findByName(root(), "removeDiagnosticsAlert");
    ASSERT_TRUE(alert);
    ASSERT_TRUE(WexTesting::waitFor([&] { return alert->property("opened").toBool(); }));
    // The key goes to the window and not to a button, so this works only if the alert itself
    // treats Return as its confirming button.
    WexTesting::key(&window->view(), Qt::Key_Return);
    ASSERT_TRUE(WexTesting::waitFor([&] { return rowNames().isEmpty(); }));
    EXPECT_FALSE(model->diagnosticsOptIn().value());
    WexTesting::click(waitForItem("addAttachmentButton"));
    // No answer was queued, so the test checks just that one panel was asked for, without a menu
    // in between.
    EXPECT_EQ(panelsShown.size(), 1u);
}

TEST_F(AttachmentsFixture, HelpButtonTogglesThePrivacyNote) {
    openForm();
    auto* row = rowItems()[0];
    auto* popover = WexTesting::findByName(row, "privacyPopover");
    ASSERT_TRUE(popover);
    // The note has to start hidden; otherwise the wait below would pass without the click having
    // done anything.
    EXPECT_FALSE(popover->property("visible").toBool());
    WexTesting::click(WexTesting::find<QQuickItem>(row, "helpButton"));
    EXPECT_TRUE(WexTesting::waitFor([&] { return popover->property("opened").toBool(); }));
    // The row's own flag must follow the popover, so that both agree on whether the note is
    // showing.
    EXPECT_TRUE(row->property("isShowingDiagnosticsDisclaimer").toBool());
}

TEST_F(AttachmentsFixture, DisableFromTheMenuHidesAtOnce) {
    openForm();
    auto* menu = openMenu(rowItems()[0]);
    ASSERT_TRUE(menu);
    auto* toggle = WexTesting::find<QQuickItem>(menu, "toggleDiagnostics");
    ASSERT_TRUE(toggle);
    // The entry is a toggle whose text depends on the opt-in. It reads "Disable" here because the
    // diagnostics are still included.
    EXPECT_EQ(toggle->property("text").toString(), "Disable");
    WexTesting::click(toggle);
    ASSERT_TRUE(WexTesting::waitFor([&] { return rowNames().isEmpty(); }));
    EXPECT_FALSE(model->diagnosticsOptIn().value());
    auto* alert = WexTesting::findByName(root(), "removeDiagnosticsAlert");
    EXPECT_FALSE(alert->property("visible").toBool()) << "no confirmation from the menu";
}

TEST_F(AttachmentsFixture, FilesInOrderShowInFinderAndRemoveBringsTheHintBack) {
    openForm();
    // The angle brackets in the name check that it is carried as plain text and not taken for
    // markup.
    const auto first = addFile("first <b>.txt");
    const auto second = addFile("second.log");
    ASSERT_TRUE(WexTesting::waitFor([&] { return rowNames().size() == 3; }));
    EXPECT_EQ(rowNames(), (QStringList{"Wexlo Diagnostics", "first <b>.txt", "second.log"}));
    EXPECT_FALSE(hintShown());

    // Row 0 holds the diagnostics, so the user's files start at index 1, in the order they were
    // added.
    auto* menu = openMenu(rowItems()[1]);
    ASSERT_TRUE(menu);
    auto* show = WexTesting::find<QQuickItem>(menu, "showInFinder");
    ASSERT_TRUE(show);
    EXPECT_EQ(show->property("text").toString(), "Show in Folder");
    WexTesting::click(show);
    // Comparing the whole list shows that exactly one file was revealed and that it was the one
    // whose menu was used.
    EXPECT_EQ(workspace->revealedFiles(), std::vector<std::string>{first});

    menu = openMenu(rowItems()[2]);
    ASSERT_TRUE(menu);
    // The two files leave by different ways: the second through its menu, the first through its
    // button. Neither asks for confirmation, unlike the diagnostics row.
    WexTesting::click(WexTesting::find<QQuickItem>(menu, "removeFile"));
    ASSERT_TRUE(WexTesting::waitFor([&] { return rowNames().size() == 2; }));
    WexTesting::click(WexTesting::find<QQuickItem>(rowItems()[1], "removeButton"));
    ASSERT_TRUE(WexTesting::waitFor([&] { return rowNames() == QStringList{"Wexlo Diagnostics"}; }));
    EXPECT_TRUE(WexTesting::waitFor([&] { return hintShown(); }));
    // The hint returns when the last user file is gone, even though the diagnostics row remains.
    // The model's list must be empty as well, not just the rows.
    EXPECT_TRUE(model->customAttachments().value().empty());
}

} // namespace
} // namespace TellkitUITesting
