/*
 * Builds one row of controls per device and forwards their clicks to the actions object. The
 * constructor subscribes to the list controller and fills the rows once; each later notification
 * throws the rows away and builds them anew. boxes_ mirrors the check boxes of the current rows
 * and decides whether the button for removing the selection is enabled. The click handlers go
 * through withActions(), which holds the actions object for the length of the call.
 */
#include "WexUI/Qt/DeviceSettings/DeviceSettingsScreen.hpp"

#include "WexUI/DeviceSettings/DeviceDescriptionsUIController.hpp"
#include "WexUI/DeviceSettings/DeviceSettingsActions.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace WexUI {

namespace {

using WexFoundation::LocalizedStrings;

// The button starts without a parent; it gets one when its layout belongs to a widget, which for
// the bottom bar happens once the bar is added to the main layout.
QPushButton* addButton(QBoxLayout* layout, const std::string& title, const char* name) {
    auto* button = new QPushButton(QString::fromStdString(title));
    button->setObjectName(QString::fromLatin1(name));
    layout->addWidget(button);
    return button;
}

} // namespace

DeviceSettingsScreen::DeviceSettingsScreen(std::shared_ptr<DeviceDescriptionsUIController> controller, Titles titles,
                                           OnSettingsChanged onSettingsChanged, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)), titles_(std::move(titles)),
      onSettingsChanged_(std::move(onSettingsChanged)),
      rows_(new QVBoxLayout) {
    // The member is tested because the parameter has already been moved from.
    if (!controller_) throw std::invalid_argument("DeviceSettingsScreen needs a list controller");
    setObjectName(QStringLiteral("deviceSettingsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(rows_);
    layout->addStretch(1);

    auto* bar = new QHBoxLayout;
    auto* removeSelected = addButton(bar, LocalizedStrings::loc_RemoveSelectedDevicesButtonTitle(), "removeSelectedDevicesButton");
    removeSelected_ = removeSelected;
    bar->addStretch(1);
    auto* headphones = addButton(bar, titles_.headphoneSettings, "headphoneSettingsButton");
    auto* add = addButton(bar, LocalizedStrings::loc_MenuAddNewDevice(), "addDeviceButton");
    layout->addLayout(bar);

    // The selection is collected at the click from the controller's current devices. Each is
    // matched to its row by name, so id "a1" looks for "deviceRow.a1"; a device without a row or
    // with its box unchecked is skipped.
    connect(removeSelected, &QPushButton::clicked, this, [this] {
        std::vector<WexFoundation::DeviceDescription> selected;
        for (const auto& device : controller_->devices()) {
            const auto row = QStringLiteral("deviceRow.") + QString::fromStdString(device.description().id);
            auto* box = findChild<QWidget*>(row) ? findChild<QWidget*>(row)->findChild<QCheckBox*>(QStringLiteral("selectDevice")) : nullptr;
            if (box && box->isChecked()) selected.push_back(device.description());
        }
        if (selected.empty()) return;
        withActions([&](DeviceSettingsActions& actions) { actions.removeDevices(selected); });
    });
    connect(headphones, &QPushButton::clicked, this, [this] {
        withActions([](DeviceSettingsActions& actions) { actions.openHeadphoneSettings(); });
    });
    connect(add, &QPushButton::clicked, this, [this] { withActions([](DeviceSettingsActions& actions) { actions.addDevice(); }); });

    listObservation_ = controller_->observe([this] { rebuildRows(); });
    // The first fill is explicit, so it does not depend on observe() calling back at once.
    rebuildRows();
}

void DeviceSettingsScreen::rebuildRows() {
    // takeAt() returns null once the layout is empty and hands over only the layout item, so the
    // item is deleted here and the widget separately. deleteLater() keeps a button alive until its
    // own click handler has returned, should that click lead to this rebuild.
    while (auto* item = rows_->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // These raw pointers must go together with the old rows, or updateRemoveSelected() would read
    // deleted boxes.
    boxes_.clear();
    for (const auto& device : controller_->devices()) {
        // A copy, because the click handlers below keep it after this loop has ended.
        const auto description = device.description();
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("deviceRow.") + QString::fromStdString(description.id));
        auto* layout = new QHBoxLayout(row);
        auto* select = new QCheckBox;
        select->setObjectName(QStringLiteral("selectDevice"));
        layout->addWidget(select);
        boxes_.push_back(select);
        connect(select, &QCheckBox::toggled, this, [this] { updateRemoveSelected(); });
        auto* name = new QLabel(QString::fromStdString(device.name()));
        name->setObjectName(QStringLiteral("deviceName"));
        name->setTextFormat(Qt::PlainText);
        layout->addWidget(name, 1);
        // Adds one button and ties it to the given member function for this row's device. The
        // helper itself is local; the connected handler holds its own copies of the description
        // and the function pointer.
        const auto on = [this, row, description](const char* buttonName, const std::string& title,
                                                  void (DeviceSettingsActions::*action)(const WexFoundation::DeviceDescription&)) {
            // The cast holds because the row's layout was created above as a QHBoxLayout.
            auto* button = addButton(static_cast<QBoxLayout*>(row->layout()), title, buttonName);
            connect(button, &QPushButton::clicked, this, [this, description, action] {
                withActions([&](DeviceSettingsActions& actions) { (actions.*action)(description); });
            });
        };
        on("batteryAlertsButton", LocalizedStrings::loc_BatteryAlertsMenuItem(), &DeviceSettingsActions::configureBatteryAlerts);
        on("statisticsButton", titles_.statistics, &DeviceSettingsActions::showDeviceStatistics);
        on("renameButton", LocalizedStrings::loc_DeviceSettingsRenameDeviceTitle(), &DeviceSettingsActions::renameDevice);
        on("removeButton", LocalizedStrings::loc_RemoveFromWexloAction(), &DeviceSettingsActions::removeDevice);
        rows_->addWidget(row);
    }
    // New boxes start unchecked, so a rebuild clears the selection and this call disables the
    // button to match.
    updateRemoveSelected();
}

void DeviceSettingsScreen::updateRemoveSelected() {
    // With no rows any_of gives false, which leaves the button disabled.
    removeSelected_->setEnabled(std::any_of(boxes_.begin(), boxes_.end(), [](QCheckBox* box) { return box->isChecked(); }));
}

void DeviceSettingsScreen::withActions(const std::function<void(DeviceSettingsActions&)>& action) const {
    // The locked pointer keeps the object alive until the action returns, even if its last other
    // owner lets go meanwhile.
    if (const auto actions = actions_.lock()) action(*actions);
}

} // namespace WexUI
