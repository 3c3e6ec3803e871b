#pragma once

// The about window: frameless, translucent, without shadow and out of the
// task switcher, as large as the primary screen (where the compositor
// places windows; under Wayland, which places client windows itself, only
// as large as the card). The window takes focus when shown. Its close event
// is reported through willClose before the window hides.

#include <QQuickWindow>
#include <QRect>

namespace Wexlo {

class AboutWindow : public QQuickWindow {
    Q_OBJECT

public:
    explicit AboutWindow(QRect contentRect);

    // Only the card takes pointer events: elsewhere they reach the windows
    // behind (an input mask; an empty region leaves the whole window).
    void enableCaptureOnlyEventRegion(QRect cardRect);

    // True while the window handles its own close event.
    bool isClosing() const { return closing_; }

signals:
    void willClose();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool closing_ = false;
};

} // namespace Wexlo
