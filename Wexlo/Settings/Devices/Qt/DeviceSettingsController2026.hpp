#pragma once

// The "devices" pane: WexUI's device settings screen over the list of known
// devices, with this pane carrying out the screen's actions, the list kept
// fresh while classic Bluetooth devices appear, change, connect or
// disconnect, the device enrollment window (also opened directly at the
// step that pairs another computer for Host Swap), above the list the Host
// Swap switch (HostSwapSwitchRow, with screen values), and below the list the
// identification of a headset's smart charging case
// (ChargingCaseEnrollmentPanel).
//
// GUARANTEES
// - Classic observers exist only while the pane is shown, and a classic
//   change refreshes one record (DevicesPaneModel, which the pane starts
//   when it appears and stops when it hides). Remove and remove-many refresh
//   the whole list once the user confirmed.
// - At most one enrollment window: a further request brings it forward and
//   at most moves its flow to the requested step. Only the close of that
//   window forgets it. Requests are carried out by a main-queue item (the
//   flow's members run there), in order.
// - The list controller is made once, on first use, and serves everything.
// - Main thread only; alert replies find a closed pane gone.
//
//   auto* pane = new DeviceSettingsController2026(base, liveDeviceSettingsOptions(services));
//   tabs->addTab(pane, title);

#include "Wexlo/Settings/Devices/DevicesPaneModel.hpp"
#include "Wexlo/Settings/Devices/DevicesPaneOptions.hpp"
#include "Wexlo/Settings/ModelBasedSettingsController.hpp"

#include "WexUI/DeviceSettings/DeviceSettingsActions.hpp"

#include "WexFoundation/ChangeTracking/TracksChanges.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/Cancellable.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Wexlo {

class DeviceSettingsScreenWrapper;
class PaneWindowSlot;

class DeviceSettingsController2026 : public ModelBasedSettingsControllerBase, public WexUI::DeviceSettingsActions {
public:
    using Options = DevicesPaneOptions;
    using ClassicClient = DevicesPaneOptions::ClassicClient;
    using StepPtr = DevicesPaneOptions::StepPtr;

    // Throws std::invalid_argument naming a missing required option.
    DeviceSettingsController2026(SettingsPaneBaseOptions pane, Options options, QWidget* parent = nullptr);
    ~DeviceSettingsController2026() override;

    const std::shared_ptr<WexUI::DeviceDescriptionsUIController>& uiController();
    // The hosted screen while the pane is shown.
    DeviceSettingsScreenWrapper* screenWrapper() const;
    QWidget* enrollmentWindow() const;
    const std::shared_ptr<WexUI::OnboardingFlow>& enrollmentFlow() const { return enrollmentFlow_; }
    bool isObservingClassicClient() const { return model_->isFollowing(); }
    bool requiresHelper() const override { return DevicesPaneModel::requiresHelper(); }

    // DeviceSettingsActions.
    void configureBatteryAlerts(const WexFoundation::DeviceDescription& description) override;
    void showDeviceStatistics(const WexFoundation::DeviceDescription& description) override;
    void openHeadphoneSettings() override;
    void renameDevice(const WexFoundation::DeviceDescription& description) override;
    void removeDevice(const WexFoundation::DeviceDescription& description) override;
    void removeDevices(const std::vector<WexFoundation::DeviceDescription>& descriptions) override;
    void addDevice() override;

    void presentHostSwapPairing();

protected:
    QWidget* makeHostingController() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;

private:
    // Opens the window or brings it forward, moving its flow to `step` (when
    // given), from a main-queue item.
    void presentEnrollmentWindow(StepPtr step);
    void presentEnrollmentWindowOnMain(const StepPtr& step);

    Options options_;
    // The pane as its screen's actions: a handle that expires with the pane
    // (the pane is owned by Qt).
    std::shared_ptr<DeviceSettingsController2026> self_;
    std::shared_ptr<WexUI::DeviceDescriptionsUIController> uiController_;
    std::shared_ptr<WexUI::OnboardingFlow> enrollmentFlow_;
    PaneWindowSlot* enrollmentWindow_;
    std::shared_ptr<DevicesPaneModel> model_;
};

} // namespace Wexlo
