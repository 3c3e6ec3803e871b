#include "Wexlo/Settings/PreferencesTabView.hpp"

#include "platform/defaults/Defaults.hpp"

namespace Wexlo {

namespace {
constexpr const char* kRestoreSwitch = "WMRestoreSelectedSettingsTab";
constexpr const char* kSelectedTabKey = "WexloSettings.selectedTab";
} // namespace

PreferencesTabView::PreferencesTabView(QWidget* parent) : QStackedWidget(parent) {
    setObjectName(QStringLiteral("preferencesTabView"));
}

QSize PreferencesTabView::sizeHint() const {
    QWidget* page = currentWidget();
    if (page == nullptr) return QStackedWidget::sizeHint();
    return page->sizeHint().expandedTo(page->minimumSize());
}

QSize PreferencesTabView::minimumSizeHint() const {
    QWidget* page = currentWidget();
    if (page == nullptr) return QStackedWidget::minimumSizeHint();
    return page->minimumSizeHint().expandedTo(page->minimumSize());
}

std::optional<QString> PreferencesTabView::restoreState(const platform::defaults::Defaults& defaults) {
    if (!defaults.boolForKey(kRestoreSwitch).value_or(false)) return std::nullopt;
    const auto saved = defaults.stringForKey(kSelectedTabKey);
    if (!saved) return std::nullopt;
    return QString::fromStdString(*saved);
}

void PreferencesTabView::saveState(platform::defaults::Defaults& defaults, const QString& identifier) {
    defaults.setValue(WexBase::Value(identifier.toStdString()), kSelectedTabKey);
}

} // namespace Wexlo
