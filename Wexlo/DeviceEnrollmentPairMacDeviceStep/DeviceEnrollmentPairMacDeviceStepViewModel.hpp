#pragma once

// What DeviceEnrollmentPairMacDeviceStepView.qml shows of a Mac pairing
// step, and the request alert it puts up for each incoming request.
//
// GUARANTEES
// - Lives on the Qt thread, which drives the application's main queue (the
//   controller's); follows the controller's changes there.
// - appear() activates the controller and, from then on, presents one alert
//   per distinct request id (also for a request already waiting);
//   disappear() invalidates the controller. An open alert stays open; its
//   answer reaches respond() with the request as it was when shown: Accept
//   (Return) accept, Deny (Escape) reject, anything else dismiss.
// - Every text is plain text: peer names and failure texts come from outside.
//
//   auto model = new DeviceEnrollmentPairMacDeviceStepViewModel(step, alerts);
//   addMacEnrollmentViews(engine);   // the QML module and the host picture

#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/DeviceEnrollmentPairMacDeviceStep.hpp"

#include "platform/ui/AlertPresenter.hpp"

#include "WexBase/Cancellable.hpp"

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QQmlEngine;

namespace Wexlo {

class DeviceEnrollmentPairMacDeviceStepViewModel : public QObject {
    Q_OBJECT
    // "progress", "empty" or "xmark".
    Q_PROPERTY(QString mark READ mark NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // "secondary", "green" or "red".
    Q_PROPERTY(QString tone READ tone NOTIFY changed)
    // Empty while no pairing code is known.
    Q_PROPERTY(QString codeLine READ codeLine NOTIFY changed)
    Q_PROPERTY(QString stateHash READ stateHash NOTIFY changed)
    Q_PROPERTY(bool success READ success NOTIFY changed)
    Q_PROPERTY(QImage hostPicture READ hostPicture CONSTANT)

public:
    // The picture of a computer by its model and enclosure colour.
    using Picture = std::function<QImage(const std::string& model, const std::optional<std::string>& colorCode)>;

    DeviceEnrollmentPairMacDeviceStepViewModel(std::shared_ptr<DeviceEnrollmentPairMacDeviceStep> step,
                                               std::shared_ptr<platform::ui::AlertPresenter> alerts, QObject* parent = nullptr);
    ~DeviceEnrollmentPairMacDeviceStepViewModel() override;

    QString mark() const { return mark_; }
    QString title() const { return title_; }
    QString message() const { return message_; }
    QString tone() const { return tone_; }
    QString codeLine() const { return codeLine_; }
    QString stateHash() const { return stateHash_; }
    bool success() const { return success_; }
    // This computer's picture, by its model.
    QImage hostPicture() const;

    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();

    // The picture of computers (default: platform::ui::Image::coreTypeDevice).
    static Picture& picture();

signals:
    void changed();

private:
    void refresh();
    void presentRequestIfNew();

    const std::shared_ptr<DeviceEnrollmentPairMacDeviceStep> step_;
    const std::shared_ptr<platform::ui::AlertPresenter> alerts_;
    WexBase::Cancellable observation_;
    bool shown_ = false;
    std::optional<std::string> lastRequestID_;
    QString mark_, title_, message_, tone_, codeLine_, stateHash_;
    bool success_ = false;
};

// Makes the QML module Wexlo.MacEnrollment (with MacPictureItem) importable.
void addMacEnrollmentViews(QQmlEngine& engine);

} // namespace Wexlo
