#pragma once

// The enrollment window's content: the current step's view in Qt Quick,
// chosen by the step's exact class (the chooser, the removed devices, the
// two redirect views, the mobile device list and its pairing, the Mac pairing
// view; any other step shows "Missing view builder for <id>" in red), 460
// wide, at least the step's minimum content height (500 when
// it names none).
//
// GUARANTEES
// - Follows the flow on the Qt thread, which drives the flow's main queue;
//   row actions are handed to the flow's main queue.
// - The first time it shows: customizeFlow runs, then the flow goes to
//   initialStepID, when given.
// - Device names and every other text are shown as plain text.
// - Each time a redirect step shows, the services' paired devices are read
//   again (off the Qt thread) and listed under its message, first seen first.
// - The onboarding confetti, in the small amount, while the flow's
//   shouldThrowConfetti is on.
// - A thin-material strip stands behind the bottom edge, next to the bar,
//   while the current step's wantsSafeAreaBackdrop is true.
// - The helper-connection overlay: while the helper is disabled the reason
//   is "disabled", while it is enabled but unreachable "connectionFailed",
//   else none. While a reason is present the step's view is hidden and
//   helperOverlayView is laid over it (its `reason` property set).
// - The accessory view stands above the bar only while the current step is
//   exactly of accessoryStepType, not of a class derived from it.
//
//   auto* screen = new DeviceEnrollmentScreen({.steps = {.flow = flow}});

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentFlow.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentMobileViewModel.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairMobileDeviceStep.hpp"

#include "WexUI/Qt/Onboarding/StepScreenOptions.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"

#include "WexBase/Cancellable.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <QQuickWidget>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace Wexlo {

class DeviceEnrollmentIgnoredDevicesStep;
class DeviceEnrollmentPairMacDeviceStepViewModel;

class DeviceEnrollmentScreen : public QQuickWidget {
    Q_OBJECT
    Q_PROPERTY(QString stepKind READ stepKind NOTIFY stepChanged)
    Q_PROPERTY(QString stepID READ stepID NOTIFY stepChanged)
    Q_PROPERTY(QUrl accessoryView READ accessoryView NOTIFY stepChanged)
    Q_PROPERTY(QString helperOverlayReason READ helperOverlayReason NOTIFY helperOverlayReasonChanged)
    Q_PROPERTY(QUrl helperOverlayView READ helperOverlayView CONSTANT)
    Q_PROPERTY(bool wantsSafeAreaBackdrop READ wantsSafeAreaBackdrop NOTIFY stepChanged)
    Q_PROPERTY(QVariantList typeRows READ typeRows CONSTANT)
    Q_PROPERTY(QString redirectMessage READ redirectMessage CONSTANT)
    Q_PROPERTY(QString redirectHint READ redirectHint CONSTANT)
    Q_PROPERTY(QString pairedCaption READ pairedCaption CONSTANT)
    Q_PROPERTY(QStringList pairedRows READ pairedRows NOTIFY pairedRowsChanged)
    Q_PROPERTY(QVariantList removedRows READ removedRows NOTIFY removedRowsChanged)
    Q_PROPERTY(bool removedRowsEnabled READ removedRowsEnabled NOTIFY removedRowsChanged)
    Q_PROPERTY(QString restoreHint READ restoreHint CONSTANT)
    Q_PROPERTY(bool shouldThrowConfetti READ shouldThrowConfetti NOTIFY shouldThrowConfettiChanged)
    Q_PROPERTY(QObject* mobile READ mobile CONSTANT)
    Q_PROPERTY(QObject* macStepModel READ macStepModel NOTIFY stepChanged)

public:
    static constexpr int kWidth = 460;

    struct Options {
        // The logger's default: the enrollment logger.
        WexUI::StepScreenOptions<DeviceEnrollmentFlow> steps{};
        // The class of the step with an accessory above the bar (the mobile
        // device list) and the QML of that accessory.
        std::optional<std::type_index> accessoryStepType{typeid(DeviceEnrollmentPairMobileDeviceStep)};
        QUrl accessoryView{QStringLiteral("qrc:/wexlo-qml/Wexlo/DeviceEnrollment/SafeAreaAccessory.qml")};
        // The platform level of the mobile pairing badge's version gate.
        LodoFoundation::SoftwareVersion platformLevel = LodoFoundation::SoftwareVersion::currentOS();
        // The view laid over the step while the helper cannot serve it.
        QUrl helperOverlayView{};
    };

    explicit DeviceEnrollmentScreen(Options options, QWidget* parent = nullptr);
    ~DeviceEnrollmentScreen() override;

    QString stepKind() const { return stepKind_; }
    QString stepID() const { return stepID_; }
    // The accessory of the current step; empty when it has none.
    QUrl accessoryView() const { return accessoryShown_ ? options_.accessoryView : QUrl(); }
    QString helperOverlayReason() const;
    QUrl helperOverlayView() const { return options_.helperOverlayView; }
    // What the screen knows of the helper: its switch and its connection
    // (both on at first). Qt thread.
    void setHelperState(bool isHelperAppEnabled, bool hasHelperConnection);
    bool wantsSafeAreaBackdrop() const { return step_ && step_->wantsSafeAreaBackdrop(); }
    QVariantList typeRows() const;
    QString redirectMessage() const;
    QString redirectHint() const;
    QString pairedCaption() const;
    // The names of the classic devices paired with this computer (plain text),
    // listed under the redirect steps' message; empty without the enrollment's list.
    QStringList pairedRows() const { return pairedRows_; }
    QVariantList removedRows() const { return removedRows_; }
    bool removedRowsEnabled() const { return removedRowsEnabled_; }
    QString restoreHint() const;
    bool shouldThrowConfetti() const { return shouldThrowConfetti_; }
    // The mobile device steps' rows, texts and badge.
    QObject* mobile() const { return mobile_; }
    // The Mac pairing step's view model while that step is current.
    QObject* macStepModel() const;

    // The chooser's row action for DeviceEnrollmentType::all()[index].
    Q_INVOKABLE void chooseType(int index);
    // The removed-devices row action for the device at index.
    Q_INVOKABLE void restoreDevice(int index);

signals:
    void stepChanged();
    void removedRowsChanged();
    void pairedRowsChanged();
    void shouldThrowConfettiChanged();
    void helperOverlayReasonChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow(const WexUI::OnboardingStepPtr& step);
    void refreshRemovedRows();
    // The paired classic devices, read again each time a redirect step shows.
    void followPairedDevices(const WexUI::OnboardingStepPtr& step);

    Options options_;
    WexFoundation::DiskLog logger_;
    bool shown_ = false;
    QString stepKind_;
    QString stepID_;
    bool accessoryShown_ = false;
    bool isHelperAppEnabled_ = true;
    bool hasHelperConnection_ = true;
    WexUI::OnboardingStepPtr step_;
    std::shared_ptr<DeviceEnrollmentIgnoredDevicesStep> removedStep_;
    std::unique_ptr<DeviceEnrollmentPairMacDeviceStepViewModel> macModel_;
    QVariantList removedRows_;
    QStringList pairedRows_;
    bool removedRowsEnabled_ = true;
    bool shouldThrowConfetti_ = false;
    DeviceEnrollmentMobileViewModel* mobile_ = nullptr;
    std::vector<WexBase::Cancellable> observations_;
    std::vector<WexBase::Cancellable> stepObservations_;
    // Where the paired devices are read (BlueZ answers over the bus).
    platform::dispatch::DispatchQueue pairedReads_{"Wexlo.Enrollment.pairedDevices"};
};

// Readies an engine for the enrollment views: the module
// "Wexlo.DeviceEnrollment", the device pictures and the onboarding views.
void addDeviceEnrollmentViews(QQmlEngine& engine);

} // namespace Wexlo
