#pragma once
// The tabs of the settings window: one toolbar action per tab, named by the
// tab's identifier, over a page stack (PreferencesTabView) that shows the
// selected tab's pane.
//
// GUARANTEES
// - viewDidLoad() adds the "widgets" tab right after "shortcuts", or last
//   when there is no "shortcuts" tab.
// - selectWexloPreferencesTab() selects the first tab whose identifier
//   equals the text exactly; any other text changes nothing.
// - Selecting a tab shows its pane and hides the one shown before.
// - A tab added with only a pane maker holds an empty page until its pane
//   is made: when the tab is first selected, or by makePendingPanes().
//
//   controller->selectWexloPreferencesTab(QStringLiteral("widgets"));
#include "Wexlo/Settings/SettingsEnvironment.hpp"

#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QToolBar;

namespace Wexlo {

class PreferencesTabView;

struct PreferencesTabItem {
    QString identifier;
    QString label;
    QIcon image;
    // The pane; the controller takes ownership. While the pane is not made
    // yet, the empty page that stands in for it.
    QWidget* viewController = nullptr;
    // Makes the pane later, when the item has none; cleared once it is made.
    std::function<QWidget*()> makeViewController{};
    // The toolbar action, made by the controller.
    QAction* action = nullptr;
};

// A tab's icon: the desktop theme's icon named `themeName` where the theme has
// one, else the tab's own picture (":/Wexlo/Settings/toolbar-<tab>.svg").
QIcon settingsTabIcon(const QString& themeName, const QString& tabIdentifier);

class PreferencesTabViewController : public QWidget {
    Q_OBJECT
public:
    // makeWidgetsTab: the item of the "widgets" tab that viewDidLoad() adds.
    PreferencesTabViewController(std::shared_ptr<const SettingsEnvironment> environment,
                                 std::function<PreferencesTabItem()> makeWidgetsTab, QWidget* parent = nullptr);

    // Adds the "widgets" tab.
    void viewDidLoad();

    void addTabItem(PreferencesTabItem item);
    void insertTabItem(PreferencesTabItem item, int index);
    const std::vector<PreferencesTabItem>& tabItems() const { return items_; }

    // -1 without tabs.
    int selectedTabViewItemIndex() const;
    // An index outside the tabs changes nothing.
    void setSelectedTabViewItemIndex(int index);
    QString selectedIdentifier() const;

    void selectWexloPreferencesTab(const QString& identifier);

    // Makes every pane not made yet, in tab order.
    void makePendingPanes();
    bool hasPendingPanes() const;

    PreferencesTabView* tabView() const { return tabView_; }
    QToolBar* toolbar() const { return toolbar_; }

signals:
    void selectedTabChanged(int index);

private:
    void makePane(std::size_t index);

    std::shared_ptr<const SettingsEnvironment> environment_;
    std::function<PreferencesTabItem()> makeWidgetsTab_;
    PreferencesTabView* tabView_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QActionGroup* actions_ = nullptr;
    std::vector<PreferencesTabItem> items_;
};

} // namespace Wexlo
