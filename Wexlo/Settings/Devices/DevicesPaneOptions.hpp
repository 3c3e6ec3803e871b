#pragma once
// What the Devices pane takes besides its base's options: the registry,
// the classic client it follows, its alerts, queues and stored switches, and the makers of
// the enrollment window and its pieces. liveDeviceSettingsOptions() wires
// the application's; tests hand in fakes.
//
//   auto* pane = new DeviceSettingsController2026(base, liveDeviceSettingsOptions(services));
#include "Wexlo/Settings/Devices/DevicesPaneClassicClient.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/Cancellable.hpp"

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace platform::bluetooth::le {
class Central;
}
namespace WexCore {
class SyncedPreferences;
}
namespace WexFoundation {
class DeviceKnowledgeManager;
struct DeviceDescription;
}
namespace WexUI {
class DeviceDescriptionsUIController;
class SettingsScreenValues;
class OnboardingFlow;
class OnboardingStep;
}
namespace platform::ui {
class AlertPresenter;
}

namespace Wexlo {

struct DeviceEnrollmentServices;

struct DevicesPaneOptions {
    using ClassicClient = std::shared_ptr<DevicesPaneClassicClient>;
    using StepPtr = std::shared_ptr<WexUI::OnboardingStep>;

    // Required (liveDeviceSettingsOptions() wires the process's): the
    // registry of the list and of renames;
    std::shared_ptr<WexCore::SyncedPreferences> prefs{};
    // follows the shell's classic client, calling at once with the current one.
    std::function<WexBase::Cancellable(std::function<void(ClassicClient)>)> observeClassicClient{};
    // Default: the plain list controller over the registry.
    std::function<std::shared_ptr<WexUI::DeviceDescriptionsUIController>()> makeUIController{};
    // Required (SettingsPaneFactory gives the environment's).
    std::shared_ptr<platform::ui::AlertPresenter> alerts{};
    // Where the Host Swap switch reads and stores isMultiHostEnabled
    // (SettingsPaneFactory gives the environment's); none: no switch.
    std::shared_ptr<WexUI::SettingsScreenValues> screenValues{};
    // Where removals are written to the registry, off the GUI thread.
    // Default: the base options' background queue.
    std::optional<platform::dispatch::DispatchQueue> storeQueue{};
    // Required: has the helper show the device's battery alerts.
    std::function<void(const WexFoundation::DeviceDescription&)> configureBatteryAlerts{};
    // Opens the device's statistics window. Default: the settings window's
    // (PreferencesWindowController) when the pane is in it, else nothing.
    std::function<void(const WexFoundation::DeviceDescription&)> showStatsWindow{};
    // Opens the desktop's Bluetooth settings; false when none can.
    // Default: SettingsOpener's bluetooth target.
    std::function<bool()> openBluetoothSettings{};
    // A new enrollment flow at its introduction step and its window (not
    // deleted on close). Defaults: the device enrollment flow and window
    // over `enrollmentServices`.
    std::function<std::shared_ptr<WexUI::OnboardingFlow>()> makeEnrollmentFlow{};
    std::function<QWidget*(const std::shared_ptr<WexUI::OnboardingFlow>&)> makeEnrollmentWindow{};
    // Required: a new Host Swap pairing step over the enrollment's services.
    std::function<StepPtr(const std::shared_ptr<const DeviceEnrollmentServices>&)> makePairMacDeviceStep{};
    // Where the default enrollment pieces get their collaborators
    // (DeviceEnrollmentServices); default: the registry, alerts, a
    // settings opener and the pairing step above.
    std::shared_ptr<const DeviceEnrollmentServices> enrollmentServices{};
    // The product knowledge that tells which headsets have a smart charging
    // case; none: no charging-case identification is offered.
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge{};
    // The LE backend of one charging-case identification. Default: BlueZ on
    // the system bus.
    std::function<std::shared_ptr<platform::bluetooth::le::Central>()> makeCentral{};
};

} // namespace Wexlo
