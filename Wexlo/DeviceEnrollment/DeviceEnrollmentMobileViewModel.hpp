#pragma once

// What the enrollment screen shows for the two mobile device steps, on the
// Qt thread: the list's rows and the pairing view's texts and badge. It
// keeps the step views' state and tasks (DeviceEnrollmentPairMobileDeviceStepView,
// DeviceEnrollmentPairMobileDevicePairingView) for the step that is current
// and lets them go when another step comes: the list's controller is
// invalidated and the pairing's stream dropped.
//
// GUARANTEES
// - The step views are made, shown and dropped on the flow's main queue;
//   what they publish reaches the Qt thread queued. A row's action names
//   the device by its id, so a list that changed meanwhile never pairs
//   another device.
// - Device names, titles and messages are plain text.

#include "Wexlo/DeviceEnrollment/PairingMobileDeviceBadge.hpp"

#include "WexUI/Onboarding/OnboardingStep.hpp"

#include "WexBase/Cancellable.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <string>
#include <vector>

namespace Wexlo {

class DeviceEnrollmentPairMobileDeviceStepView;
class DeviceEnrollmentPairMobileDevicePairingView;

class DeviceEnrollmentMobileViewModel : public QObject {
    Q_OBJECT
    // {id, name, paired, stateText, iconKind} per device, in the controller's order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool hasState READ hasState NOTIFY pairingChanged)
    Q_PROPERTY(QString title READ title NOTIFY pairingChanged)
    Q_PROPERTY(QString message READ message NOTIFY pairingChanged)
    Q_PROPERTY(QVariantMap badge READ badge NOTIFY pairingChanged)
    Q_PROPERTY(int iconKind READ iconKind CONSTANT)
    Q_PROPERTY(QString lookingForDevices READ lookingForDevices CONSTANT)
    Q_PROPERTY(QString connectWithCable READ connectWithCable CONSTANT)

public:
    DeviceEnrollmentMobileViewModel(platform::dispatch::DispatchQueue mainQueue, LodoFoundation::SoftwareVersion platformLevel,
                                    QObject* parent = nullptr);
    ~DeviceEnrollmentMobileViewModel() override;

    // The screen's current step (Qt thread).
    void follow(const std::shared_ptr<WexUI::OnboardingStep>& step);

    QVariantList rows() const { return rows_; }
    bool hasState() const { return hasState_; }
    QString title() const { return title_; }
    QString message() const { return message_; }
    QVariantMap badge() const { return badge_; }
    int iconKind() const;
    QString lookingForDevices() const;
    QString connectWithCable() const;

    // A row's action.
    Q_INVOKABLE void pick(int index);

    // The badge as the QML icon view reads it.
    static QVariantMap badgeMap(const PairingMobileDeviceBadge& badge);

signals:
    void rowsChanged();
    void pairingChanged();

private:
    void leave();

    const platform::dispatch::DispatchQueue mainQueue_;
    const LodoFoundation::SoftwareVersion platformLevel_;
    std::shared_ptr<DeviceEnrollmentPairMobileDeviceStepView> list_;
    std::shared_ptr<DeviceEnrollmentPairMobileDevicePairingView> pairing_;
    WexBase::Cancellable observation_;
    std::vector<std::string> rowIDs_;
    QVariantList rows_;
    bool hasState_ = false;
    QString title_;
    QString message_;
    QVariantMap badge_;
};

} // namespace Wexlo
