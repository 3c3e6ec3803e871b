#pragma once
// Holds a pane's screen at the settings width (570) and between
// min(limit, 460) and the limit high, and hands the limit to the screen
// (its settingsMaximumContentHeight property), following its changes.
#include <QWidget>

namespace Wexlo {

class SettingsWindowGeometry;

class SettingsViewWrapper : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 570;

    // Takes ownership of `content`.
    SettingsViewWrapper(SettingsWindowGeometry& geometry, QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }

private:
    void apply(double maximumContentHeight);

    QWidget* content_;
};

} // namespace Wexlo
