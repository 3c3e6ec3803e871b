#pragma once

// The devices pane's content: WexUI's device settings screen over the pane's
// list, at least min(maximum content height, 650) points tall and with no
// other size limit, following the window's content height as it changes.
//
//   auto* wrapper = new DeviceSettingsScreenWrapper(list, geometry, pane);

#include "WexFoundation/ChangeTracking/TracksChanges.hpp"

#include "WexBase/Cancellable.hpp"

#include <QWidget>

#include <memory>

namespace WexUI {
class DeviceDescriptionsUIController;
class DeviceSettingsActions;
class DeviceSettingsScreen;
}

namespace Wexlo {

class DeviceSettingsScreenWrapper : public QWidget {
public:
    static constexpr double kMinimumHeightLimit = 650;

    // The window's content height limit (maximumContentHeight).
    DeviceSettingsScreenWrapper(std::shared_ptr<WexUI::DeviceDescriptionsUIController> controller,
                                std::shared_ptr<WexFoundation::TracksChanges<double>> maximumContentHeight,
                                std::weak_ptr<WexUI::DeviceSettingsActions> actions, QWidget* parent = nullptr);

    WexUI::DeviceSettingsScreen* screen() const { return screen_; }

    static int minimumHeightFor(double maximumContentHeight);

private:
    WexUI::DeviceSettingsScreen* screen_;
    WexBase::Cancellable geometryObservation_;
};

} // namespace Wexlo
