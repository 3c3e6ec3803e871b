/*
 * Builds the devices pane's content and carries out what its screen asks for. The constructor
 * completes the options through fillDefaults and creates the model, which follows classic devices
 * between the pane's appearing and disappearing. Renames and removals go to the shared registry of
 * device descriptions, after which the one list controller is asked to update. Requests for the
 * enrollment window pass through a main-queue item, which creates a flow together with its window
 * or steers the pair already open. Callbacks that may outlast the pane hold a weak handle made
 * from self_.
 */
#include "Wexlo/Settings/Devices/Qt/DeviceSettingsController2026.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentFlow.hpp"
#include "Wexlo/Localization/WexloStrings.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentScreen.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentServices.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentWindow.hpp"
#include "Wexlo/Settings/Devices/Qt/ChargingCaseEnrollmentPanel.hpp"
#include "Wexlo/Settings/Devices/Qt/DeviceSettingsScreenWrapper.hpp"
#include "Wexlo/Settings/Devices/Qt/HostSwapSwitchRow.hpp"
#include "Wexlo/Settings/Qt/SettingsScreenValues.hpp"
#include "Wexlo/Settings/PaneWindowSlot.hpp"
#include "Wexlo/Settings/PreferencesWindowController.hpp"
#include "Wexlo/Settings/Devices/Qt/RenameDeviceViewController.hpp"

#include "WexUI/DeviceSettings/DeviceDescriptionsProvider.hpp"
#include "WexUI/DeviceSettings/DeviceDescriptionsUIController.hpp"
#include "WexUI/Qt/DeviceSettings/RemoveDeviceAlerts.hpp"

#include "WexCore/Preferences/SyncedPreferences.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/ui/AlertPresenter.hpp"
#include "platform/workspace/SettingsOpener.hpp"

#include <QVBoxLayout>

#include <limits>
#include <stdexcept>

namespace Wexlo {

namespace {

using WexFoundation::LocalizedStrings;

// Completes the options in place and keeps values already given. The order matters: the required
// options are checked before the defaults that use prefs and makePairMacDeviceStep, and the
// enrollment services are settled before the default flow maker copies them.
void fillDefaults(DeviceSettingsController2026::Options& options, const SettingsPaneBaseOptions& pane) {
    if (!options.storeQueue) options.storeQueue = pane.background;
    if (!options.prefs || !options.observeClassicClient || !options.configureBatteryAlerts || !options.makePairMacDeviceStep) {
        throw std::invalid_argument(
            "DeviceSettingsController2026 needs the preferences, the classic client, the battery-alert action and the pairing step");
    }
    if (!options.makeUIController) {
        options.makeUIController = [registry = options.prefs->deviceDescriptions()] {
            return std::make_shared<WexUI::DeviceDescriptionsUIController>(registry);
        };
    }
    if (!options.openBluetoothSettings) {
        options.openBluetoothSettings = [opener = std::make_shared<platform::workspace::SettingsOpener>()] {
            return opener->open(platform::workspace::SettingsTarget::bluetooth);
        };
    }
    if (!options.enrollmentServices) {
        auto services = std::make_shared<DeviceEnrollmentServices>(
            DeviceEnrollmentServices{.storage = options.prefs->deviceDescriptions(),
                                     .alerts = options.alerts,
                                     .settingsOpener = std::make_shared<platform::workspace::SettingsOpener>()});
        // Set after construction because it needs a pointer to the services themselves. That
        // pointer is weak: the services own this function, and a strong one would form a cycle
        // that keeps them alive for ever. Once they are gone, make receives null.
        services->makePairMacDeviceStep = [make = options.makePairMacDeviceStep,
                                           weak = std::weak_ptr<const DeviceEnrollmentServices>(services)]() {
            return make(weak.lock());
        };
        options.enrollmentServices = std::move(services);
    }
    if (!options.makeEnrollmentFlow) {
        options.makeEnrollmentFlow = [services = options.enrollmentServices]() -> std::shared_ptr<WexUI::OnboardingFlow> {
            return DeviceEnrollmentFlow::make(services, platform::dispatch::mainQueue());
        };
    }
    if (!options.makeEnrollmentWindow) {
        options.makeEnrollmentWindow = [](const std::shared_ptr<WexUI::OnboardingFlow>& flow) -> QWidget* {
            // The option's signature speaks of a general flow, while the window needs the
            // enrollment's own type. Another kind of flow yields null, which
            // presentEnrollmentWindowOnMain takes as no window.
            auto enrollment = std::dynamic_pointer_cast<DeviceEnrollmentFlow>(flow);
            if (!enrollment) return nullptr;
            return new DeviceEnrollmentWindow(enrollment, [](const std::shared_ptr<DeviceEnrollmentFlow>& shown) {
                return new DeviceEnrollmentScreen({.steps = {.flow = shown}});
            });
        };
    }
}

// The Host Swap switch's write, once per flip; none without screen values.
std::function<void(bool)> hostSwapWriter(const std::shared_ptr<WexUI::SettingsScreenValues>& values) {
    if (!values) return {};
    return [values](bool on) { values->setBoolValue(WexFoundation::SettingsKey::isMultiHostEnabled, on); };
}

} // namespace

// The empty deleter of self_ keeps the shared pointer from deleting a pane that Qt already owns;
// self_ is there to hand out weak pointers.
DeviceSettingsController2026::DeviceSettingsController2026(SettingsPaneBaseOptions pane, Options options, QWidget* parent)
    : ModelBasedSettingsControllerBase(std::move(pane), parent), options_(std::move(options)),
      self_(this, [](DeviceSettingsController2026*) {}), enrollmentWindow_(new PaneWindowSlot(this)) {
    // The pane argument has been moved into the base by now, so its values are read back through
    // paneOptions(). This comes before the model is made, because it verifies the
    // observeClassicClient passed there.
    fillDefaults(options_, paneOptions());
    model_ = DevicesPaneModel::make(
        {.observeClassicClient = options_.observeClassicClient,
         .refreshDevice = [this](const std::string& id, const std::optional<WexBase::Data>& address) {
             uiController()->update(id, address);
         },
         .storeHostSwapEnabled = hostSwapWriter(options_.screenValues)});
    setObjectName(QStringLiteral("deviceSettings"));
}

QWidget* DeviceSettingsController2026::makeHostingController() {
    auto* wrapper = new DeviceSettingsScreenWrapper(uiController(), settingsWindowGeometry(),
                                                    std::weak_ptr<WexUI::DeviceSettingsActions>(self_));
    // The wrapper's constructor has installed a QVBoxLayout holding the screen, which the cast
    // relies on. Index 0 puts the row above that screen, and addWidget further down puts the panel
    // under it. The row reads screenValues at once without a null check, so it may be added only
    // when they exist.
    if (model_->offersHostSwapSwitch()) {
        static_cast<QVBoxLayout*>(wrapper->layout())->insertWidget(0, new HostSwapSwitchRow(model_, options_.screenValues, wrapper));
    }
    wrapper->layout()->addWidget(new ChargingCaseEnrollmentPanel(
        {.list = uiController(), .registry = options_.prefs->deviceDescriptions(), .knowledge = options_.knowledge,
         .makeCentral = options_.makeCentral},
        wrapper));
    return wrapper;
}

DeviceSettingsScreenWrapper* DeviceSettingsController2026::screenWrapper() const {
    return dynamic_cast<DeviceSettingsScreenWrapper*>(hostingController());
}

DeviceSettingsController2026::~DeviceSettingsController2026() = default;

QWidget* DeviceSettingsController2026::enrollmentWindow() const { return enrollmentWindow_->window(); }

const std::shared_ptr<WexUI::DeviceDescriptionsUIController>& DeviceSettingsController2026::uiController() {
    if (!uiController_) uiController_ = options_.makeUIController();
    return uiController_;
}

// ---- Visibility: classic observers only while shown ---------------------------

void DeviceSettingsController2026::viewWillAppear() {
    ModelBasedSettingsControllerBase::viewWillAppear();
    model_->startFollowing();
}

void DeviceSettingsController2026::viewWillDisappear() {
    ModelBasedSettingsControllerBase::viewWillDisappear();
    model_->stopFollowing();
}

// ---- The screen's actions -----------------------------------------------------

void DeviceSettingsController2026::configureBatteryAlerts(const WexFoundation::DeviceDescription& description) {
    options_.configureBatteryAlerts(description);
}

void DeviceSettingsController2026::showDeviceStatistics(const WexFoundation::DeviceDescription& description) {
    // A given showStatsWindow takes precedence. Without it the pane must sit in a
    // PreferencesWindowController; in another window the request has no effect.
    if (options_.showStatsWindow) return options_.showStatsWindow(description);
    if (auto* settingsWindow = dynamic_cast<PreferencesWindowController*>(window())) {
        settingsWindow->showStatsWindow(description, this);
    }
}

void DeviceSettingsController2026::openHeadphoneSettings() {
    // A false result means the settings did not open, and the user is told so. The alert's handler
    // is empty because OK is its one button.
    if (options_.openBluetoothSettings()) return;
    options_.alerts->present({.messageText = WexloStrings::loc_DeviceEnrollmentBluetoothSettingsUnavailableMessage(),
                              .buttons = {LocalizedStrings::loc_OKButtonTitle()},
                              .style = platform::ui::Alert::Style::critical},
                             [](int) {});
}

void DeviceSettingsController2026::renameDevice(const WexFoundation::DeviceDescription& description) {
    const auto registry = options_.prefs->deviceDescriptions();
    auto* sheet = new RenameDeviceViewController(window());
    // open() returns at once, so the list cannot simply be refreshed after it. Closing deletes the
    // sheet instead, and its destroyed signal triggers the update, after a cancel as well as after
    // a rename. With the pane as context, the connection ends if the pane goes first.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setManager(std::make_shared<WexUI::DeviceDescriptionsProvider>(registry));
    sheet->setDevice(WexUI::DeviceDescriptionViewModel(description, registry));
    // The list shows the new name when the sheet ends.
    connect(sheet, &QObject::destroyed, this, [this] { uiController()->update(); });
    sheet->open();
}

void DeviceSettingsController2026::removeDevice(const WexFoundation::DeviceDescription& description) {
    WexUI::runRemoveDeviceAlert(*options_.alerts, options_.prefs->deviceDescriptions(), description,
                                {*options_.storeQueue, paneOptions().mainQueue},
                                [weak = std::weak_ptr<DeviceSettingsController2026>(self_)](bool removed) {
                                    // The answer can come after the pane was deleted, so the weak
                                    // handle is locked first. On false the list is left as it is.
                                    if (const auto pane = weak.lock(); pane && removed) pane->uiController()->update();
                                });
}

void DeviceSettingsController2026::removeDevices(const std::vector<WexFoundation::DeviceDescription>& descriptions) {
    WexUI::runRemoveDevicesAlert(*options_.alerts, options_.prefs->deviceDescriptions(), descriptions,
                                 {*options_.storeQueue, paneOptions().mainQueue},
                                 [weak = std::weak_ptr<DeviceSettingsController2026>(self_)](bool removed) {
                                     if (const auto pane = weak.lock(); pane && removed) pane->uiController()->update();
                                 });
}

// A null step leaves a new flow at its own starting point and an open one where it stands.
void DeviceSettingsController2026::addDevice() { presentEnrollmentWindow(nullptr); }

void DeviceSettingsController2026::presentHostSwapPairing() {
    presentEnrollmentWindow(options_.makePairMacDeviceStep(options_.enrollmentServices));
}

// ---- The enrollment window ----------------------------------------------------

void DeviceSettingsController2026::presentEnrollmentWindow(StepPtr step) {
    // The flow's members run on the main queue, as items of it.
    platform::dispatch::mainQueue().async([weak = std::weak_ptr<DeviceSettingsController2026>(self_), step] {
        if (const auto pane = weak.lock()) pane->presentEnrollmentWindowOnMain(step);
    });
}

// Example: addDevice() with no window makes a flow and its window and brings that forward.
// presentHostSwapPairing() then finds the window, moves the kept flow to its step and brings the
// same window forward; a second addDevice() merely brings it forward.
void DeviceSettingsController2026::presentEnrollmentWindowOnMain(const StepPtr& step) {
    if (!enrollmentWindow_->window()) {
        auto flow = options_.makeEnrollmentFlow();
        if (!flow) return;
        // Done first, so that the window is built over a flow already at the requested step.
        if (step) flow->go(step);
        // windowWillClose: only the enrollment window's close forgets it and its flow.
        enrollmentWindow_->hold(options_.makeEnrollmentWindow(flow), [this] { enrollmentFlow_.reset(); });
        // makeEnrollmentWindow may return null. The flow is kept only once the slot holds a
        // window, so a failed attempt stores no flow and the next request starts afresh.
        if (!enrollmentWindow_->window()) return;
        enrollmentFlow_ = std::move(flow);
    } else if (step && enrollmentFlow_) {
        enrollmentFlow_->go(step);
    }
    enrollmentWindow_->bringForward();
}

} // namespace Wexlo
