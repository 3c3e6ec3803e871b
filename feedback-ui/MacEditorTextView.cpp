/*
 * Links a QML text editor item to the text edit inside it, and selects all text on the first
 * focus. Edits travel from the text edit to the editor's text property, followed by a call to the
 * matching handler; update() carries text the other way and restores the selection stored with the
 * last edit. The objects are reached by property and method name, and weak pointers notice when
 * they are destroyed.
 */
#include "feedback-ui/MacEditorTextView.hpp"

#include <QTimer>
#include <QVariant>

#include <algorithm>

namespace TellkitUI {

namespace {

// Qt Quick's TextEdit, which TextArea extends; its class is private to Qt.
bool isTextEdit(const QObject* object) {
    // Climbs the superclass chain so derived types match too; a null object skips the loop and
    // gives false.
    for (const QMetaObject* type = object ? object->metaObject() : nullptr; type; type = type->superClass())
        if (qstrcmp(type->className(), "QQuickTextEdit") == 0) return true;
    return false;
}

} // namespace

namespace MacEditorTextView {

Coordinator::Coordinator(QObject* parent) : QObject(parent) {}

void Coordinator::setParentView(QObject* view) {
    if (parent_ == view) return;
    parent_ = view;
    emit parentViewChanged();
}

bool Coordinator::carryText(QObject* textView) {
    if (updating_ || !isTextEdit(textView) || !parent_) return false;
    parent_->setProperty("text", textView->property("text"));
    return true;
}

void Coordinator::textDidBeginEditing(QObject* textView) {
    if (!carryText(textView)) return;
    QMetaObject::invokeMethod(parent_, "editingChanged");
}

void Coordinator::textDidChange(QObject* textView) {
    // The echo of a write-back brings nothing new: no edit to carry.
    if (parent_ && isTextEdit(textView) && parent_->property("text") == textView->property("text")) return;
    if (!carryText(textView)) return;
    // Stored only with a carried edit, so update() restores the selection as it stood at that
    // edit.
    selectionStart_ = textView->property("selectionStart").toInt();
    selectionEnd_ = textView->property("selectionEnd").toInt();
    cursorPosition_ = textView->property("cursorPosition").toInt();
    if (!hasSelection_) {
        hasSelection_ = true;
        emit selectedRangesChanged();
    }
    // The signal above may run code that destroys the editor, hence the second check.
    if (parent_) QMetaObject::invokeMethod(parent_, "textChange", Q_ARG(QString, textView->property("text").toString()));
}

void Coordinator::textDidEndEditing(QObject* textView) {
    if (!carryText(textView)) return;
    QMetaObject::invokeMethod(parent_, "commit");
}

void Coordinator::update(QObject* textView, const QString& text) {
    if (!isTextEdit(textView) || textView->property("text").toString() == text) return;
    // Setting the property can call textDidChange() before it returns; the flag makes carryText()
    // refuse that call.
    updating_ = true;
    textView->setProperty("text", text);
    updating_ = false;
    if (!hasSelection_) return;
    const int length = static_cast<int>(text.size());
    // The new text may be shorter: a stored selection of 3 to 8 becomes 3 to 5 in a text of length
    // 5.
    const int start = std::clamp(selectionStart_, 0, length);
    const int end = std::clamp(selectionEnd_, 0, length);
    // select(anchor, caret): the caret goes back to the side it was on.
    if (cursorPosition_ == selectionStart_ && start != end)
        QMetaObject::invokeMethod(textView, "select", Q_ARG(int, end), Q_ARG(int, start));
    else
        QMetaObject::invokeMethod(textView, "select", Q_ARG(int, start), Q_ARG(int, end));
}

} // namespace MacEditorTextView

void FirstFocusSelectAll::setTextView(QObject* view) {
    if (textView_ == view) return;
    textView_ = view;
    emit textViewChanged();
}

void FirstFocusSelectAll::becomeFirstResponder() {
    if (done_ || !textView_) return;
    // Set before the timer starts, so a second focus within the delay schedules nothing. A focus
    // without a text view returns earlier and does not use up the one chance.
    done_ = true;
    emit hasSelectedAllOnBecomeFirstResponderChanged();
    if (textView_->metaObject()->indexOfMethod("selectAll()") < 0) return;
    QPointer<QObject> view = textView_;
    // The view is the timer's context, so its destruction drops the pending call; this helper is
    // not captured and may go first.
    QTimer::singleShot(kDelayMilliseconds, view.data(), [view] {
        if (view) QMetaObject::invokeMethod(view.data(), "selectAll");
    });
}

} // namespace TellkitUI
