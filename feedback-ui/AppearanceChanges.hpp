#pragma once

// Hears when the desktop changes how icons look: the icon or platform theme
// changed (QEvent::ThemeChange) or the application's palette did, as it does
// between light and dark (QEvent::ApplicationPaletteChange).
//
// GUARANTEES
// - One change reaches Qt as several events (one per window, one for the
//   application, a palette's then passed on to every item): only those to
//   the application object and, for a theme, to windows count, and a burst of
//   them is merged: changed() is emitted once, from the event loop.
// - Lives on the application object's thread; it watches the application
//   object's events (an application-wide event filter) for as long as it lives.

#include <QObject>

namespace TellkitUI {

class AppearanceChanges : public QObject {
    Q_OBJECT

public:
    explicit AppearanceChanges(QObject* parent = nullptr);
    ~AppearanceChanges() override;

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool pending_ = false;
};

} // namespace TellkitUI
