#include "Wexlo/Settings/PreferencesTabViewController.hpp"

#include "Wexlo/Settings/PreferencesTabView.hpp"
#include "Wexlo/Settings/SettingsTab.hpp"

#include <QAction>
#include <QActionGroup>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

static void initSettingsWindowResources() { Q_INIT_RESOURCE(wexlo_settings); }

namespace Wexlo {

PreferencesTabViewController::PreferencesTabViewController(std::shared_ptr<const SettingsEnvironment> environment,
                                                           std::function<PreferencesTabItem()> makeWidgetsTab, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)), makeWidgetsTab_(std::move(makeWidgetsTab)) {
    initSettingsWindowResources();
    setObjectName(QStringLiteral("preferencesTabViewController"));
    tabView_ = new PreferencesTabView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabView_);
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("preferencesToolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    actions_ = new QActionGroup(this);
    actions_->setExclusive(true);
}

void PreferencesTabViewController::viewDidLoad() {
    PreferencesTabItem widgets = makeWidgetsTab_ ? makeWidgetsTab_() : PreferencesTabItem{};
    widgets.identifier = QString::fromUtf8(identifier(SettingsTab::widgets));
    const auto shortcuts = std::find_if(items_.begin(), items_.end(), [](const PreferencesTabItem& item) {
        return item.identifier == QString::fromUtf8(identifier(SettingsTab::shortcuts));
    });
    if (shortcuts != items_.end()) {
        insertTabItem(std::move(widgets), static_cast<int>(shortcuts - items_.begin()) + 1);
    } else {
        addTabItem(std::move(widgets));
    }
}

QIcon settingsTabIcon(const QString& themeName, const QString& tabIdentifier) {
    initSettingsWindowResources();
    // "proximity" is the action HUD's tab.
    const QString picture = tabIdentifier == QStringLiteral("proximity") ? QStringLiteral("actionhud") : tabIdentifier;
    return QIcon::fromTheme(themeName, QIcon(QStringLiteral(":/Wexlo/Settings/toolbar-%1.svg").arg(picture)));
}

void PreferencesTabViewController::addTabItem(PreferencesTabItem item) {
    insertTabItem(std::move(item), static_cast<int>(items_.size()));
}

void PreferencesTabViewController::insertTabItem(PreferencesTabItem item, int index) {
    index = std::clamp(index, 0, static_cast<int>(items_.size()));
    if (item.viewController == nullptr) item.viewController = new QWidget;
    else item.makeViewController = {};
    auto* action = new QAction(item.image, item.label, this);
    action->setObjectName(item.identifier);
    action->setCheckable(true);
    actions_->addAction(action);
    QAction* before = index < static_cast<int>(items_.size()) ? items_[static_cast<std::size_t>(index)].action : nullptr;
    toolbar_->insertAction(before, action);
    item.action = action;
    const bool wasEmpty = items_.empty();
    // A page that is not shown takes no room.
    tabView_->insertWidget(index, item.viewController);
    items_.insert(items_.begin() + index, std::move(item));
    connect(action, &QAction::triggered, this, [this, action] {
        const auto found = std::find_if(items_.begin(), items_.end(),
                                        [action](const PreferencesTabItem& candidate) { return candidate.action == action; });
        if (found != items_.end()) setSelectedTabViewItemIndex(static_cast<int>(found - items_.begin()));
    });
    if (wasEmpty) setSelectedTabViewItemIndex(0);
    else items_[static_cast<std::size_t>(selectedTabViewItemIndex())].action->setChecked(true);
}

int PreferencesTabViewController::selectedTabViewItemIndex() const {
    QWidget* current = tabView_->currentWidget();
    for (std::size_t index = 0; index < items_.size(); ++index) {
        if (items_[index].viewController == current) return static_cast<int>(index);
    }
    return -1;
}

void PreferencesTabViewController::setSelectedTabViewItemIndex(int index) {
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    makePane(static_cast<std::size_t>(index));
    const auto& item = items_[static_cast<std::size_t>(index)];
    item.action->setChecked(true);
    if (tabView_->currentWidget() == item.viewController) return;
    tabView_->setCurrentWidget(item.viewController);
    tabView_->updateGeometry();
    emit selectedTabChanged(index);
}

void PreferencesTabViewController::makePane(std::size_t index) {
    auto& item = items_[index];
    if (!item.makeViewController) return;
    const auto make = std::exchange(item.makeViewController, {});
    QWidget* pane = make();
    if (pane == nullptr) return;
    QWidget* standIn = item.viewController;
    const bool shown = tabView_->currentWidget() == standIn;
    tabView_->insertWidget(tabView_->indexOf(standIn), pane);
    item.viewController = pane;
    if (shown) tabView_->setCurrentWidget(pane);
    tabView_->removeWidget(standIn);
    delete standIn;
}

void PreferencesTabViewController::makePendingPanes() {
    for (std::size_t index = 0; index < items_.size(); ++index) makePane(index);
}

bool PreferencesTabViewController::hasPendingPanes() const {
    return std::any_of(items_.begin(), items_.end(), [](const PreferencesTabItem& item) {
        return static_cast<bool>(item.makeViewController);
    });
}

QString PreferencesTabViewController::selectedIdentifier() const {
    const int index = selectedTabViewItemIndex();
    return index < 0 ? QString() : items_[static_cast<std::size_t>(index)].identifier;
}

void PreferencesTabViewController::selectWexloPreferencesTab(const QString& text) {
    const auto tab = settingsTab(text.toStdString());
    if (!tab) return;
    const QString wanted = QString::fromUtf8(identifier(*tab));
    for (std::size_t index = 0; index < items_.size(); ++index) {
        if (items_[index].identifier == wanted) {
            setSelectedTabViewItemIndex(static_cast<int>(index));
            return;
        }
    }
}

} // namespace Wexlo
