/*
 * Hosts the flow's current step in a QML scene and turns what the flow, its services and the steps
 * publish into properties the scene reads. Publications pass through onScreen() to the widget's
 * thread, where follow() swaps the state that belongs to one step: its observations, the mobile
 * and Mac models, the view kind and the removed-device rows. User actions go the other way: an
 * index from QML is checked, resolved to a type or device and posted to the flow's main queue. The
 * members behind the properties have no lock, so they may change on the widget's thread only.
 */
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentScreen.hpp"

#include "Wexlo/DeviceEnrollment/DeviceIconView.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentIgnoredDevicesStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentIntroStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairAccessoryDeviceStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairingStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairDovezOrBeatsHeadsetDeviceStep.hpp"
#include "Wexlo/DeviceEnrollment/MobileDevicePairingStep.hpp"
#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/DeviceEnrollmentPairMacDeviceStepViewModel.hpp"
#include "Wexlo/Localization/WexloStrings.hpp"
#include "Wexlo/Onboarding/OnboardingViews.hpp"

#include "WexClassic/Host/BluetoothDeviceEnrollmentManager.hpp"

#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexUI/Qt/Onboarding/StepScreenOptions.hpp"
#include "WexUI/Qt/WindowModifiers.hpp"
#include "WexUI/WexUILog.hpp"

#include "WexBase/Error.hpp"


#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QVariantMap>

#include <typeinfo>

// A static library's resources are linked only when something refers to
// them; outside the namespace, as Q_INIT_RESOURCE needs.
static void initDeviceEnrollmentViewResources() { Q_INIT_RESOURCE(device_enrollment_views); }

namespace Wexlo {

namespace {

// Queued even on the screen's thread: a Published value announces before it
// stores, so the work must run after the announcement has returned.
template <class F>
void onScreen(DeviceEnrollmentScreen* screen, F fn) {
    QMetaObject::invokeMethod(
        screen, [guard = QPointer<DeviceEnrollmentScreen>(screen), fn = std::move(fn)] {
            // Tested when the queued call runs, not when it is posted, since the screen may be
            // destroyed in between.
            if (guard) fn(*guard);
        },
        Qt::QueuedConnection);
}

// The view of a step, by its exact class.
QString enrollmentViewKind(const WexUI::OnboardingStep& step) {
    // On a reference to a polymorphic object typeid gives the runtime class, so a subclass of a
    // listed step doesn't match its parent and ends up as "missing". A new step class needs its
    // own line here.
    const auto& type = typeid(step);
    if (type == typeid(DeviceEnrollmentIntroStep)) return QStringLiteral("intro");
    if (type == typeid(DeviceEnrollmentIgnoredDevicesStep)) return QStringLiteral("removed");
    if (type == typeid(DeviceEnrollmentPairDovezOrBeatsHeadsetDeviceStep)) return QStringLiteral("headsetRedirect");
    if (type == typeid(DeviceEnrollmentPairAccessoryDeviceStep)) return QStringLiteral("accessoryRedirect");
    if (type == typeid(DeviceEnrollmentPairMobileDeviceStep)) return QStringLiteral("mobileList");
    if (type == typeid(MobileDevicePairingStep)) return QStringLiteral("mobilePairing");
    if (type == typeid(DeviceEnrollmentPairMacDeviceStep)) return QStringLiteral("mac");
    return QStringLiteral("missing");
}

QString text(const std::string& value) { return QString::fromStdString(value); }

} // namespace

DeviceEnrollmentScreen::DeviceEnrollmentScreen(Options options, QWidget* parent)
    : QQuickWidget(parent), options_(std::move(options)),
      logger_(options_.steps.logger.value_or(WexUI::WexUILog::deviceEnrollment())) {
    // Checked first because the rest of the constructor, and later the actions, use the flow
    // without testing it again.
    if (!options_.steps.flow) throw WexBase::Error("DeviceEnrollmentScreen needs its flow");
    setObjectName("deviceEnrollmentScreen");
    mobile_ = new DeviceEnrollmentMobileViewModel(options_.steps.flow->mainQueue(), options_.platformLevel, this);
    observations_.push_back(options_.steps.flow->stepChanges().sink([this](const WexUI::OnboardingStepPtr& step) {
        onScreen(this, [step](DeviceEnrollmentScreen& screen) { screen.follow(step); });
    }));
    observations_.push_back(options_.steps.flow->shouldThrowConfettiChanges().sink([this](bool on) {
        onScreen(this, [on](DeviceEnrollmentScreen& screen) {
            // Compared on the widget's thread, where the member is owned, so a repeated value
            // emits no signal.
            if (screen.shouldThrowConfetti_ == on) return;
            screen.shouldThrowConfetti_ = on;
            emit screen.shouldThrowConfettiChanged();
        });
    }));
    if (const auto& services = options_.steps.flow->services(); services && services->pairedDevices) {
        observations_.push_back(services->pairedDevices->devicesChanges().sink(
            [this](const std::vector<WexClassic::BluetoothEnrollmentDevice>& devices) {
                QStringList names;
                // A device without a name is listed by its address, so each device yields a row.
                // The strings are built before queueing, and the queued call carries only the
                // finished list.
                for (const auto& device : devices) names.push_back(text(device.name.value_or(device.address().stringRepresentation())));
                onScreen(this, [names](DeviceEnrollmentScreen& screen) {
                    if (screen.pairedRows_ == names) return;
                    screen.pairedRows_ = names;
                    emit screen.pairedRowsChanged();
                });
            }));
    }
    setResizeMode(QQuickWidget::SizeRootObjectToView);
    setFixedWidth(kWidth);
    addDeviceEnrollmentViews(*engine());
    addMacEnrollmentViews(*engine());
    // Must come before setSource(): the scene's bindings look up "screen" while it loads. The view
    // registrations above are needed by then for the same reason.
    rootContext()->setContextProperty("screen", this);
    setSource(QUrl("qrc:/wexlo-qml/Wexlo/DeviceEnrollment/DeviceEnrollmentScreen.qml"));
}

DeviceEnrollmentScreen::~DeviceEnrollmentScreen() {
    // The observers capture this, so they go before the members they use.
    observations_.clear();
    stepObservations_.clear();
    // Unloads the scene while this object is still whole. Left to the base destructor, the
    // bindings would outlive the members they read.
    setSource(QUrl());
}

QVariantList DeviceEnrollmentScreen::typeRows() const {
    QVariantList rows;
    for (const auto& type : DeviceEnrollmentType::all()) {
        rows.push_back(QVariantMap{{"title", text(type.listItemTitle)}, {"icon", text(type.systemImage)}});
    }
    return rows;
}

QString DeviceEnrollmentScreen::redirectMessage() const {
    return text(WexloStrings::loc_DeviceEnrollmentBluetoothPairingRedirectToSystemSettingsMessage());
}

QString DeviceEnrollmentScreen::redirectHint() const {
    return text(WexloStrings::loc_DeviceEnrollmentBluetoothPairingRedirectToSystemSettingsMessageAirpodsInfo());
}

QString DeviceEnrollmentScreen::pairedCaption() const { return text(WexloStrings::loc_MobileDevicePairingPaired()); }

void DeviceEnrollmentScreen::followPairedDevices(const WexUI::OnboardingStepPtr& step) {
    const auto& services = options_.steps.flow->services();
    // Besides checking the services, this limits the read to pairing steps; the next test narrows
    // it to the two that redirect to the Bluetooth settings. It relies on stepKind_ already
    // describing this step.
    if (!services || !services->pairedDevices || !std::dynamic_pointer_cast<DeviceEnrollmentPairingStep>(step)) return;
    if (stepKind_ != QStringLiteral("headsetRedirect") && stepKind_ != QStringLiteral("accessoryRedirect")) return;
    // The closure shares ownership of the store, so the read can finish even if the screen goes
    // first.
    pairedReads_.async([devices = services->pairedDevices] { devices->loadDevices(); });
}

QString DeviceEnrollmentScreen::restoreHint() const {
    return text(WexloStrings::loc_DeviceEnrollmentIgnoredDeviceRestoreAccessibilityHint());
}

QObject* DeviceEnrollmentScreen::macStepModel() const { return macModel_.get(); }

QString DeviceEnrollmentScreen::helperOverlayReason() const {
    // A disabled helper wins over a lost connection, so with both flags false the reason is
    // "disabled".
    if (!isHelperAppEnabled_) return QStringLiteral("disabled");
    if (!hasHelperConnection_) return QStringLiteral("connectionFailed");
    return {};
}

void DeviceEnrollmentScreen::setHelperState(bool isHelperAppEnabled, bool hasHelperConnection) {
    // Compares the resulting reason, not the flags: going from (false, false) to (false, true) is
    // "disabled" both times and emits nothing, while (true, false) to (true, true) clears
    // "connectionFailed" and does.
    const auto before = helperOverlayReason();
    isHelperAppEnabled_ = isHelperAppEnabled;
    hasHelperConnection_ = hasHelperConnection;
    if (helperOverlayReason() != before) emit helperOverlayReasonChanged();
}

void DeviceEnrollmentScreen::chooseType(int index) {
    const auto& all = DeviceEnrollmentType::all();
    // A click that arrives after the chooser has been replaced fails this cast and is ignored. The
    // index follows the order of typeRows(), which walks the same list.
    const auto chooser = std::dynamic_pointer_cast<DeviceEnrollmentIntroStep>(step_);
    if (!chooser || index < 0 || static_cast<std::size_t>(index) >= all.size()) return;
    options_.steps.flow->mainQueue().async([chooser, type = all[static_cast<std::size_t>(index)]] { chooser->chooseType(type); });
}

void DeviceEnrollmentScreen::restoreDevice(int index) {
    if (!removedStep_ || index < 0 || static_cast<std::size_t>(index) >= removedStep_->ignoredDevices().size()) return;
    // The device is looked up now and travels by value, so a list that changes before the queue
    // gets to it can't redirect the restore to another entry.
    options_.steps.flow->mainQueue().async([step = removedStep_, device = removedStep_->ignoredDevices()[static_cast<std::size_t>(index)]] {
        step->restoreDevice(device);
    });
}

void DeviceEnrollmentScreen::follow(const WexUI::OnboardingStepPtr& step) {
    // Applied even when the step is unchanged, hence before the early return. Without a step, or
    // for a step that names no height, the default is used.
    WexUI::onboardingContentHeight(
        *this, step ? step->minimumContentHeight().value_or(WexUI::OnboardingStep::kDefaultMinimumContentHeight)
                    : WexUI::OnboardingStep::kDefaultMinimumContentHeight);
    if (step == step_) return;
    step_ = step;
    // Drops the previous step's observers before new ones are added, so a step that is no longer
    // shown stops causing refreshes.
    stepObservations_.clear();
    mobile_->follow(step);
    removedStep_ = std::dynamic_pointer_cast<DeviceEnrollmentIgnoredDevicesStep>(step);
    if (removedStep_) {
        // Ignores the announced value and re-reads the step in the queued call, so one handler
        // serves both publishers whatever their value types.
        const auto rerender = [this](const auto&) { onScreen(this, [](DeviceEnrollmentScreen& screen) { screen.refreshRemovedRows(); }); };
        stepObservations_.push_back(removedStep_->restoringDeviceIDChanges().sink(rerender));
        stepObservations_.push_back(removedStep_->isLoadingChanges().sink(rerender));
    }
    // Runs for other steps too: with removedStep_ null it empties the rows left from the step
    // before.
    refreshRemovedRows();
    // The Mac view stops discovery when it goes; the model it used goes after it.
    if (macModel_) {
        macModel_->disappear();
        // Deletion waits for the event loop, so the old model still exists when stepChanged()
        // below makes the scene read macStepModel() again.
        macModel_.release()->deleteLater();
    }
    if (auto mac = std::dynamic_pointer_cast<DeviceEnrollmentPairMacDeviceStep>(step)) {
        const auto& services = options_.steps.flow->services();
        macModel_ = std::make_unique<DeviceEnrollmentPairMacDeviceStepViewModel>(mac, services ? services->alerts : nullptr);
    }
    // Set before followPairedDevices(), which decides by this kind whether to load the devices.
    stepKind_ = step ? enrollmentViewKind(*step) : QString();
    stepID_ = step ? text(step->id()) : QString();
    // Exactly that class: the pairing that follows it derives from the same base.
    accessoryShown_ = false;
    if (step && options_.accessoryStepType) {
        const auto& current = *step;
        accessoryShown_ = std::type_index(typeid(current)) == *options_.accessoryStepType;
    }
    followPairedDevices(step);
    // Emitted last, once the kind, the id and the models all belong to the new step, so the scene
    // never sees a mixture.
    emit stepChanged();
}

void DeviceEnrollmentScreen::refreshRemovedRows() {
    QVariantList rows;
    bool enabled = true;
    if (removedStep_) {
        const auto restoring = removedStep_->restoringDeviceID();
        // Loading disables the list as a whole, while a restore in progress is marked on its own
        // row.
        enabled = !removedStep_->isLoading();
        for (const auto& device : removedStep_->ignoredDevices()) {
            const auto name = removedStep_->displayName(device);
            const bool isRestoring = restoring == device.id;
            // The model name is a second line only when it says something more.
            QString secondLine;
            // The restoring text takes precedence over the model name. Otherwise a device shown as
            // "Desk Mouse" whose marketing name is also "Desk Mouse" compares as 0 and gets no
            // second line.
            if (isRestoring) {
                secondLine = text(WexloStrings::loc_DeviceEnrollmentIgnoredDeviceRestoring());
            } else if (device.marketingName && LodoFoundation::localizedStandardCompare(*device.marketingName, name) != 0) {
                secondLine = text(*device.marketingName);
            }
            rows.push_back(QVariantMap{{"name", text(name)},
                                       {"secondLine", secondLine},
                                       {"restoring", isRestoring},
                                       {"iconKind", static_cast<int>(DeviceDescriptionIcon(device).iconAssetSelector().kind)}});
        }
    }
    removedRows_ = rows;
    removedRowsEnabled_ = enabled;
    emit removedRowsChanged();
}

// Takes the engine because each QQuickWidget may have its own: the import setup has to be done on
// the one that will load the views.
void addDeviceEnrollmentViews(QQmlEngine& engine) {
    initDeviceEnrollmentViewResources();
    registerDeviceIconView();
    // The confetti and the Wexlo.Ui basis.
    addOnboardingViews(engine);
}

void DeviceEnrollmentScreen::showEvent(QShowEvent* event) {
    QQuickWidget::showEvent(event);
    // Only the first show starts the task; hiding the widget and showing it again doesn't repeat
    // it.
    if (std::exchange(shown_, true)) return;
    WexUI::startFirstShowTask(options_.steps);
}

} // namespace Wexlo
