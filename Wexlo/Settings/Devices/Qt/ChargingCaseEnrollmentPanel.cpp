/*
 * Offers a button per suitable headset and runs one identification session at a time, showing its
 * progress in a label. A click stops the running session, creates a new one, subscribes to its
 * phases and only then queues its activation on the main queue. Phases travel back to the GUI
 * thread, where a finished one links the case in the registry before the text changes. Changes of
 * the device list rebuild the buttons but leave a running session alone.
 */
#include "Wexlo/Settings/Devices/Qt/ChargingCaseEnrollmentPanel.hpp"

#include "WexCore/Feeds/ChargingCaseEnrollmentSession.hpp"

#include "WexUI/DeviceSettings/DeviceDescriptionsUIController.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>
#include <utility>

namespace Wexlo {

namespace {

using Phase = WexCore::ChargingCaseEnrollmentPhase;

// The product's properties when it has a smart charging case.
std::optional<WexFoundation::HeadsetProperties> smartCaseProperties(const WexFoundation::DeviceDescription& device,
                                                                   WexFoundation::DeviceKnowledgeManager& knowledge) {
    if (device.kind != WexFoundation::DeviceKind::headset) return std::nullopt;
    // The product ID is tried first; the model name is the fallback when the ID is missing or
    // unknown to the knowledge base.
    auto properties = device.pid ? knowledge.headsetProperties(*device.pid) : std::nullopt;
    if (!properties && !device.model.empty()) properties = knowledge.headsetProperties(device.model);
    if (!properties || !properties->hasSmartCase) return std::nullopt;
    return properties;
}

QString instruction(const Phase& phase) {
    if (phase.is<Phase::Starting>()) return QStringLiteral("Waiting for Bluetooth…");
    if (phase.is<Phase::OpenCase>()) return QStringLiteral("Open the charging case.");
    if (phase.is<Phase::PlaceBudsInCase>()) return QStringLiteral("Place both earbuds in the charging case.");
    if (phase.is<Phase::CloseCase>()) return QStringLiteral("Close the charging case.");
    if (phase.is<Phase::Finished>()) return QStringLiteral("Charging case identified.");
    if (const auto* failed = std::get_if<Phase::Failed>(&phase.value)) return QString::fromStdString(failed->message);
    // A phase without a text of its own gives an empty string, which hides the status line.
    return {};
}

} // namespace

ChargingCaseEnrollmentPanel::ChargingCaseEnrollmentPanel(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), buttons_(new QVBoxLayout), status_(new QLabel(this)) {
    setObjectName(QStringLiteral("chargingCaseEnrollment"));
    status_->setObjectName(QStringLiteral("chargingCaseEnrollmentStatus"));
    // Failure messages come from the session: never read as markup.
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(buttons_);
    layout->addWidget(status_);
    listToken_ = services_.list->observe([this] { rebuildButtons(); });
    // Builds the buttons for the devices already in the list, without waiting for a first change.
    rebuildButtons();
}

ChargingCaseEnrollmentPanel::~ChargingCaseEnrollmentPanel() { stopSession(); }

void ChargingCaseEnrollmentPanel::rebuildButtons() {
    // takeAt() only detaches the item from the layout, so the button and its layout item are both
    // deleted here. It returns null once the layout is empty, which ends the loop.
    while (auto* item = buttons_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!services_.knowledge) return updateVisibility();
    for (const auto& model : services_.list->devices()) {
        const auto& device = model.description();
        if (!smartCaseProperties(device, *services_.knowledge)) continue;
        auto* button = new QPushButton(QStringLiteral("Identify Charging Case of %1").arg(QString::fromStdString(model.name())), this);
        button->setObjectName(QStringLiteral("identifyChargingCaseButton.") + QString::fromStdString(device.id));
        // The description is captured by value, because the reference into the list's models may
        // not outlive this loop, while the click comes later.
        connect(button, &QPushButton::clicked, this, [this, device] { identify(device); });
        buttons_->addWidget(button);
    }
    updateVisibility();
}

// Without a headset to offer and nothing to say the panel takes no room.
void ChargingCaseEnrollmentPanel::updateVisibility() {
    status_->setVisible(!status_->text().isEmpty());
    setVisible(buttons_->count() > 0 || status_->isVisible());
}

void ChargingCaseEnrollmentPanel::identify(const WexFoundation::DeviceDescription& headset) {
    stopSession();
    // Looked up again at the click, since the button carries only the description and the session
    // needs the product's properties.
    const auto properties = smartCaseProperties(headset, *services_.knowledge);
    // The case is linked to the headset's identifier: a record without one cannot take it.
    const auto headsetID = WexBase::UUID::fromString(headset.id);
    if (!properties || !headsetID) {
        return showStatus(QString::fromStdString(WexCore::ChargingCaseEnrollmentSession::failureMessage));
    }
    session_ = WexCore::ChargingCaseEnrollmentSession::make(headset, *properties, services_.registry, services_.knowledge,
                                                            {.makeCentral = services_.makeCentral});
    // Phases are assigned on the main queue; the label follows on the GUI thread.
    phaseToken_ = session_->phasePublisher().sink([self = QPointer(this), headsetID = *headsetID](const Phase& phase) {
        QMetaObject::invokeMethod(self, [self, headsetID, phase] {
            if (!self) return;
            if (const auto* finished = std::get_if<Phase::Finished>(&phase.value)) {
                self->services_.registry->registerChargingCase(finished->chargingCase.id, headsetID);
            }
            self->showStatus(instruction(phase));
        });
    });
    // Queued after the subscription is in place, so phases published during activation reach the
    // label. The closure holds its own reference, which keeps the session alive until it has run,
    // even if the panel lets go first.
    platform::dispatch::mainQueue().async([session = session_] { session->activate(); });
}

void ChargingCaseEnrollmentPanel::showStatus(const QString& text) {
    status_->setText(text);
    updateVisibility();
}

void ChargingCaseEnrollmentPanel::stopSession() {
    // The subscription ends before the invalidation is queued, so phases published by the
    // invalidation are not forwarded to the label.
    phaseToken_ = {};
    // The session lives on the main queue: it is invalidated and let go there.
    if (auto session = std::exchange(session_, nullptr)) {
        platform::dispatch::mainQueue().async([session] { session->invalidate(); });
    }
}

} // namespace Wexlo
