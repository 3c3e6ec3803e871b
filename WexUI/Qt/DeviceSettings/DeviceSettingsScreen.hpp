#pragma once

// The device settings screen: one row per known device with its name and
// its actions (battery alerts, statistics, rename, remove, a box to select
// it), then the list's actions (remove the selected devices, add a device,
// the desktop's Bluetooth settings). Every action goes to the screen's
// DeviceSettingsActions; the screen changes nothing itself.
//
// GUARANTEES
// - The rows follow the list controller: they are rebuilt on each update.
// - Names are shown as plain text.
// - Without actions (none set, or gone) the controls do nothing.
// - "Remove selected devices" is enabled only while a row's box is checked.
// - Object names: "deviceRow.<id>" with "deviceName", "batteryAlertsButton",
//   "statisticsButton", "renameButton", "removeButton", "selectDevice"
//   inside; "removeSelectedDevicesButton", "addDeviceButton",
//   "headphoneSettingsButton".
//
//   auto* screen = new DeviceSettingsScreen(uiController);
//   screen->setActions(pane);

#include "WexBase/Cancellable.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QVBoxLayout;

namespace WexUI {

class DeviceDescriptionsUIController;
class DeviceSettingsActions;

class DeviceSettingsScreen : public QWidget {
public:
    using OnSettingsChanged = std::function<void()>;

    // The application's titles of the controls this framework has no text for.
    struct Titles {
        std::string statistics;
        std::string headphoneSettings;
    };

    DeviceSettingsScreen(std::shared_ptr<DeviceDescriptionsUIController> controller, Titles titles,
                         OnSettingsChanged onSettingsChanged = {}, QWidget* parent = nullptr);

    // The deviceSettingsActions of the screen, held weakly.
    void setActions(std::weak_ptr<DeviceSettingsActions> actions) { actions_ = std::move(actions); }

private:
    void rebuildRows();
    void updateRemoveSelected();
    void withActions(const std::function<void(DeviceSettingsActions&)>& action) const;

    std::shared_ptr<DeviceDescriptionsUIController> controller_;
    Titles titles_;
    OnSettingsChanged onSettingsChanged_;
    std::weak_ptr<DeviceSettingsActions> actions_;
    QVBoxLayout* rows_;
    QWidget* removeSelected_ = nullptr;
    std::vector<QCheckBox*> boxes_;
    WexBase::Cancellable listObservation_;
};

} // namespace WexUI
