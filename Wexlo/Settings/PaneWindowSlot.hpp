#pragma once

// The one auxiliary window a pane keeps open (the uninstaller, the device
// enrollment window): held from the pane's first request until it closes,
// brought forward on later requests.
//
// GUARANTEES
// - The window is not deleted by its close; the slot forgets it then (and
//   deletes it later), running the close handler once. The close of any
//   other window changes nothing.
// - A window still held when the slot ends goes with it.
//
//   if (!slot.window()) slot.hold(makeWindow(), [this] { flow_.reset(); });
//   slot.bringForward();

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace Wexlo {

class PaneWindowSlot : public QObject {
public:
    explicit PaneWindowSlot(QObject* parent = nullptr) : QObject(parent) {}
    ~PaneWindowSlot() override;

    QWidget* window() const { return window_; }
    // Holds `window` (replacing nothing: call while none is held).
    void hold(QWidget* window, std::function<void()> closed = {});
    void bringForward() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    std::function<void()> closed_;
};

} // namespace Wexlo
