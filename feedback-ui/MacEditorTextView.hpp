#pragma once

// The C++ side of the plain-text editor (MacEditorTextView.qml: a
// CustomTextView, that is a ScrollView around the TextArea
// CustomTextViewInnerTextView).
//
// GUARANTEES
// - Coordinator: the text view's callbacks carry its text into the editor's
//   `text`, then, in this order: begin → editingChanged(); change → the
//   selection is stored, then textChange(text); end → commit(). A callback
//   whose object is no text edit does nothing.
// - Coordinator::update() writes the editor's text back into the text view.
//   A text equal to the view's leaves the view as it is (caret and
//   selection stay); another text replaces the whole string and the stored
//   selection, clamped to it, is put back. Without a stored selection the
//   text view places the caret itself. The write is no edit: no callback runs.
// - FirstFocusSelectAll: the first focus of its text view schedules one
//   selectAll() 0.1 s later (when the view has one); later focuses do
//   nothing. A view gone before then is not touched.

#include <QObject>
#include <QPointer>
#include <QString>

namespace TellkitUI {

namespace MacEditorTextView {

class Coordinator : public QObject {
    Q_OBJECT
    // The MacEditorTextView item: its `text` and its handler signals.
    Q_PROPERTY(QObject* parentView READ parentView WRITE setParentView NOTIFY parentViewChanged)
    Q_PROPERTY(bool hasSelectedRanges READ hasSelectedRanges NOTIFY selectedRangesChanged)

public:
    explicit Coordinator(QObject* parent = nullptr);

    QObject* parentView() const { return parent_; }
    void setParentView(QObject* view);
    bool hasSelectedRanges() const { return hasSelection_; }

    Q_INVOKABLE void textDidBeginEditing(QObject* textView);
    Q_INVOKABLE void textDidChange(QObject* textView);
    Q_INVOKABLE void textDidEndEditing(QObject* textView);
    Q_INVOKABLE void update(QObject* textView, const QString& text);

signals:
    void parentViewChanged();
    void selectedRangesChanged();

private:
    // Copies the text view's string into the editor's `text`; false when the
    // object is no text edit or there is no editor.
    bool carryText(QObject* textView);

    QPointer<QObject> parent_;
    // While update() writes into the text view, its change is no edit.
    bool updating_ = false;
    bool hasSelection_ = false;
    int selectionStart_ = 0;
    int selectionEnd_ = 0;
    int cursorPosition_ = 0;
};

} // namespace MacEditorTextView

class FirstFocusSelectAll : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* textView READ textView WRITE setTextView NOTIFY textViewChanged)
    Q_PROPERTY(bool hasSelectedAllOnBecomeFirstResponder READ hasSelectedAllOnBecomeFirstResponder NOTIFY
                   hasSelectedAllOnBecomeFirstResponderChanged)

public:
    static constexpr int kDelayMilliseconds = 100;

    explicit FirstFocusSelectAll(QObject* parent = nullptr) : QObject(parent) {}

    QObject* textView() const { return textView_; }
    void setTextView(QObject* view);
    bool hasSelectedAllOnBecomeFirstResponder() const { return done_; }

    // Called when the text view takes the keyboard focus.
    Q_INVOKABLE void becomeFirstResponder();

signals:
    void textViewChanged();
    void hasSelectedAllOnBecomeFirstResponderChanged();

private:
    QPointer<QObject> textView_;
    bool done_ = false;
};

} // namespace TellkitUI
