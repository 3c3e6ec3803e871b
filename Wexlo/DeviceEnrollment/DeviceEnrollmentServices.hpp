#pragma once

// What the enrollment steps need from the rest of the settings application,
// handed to the flow at creation and from it to each step it makes.
//
//   auto services = std::make_shared<DeviceEnrollmentServices>(DeviceEnrollmentServices{
//       .storage = registry, .alerts = alerts, .settingsOpener = opener,
//       .restoreMobileDevice = [client](const auto& id, const auto& address) { client->restoreMobileDevice(id, address); }});

#include "mobile-device-client/Pairing/MobileDevicesPairingController.hpp"

#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexUI/DeviceActions/DeviceActionsClient.hpp"
#include "WexUI/Onboarding/OnboardingStep.hpp"

#include "WexBase/Data.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/ui/AlertPresenter.hpp"
#include "platform/workspace/SettingsOpener.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace WexClassic {
class BluetoothDeviceEnrollmentManager;
}

namespace Wexlo {

struct DeviceEnrollmentServices {
    // The registry whose removed devices are listed and restored.
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> storage;
    // The application's error alerts.
    std::shared_ptr<platform::ui::AlertPresenter> alerts;
    // Opens the desktop's Bluetooth settings for the redirect steps.
    std::shared_ptr<const platform::workspace::SettingsOpener> settingsOpener;
    // Asks the helper to refresh a restored mobile device. Blocking, off the
    // main queue; throws with the helper's error text.
    std::function<void(const std::string& id, const std::optional<WexBase::Data>& address)> restoreMobileDevice;
    // Asks the helper for a mobile pairing controller (not yet active).
    // Blocking, off the main queue; throws an error that can be shown.
    std::function<std::shared_ptr<WexIMDClient::MobileDevicesPairingController>()> createMobileDevicePairingController;
    // Whether the settings application is connected to the helper now;
    // none: it is not.
    std::function<bool()> hasHelperConnection;
    // The mobile and Mac pairing steps, built elsewhere; none: the flow ends
    // where that step would come.
    std::function<std::shared_ptr<WexUI::OnboardingStep>()> makePairMobileDeviceStep;
    std::function<std::shared_ptr<WexUI::OnboardingStep>()> makePairMacDeviceStep;
    // Where a restored mobile device is refreshed, off the main queue (the
    // runtime's, which its stop ends); none: a queue of the step's own.
    std::optional<platform::dispatch::DispatchQueue> restoreQueue{};
    // The classic devices paired with this computer, which the pairing
    // redirect steps list (its main queue the flow's); none: no list.
    std::shared_ptr<WexClassic::BluetoothDeviceEnrollmentManager> pairedDevices{};
};

using DeviceEnrollmentServicesPtr = std::shared_ptr<const DeviceEnrollmentServices>;

// restoreMobileDevice through the helper's device actions.
std::function<void(const std::string&, const std::optional<WexBase::Data>&)> restoringThrough(
    std::shared_ptr<WexUI::DeviceActionsClient> client);

// createMobileDevicePairingController through the helper's device actions,
// the sessions getting `options`' collaborators.
std::function<std::shared_ptr<WexIMDClient::MobileDevicesPairingController>()> pairingControllersThrough(
    std::shared_ptr<WexUI::DeviceActionsClient> client, WexIMDClient::MobileDevicesPairingController::Options options);

} // namespace Wexlo
