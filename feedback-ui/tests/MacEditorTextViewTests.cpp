/*
 * Drives the editor inside a real QML scene and checks what reaches its host: the tests focus,
 * type into, paste into and write to the inner text view, then read the root's editorText alias
 * and the log its handlers append to. Since the first focus selects the whole text after a delay,
 * the tests that type or paste wait for that selection first, or it could land between their
 * steps. The last test needs no scene and calls the coordinator with plain objects.
 */
#include "feedback-ui/MacEditorTextView.hpp"

#include "TellkitScene.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

namespace TellkitUI {
namespace {

using TellkitUITesting::TellkitScene;

// The editor with a host that logs its handlers.
const QByteArray editorScene = R"(
import QtQuick
import TellkitUI
Column {
    property var log: []
    property alias editorText: editor.text
    MacEditorTextView {
        id: editor
        objectName: "editor"
        width: 300; height: 120
        text: "Hello world"
        onEditingChanged: parent.log = parent.log.concat(["begin:" + text])
        onTextChange: (value) => parent.log = parent.log.concat(["change:" + value])
        onCommit: parent.log = parent.log.concat(["end:" + text])
    }
    Rectangle { objectName: "elsewhere"; width: 300; height: 40; focus: false; activeFocusOnTab: true }
}
)";

// root and textView are borrowed from the scene's view and die with it. The scene's destructor
// also runs the plain-text check on whatever is shown, so a fixture test ends with that check
// without asking for it.
struct EditorFixture : ::testing::Test {
    TellkitScene scene;
    QQuickItem* root = nullptr;
    QQuickItem* textView = nullptr;

    void SetUp() override {
        root = scene.show(editorScene, {300, 160});
        ASSERT_TRUE(root);
        // A fatal failure in SetUp() keeps the test body from running, so the tests use both
        // pointers unchecked.
        textView = WexTesting::find<QQuickItem>(root, "editorTextView");
        ASSERT_TRUE(textView);
    }
    QString selected() const { return textView->property("selectedText").toString(); }
    QStringList log() const { return root->property("log").toStringList(); }
    void focusElsewhere() { WexTesting::find<QQuickItem>(root, "elsewhere")->forceActiveFocus(); }
};

TEST_F(EditorFixture, SelectsAllOnceATenthOfASecondAfterTheFirstFocus) {
    textView->forceActiveFocus();
    // Not at once: the selection comes from the event loop 0.1 s later.
    EXPECT_EQ(selected(), "");
    ASSERT_TRUE(WexTesting::waitFor([&] { return selected() == "Hello world"; }));

    focusElsewhere();
    // A caret at 2 makes a second select-all visible: it would fill the selection and move the
    // caret.
    textView->setProperty("cursorPosition", 2);
    textView->forceActiveFocus();
    // Three times the delay: the second focus schedules nothing.
    WexTesting::waitFor([] { return false; }, std::chrono::milliseconds(3 * FirstFocusSelectAll::kDelayMilliseconds));
    EXPECT_EQ(selected(), "");
    EXPECT_EQ(textView->property("cursorPosition").toInt(), 2);
}

TEST_F(EditorFixture, TypingFollowsTheBindingAndAWriteBackKeepsTheCaret) {
    textView->forceActiveFocus();
    ASSERT_TRUE(WexTesting::waitFor([&] { return selected() == "Hello world"; }));
    // Placing the caret drops the selection, so the comma goes in after "Hello" instead of
    // replacing the whole text, and the caret moves from 5 to 6.
    textView->setProperty("cursorPosition", 5);
    QTest::keyClick(scene.view.get(), Qt::Key_Comma);
    EXPECT_EQ(root->property("editorText").toString(), "Hello, world");
    EXPECT_EQ(textView->property("cursorPosition").toInt(), 6);

    // The host writes the same text back, then its own version of it.
    root->setProperty("editorText", "Hello, world");
    QCoreApplication::processEvents();
    EXPECT_EQ(textView->property("cursorPosition").toInt(), 6);
    root->setProperty("editorText", "Hello, world!");
    ASSERT_TRUE(WexTesting::waitFor([&] { return textView->property("text").toString() == "Hello, world!"; }));
    EXPECT_EQ(textView->property("cursorPosition").toInt(), 6);

    focusElsewhere();
    // Only the typed comma is logged as a change; the host's own writes are not reported back to
    // it, yet the end entry carries its last text.
    EXPECT_EQ(log(), (QStringList{"begin:Hello world", "change:Hello, world", "end:Hello, world!"}));
}

TEST_F(EditorFixture, BeforeAnyChangeAWriteLeavesTheCaretToTheTextView) {
    root->setProperty("editorText", "Another text");
    ASSERT_TRUE(WexTesting::waitFor([&] { return textView->property("text").toString() == "Another text"; }));
    EXPECT_EQ(selected(), "");
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(EditorFixture, PastedStyledTextBecomesPlain) {
    auto* mime = new QMimeData;
    mime->setHtml("<b>bold</b> <i>words</i>");
    mime->setText("bold words");
    // The clipboard takes ownership of mime, so the test must not delete it.
    QGuiApplication::clipboard()->setMimeData(mime);
    textView->forceActiveFocus();
    ASSERT_TRUE(WexTesting::waitFor([&] { return selected() == "Hello world"; }));
    // The whole text is still selected, so the paste replaces it and nothing of "Hello world"
    // remains.
    QMetaObject::invokeMethod(textView, "paste");
    EXPECT_EQ(textView->property("text").toString(), "bold words");
    EXPECT_EQ(root->property("editorText").toString(), "bold words");
}

TEST_F(EditorFixture, FontAndEditableApplyAtCreationOnly) {
    auto* editor = WexTesting::find<QQuickItem>(root, "editor");
    editor->setProperty("isEditable", false);
    EXPECT_FALSE(textView->property("readOnly").toBool());
}

TEST(MacEditorCoordinator, ACallbackFromAnythingButATextViewDoesNothing) {
    QObject editor;
    editor.setProperty("text", "kept");
    MacEditorTextView::Coordinator coordinator;
    coordinator.setParentView(&editor);
    QObject notATextView;
    // The object has a text property on purpose: having one must not be enough to pass for a text
    // view, or "replaced" would reach the parent.
    notATextView.setProperty("text", "replaced");
    coordinator.textDidBeginEditing(&notATextView);
    coordinator.textDidChange(&notATextView);
    coordinator.textDidEndEditing(&notATextView);
    coordinator.textDidChange(nullptr);
    EXPECT_EQ(editor.property("text").toString(), "kept");
    EXPECT_FALSE(coordinator.hasSelectedRanges());
}

} // namespace
} // namespace TellkitUI
