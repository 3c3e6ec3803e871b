#pragma once
// The height limit of the settings window's content, shared with the panes'
// screens: they read it and follow its changes.
//
// GUARANTEES
// - maximumContentHeightChanged is emitted only when a different value is set.
#include <QObject>

namespace Wexlo {

class SettingsWindowGeometry : public QObject {
    Q_OBJECT
    Q_PROPERTY(double maximumContentHeight READ maximumContentHeight WRITE setMaximumContentHeight NOTIFY
                   maximumContentHeightChanged)
public:
    explicit SettingsWindowGeometry(double maximumContentHeight, QObject* parent = nullptr);

    double maximumContentHeight() const { return maximumContentHeight_; }
    void setMaximumContentHeight(double height);

signals:
    void maximumContentHeightChanged(double height);

private:
    double maximumContentHeight_;
};

} // namespace Wexlo
