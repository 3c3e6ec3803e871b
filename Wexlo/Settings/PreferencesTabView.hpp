#pragma once
// The page stack of the settings window: it sizes itself to the page shown
// (hidden pages do not hold the window open), and restores the selected tab
// from saved state only while WMRestoreSelectedSettingsTab is set.
#include <QStackedWidget>

#include <optional>

namespace platform::defaults {
class Defaults;
}

namespace Wexlo {

class PreferencesTabView : public QStackedWidget {
    Q_OBJECT
public:
    explicit PreferencesTabView(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The tab identifier saved for the next launch, when restoring is on
    // (WMRestoreSelectedSettingsTab); otherwise none, and the window opens
    // on its first tab.
    static std::optional<QString> restoreState(const platform::defaults::Defaults& defaults);
    static void saveState(platform::defaults::Defaults& defaults, const QString& identifier);
};

} // namespace Wexlo
