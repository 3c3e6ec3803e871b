#pragma once

// Hides a widget while the window manager keeps its top-level window
// unmapped without minimising it (another workspace, a tabbed or shaded
// frame, a manager that withdraws it), and shows it again once the window is
// exposed again. Qt itself hides the widgets of a minimised window, but an
// unmapped one only stops being exposed: its widgets stay visible, and a
// QQuickWidget goes on drawing every change and running its animations.
// Hidden, it draws nothing and its QML reads Window.visibility as Hidden, so
// animations that run only while shown stop too.
//
// GUARANTEES
// - Follows the top-level window the widget is in, again after each
//   reparenting; main thread only.
// - Hides the widget only while it is visible and its window is neither
//   exposed nor minimised; it keeps its place in the layout meanwhile, and
//   shown again it takes back the keyboard focus it had.
// - A hide or show of the widget by anyone else ends the follower's hold:
//   it then shows nothing of its own accord.
//
//   new platform::ui::UnmappedWindowFollower(*quickWidget);   // owned by the widget

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

namespace platform::ui {

class UnmappedWindowFollower : public QObject {
public:
    // Owned by the widget.
    explicit UnmappedWindowFollower(QWidget& widget);

    // Whether the widget is hidden because its window is unmapped.
    bool hidesWidget() const { return hidden_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QWindow* window);
    void exposureChanged();
    void setHidden(bool hidden);

    QWidget& widget_;
    QPointer<QWindow> window_;
    bool hidden_ = false;
    bool hadFocus_ = false;
    bool retainedSize_ = false;
    // While a hide or show of ours is under way.
    bool changing_ = false;
};

} // namespace platform::ui
