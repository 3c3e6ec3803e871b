#pragma once

// The devices pane's content: WexUI's device settings screen over the pane's
// list, at least min(maximum content height, 650) points tall and with no
// other size limit, following the window's content height as it changes.
//
//   auto* wrapper = new DeviceSettingsScreenWrapper(list, pane->settingsWindowGeometry(), actions);

#include <QWidget>

#include <memory>

namespace WexUI {
class DeviceDescriptionsUIController;
class DeviceSettingsActions;
class DeviceSettingsScreen;
}

namespace Wexlo {

class SettingsWindowGeometry;

class DeviceSettingsScreenWrapper : public QWidget {
public:
    static constexpr double kMinimumHeightLimit = 650;

    // Follows the geometry's maximumContentHeight.
    DeviceSettingsScreenWrapper(std::shared_ptr<WexUI::DeviceDescriptionsUIController> controller,
                                const SettingsWindowGeometry& geometry, std::weak_ptr<WexUI::DeviceSettingsActions> actions,
                                QWidget* parent = nullptr);

    WexUI::DeviceSettingsScreen* screen() const { return screen_; }

    static int minimumHeightFor(double maximumContentHeight);

    // At least the minimum: a window sized by its hints shows the screen's
    // buttons at its foot, not below it.
    QSize sizeHint() const override;

private:
    WexUI::DeviceSettingsScreen* screen_;
};

} // namespace Wexlo
