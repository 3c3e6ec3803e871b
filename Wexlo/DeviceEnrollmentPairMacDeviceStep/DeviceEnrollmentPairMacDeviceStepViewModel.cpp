/*
 * Mirrors a pairing controller's state into strings for a QML view and asks the user about
 * incoming requests. A controller change queues a refresh(), which recomputes the stored texts,
 * emits one signal for them all and then checks for a new request. Alerts wait until appear() has
 * set shown_, and the user's answer goes straight back to the controller's respond().
 */
#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/DeviceEnrollmentPairMacDeviceStepViewModel.hpp"

#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/MacPairingPhaseStatus.hpp"
#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/MacPictureItem.hpp"
#include "Wexlo/Localization/WexloStrings.hpp"

#include "WexFoundation/Localization/FormatString.hpp"
#include "platform/ui/Image.hpp"
#include "platform/ui/QmlModule.hpp"

#include <QBuffer>
#include <QPointer>
#include <QQmlEngine>

// Outside the namespace, as Q_INIT_RESOURCE needs.
static void initMacEnrollmentViewResources() { Q_INIT_RESOURCE(mac_enrollment_views); }

namespace Wexlo {

namespace {

QString macText(const std::string& value) { return QString::fromStdString(value); }

// Encodes the picture as PNG in memory. A null picture or a failed save gives an empty vector, so
// the alert then carries no icon data.
std::vector<std::uint8_t> macPictureBytes(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (picture.isNull() || !picture.save(&buffer, "PNG")) return {};
    return {bytes.begin(), bytes.end()};
}

} // namespace

// The function lives in one static that callers get by reference, so assigning to it changes later
// host pictures and alert icons alike. hostPicture is a CONSTANT property, so QML is not told of
// such a change.
DeviceEnrollmentPairMacDeviceStepViewModel::Picture& DeviceEnrollmentPairMacDeviceStepViewModel::picture() {
    static Picture picture = [](const std::string& model, const std::optional<std::string>& colorCode) {
        return platform::ui::Image::coreTypeDevice(model, colorCode, QSizeF(1024, 1024))->bitmap();
    };
    return picture;
}

DeviceEnrollmentPairMacDeviceStepViewModel::DeviceEnrollmentPairMacDeviceStepViewModel(
    std::shared_ptr<DeviceEnrollmentPairMacDeviceStep> step, std::shared_ptr<platform::ui::AlertPresenter> alerts, QObject* parent)
    : QObject(parent), step_(std::move(step)), alerts_(std::move(alerts)) {
    // The pointer turns null once this object is destroyed, which a queued refresh may outlast.
    QPointer<DeviceEnrollmentPairMacDeviceStepViewModel> guard(this);
    // Announced on the main queue, which is the Qt thread: queued so that a
    // change never re-enters the view in the middle of a controller handler.
    observation_ = step_->pairingController()->changes().sink([guard](const MacDevicePairingController::Property&) {
        QMetaObject::invokeMethod(
            guard.data(),
            [guard] {
                if (guard) guard->refresh();
            },
            Qt::QueuedConnection);
    });
    // Fills the texts before the view first reads them. shown_ is still false, so no alert can
    // come from here.
    refresh();
}

DeviceEnrollmentPairMacDeviceStepViewModel::~DeviceEnrollmentPairMacDeviceStepViewModel() { observation_.cancel(); }

// Just the model of the peer is used, so both text arguments stay empty.
QImage DeviceEnrollmentPairMacDeviceStepViewModel::hostPicture() const {
    // The host peer's model; Linux reports no enclosure colour.
    return picture()(WexCore::HostSwapPairingPeer::currentHostPeer("", "").model, std::nullopt);
}

// A request that was already waiting may cause no further change, so it is looked for here
// directly instead of waiting for a refresh.
void DeviceEnrollmentPairMacDeviceStepViewModel::appear() {
    shown_ = true;
    step_->pairingController()->activate();
    presentRequestIfNew();
}

// lastRequestID_ is kept, so a request that is still the current one when the view appears again
// is not presented twice.
void DeviceEnrollmentPairMacDeviceStepViewModel::disappear() {
    shown_ = false;
    step_->pairingController()->invalidate();
}

void DeviceEnrollmentPairMacDeviceStepViewModel::refresh() {
    const auto& controller = *step_->pairingController();
    const auto status = MacPairingPhaseStatus::make(controller.phase(), controller.pairingPeer());
    static const char* marks[] = {"progress", "empty", "xmark"};
    static const char* tones[] = {"secondary", "green", "red"};
    // The enum value is the index into the array, so the order of marks, and of tones below, must
    // follow the enums in MacPairingPhaseStatus.
    mark_ = QString::fromLatin1(marks[static_cast<int>(status.mark)]);
    title_ = macText(status.title);
    message_ = macText(status.message);
    tone_ = QString::fromLatin1(tones[static_cast<int>(status.tone)]);
    codeLine_ = macText(MacPairingPhaseStatus::codeLine(controller.verificationCode()).value_or(""));
    stateHash_ = macText(controller.stateHash().value_or(""));
    success_ = controller.phase().is<MacDevicePairingController::Phase::Paired>();
    emit changed();
    presentRequestIfNew();
}

void DeviceEnrollmentPairMacDeviceStepViewModel::presentRequestIfNew() {
    if (!shown_) return;
    const auto controller = step_->pairingController();
    const auto& request = controller->incomingPairingRequest();
    const auto id = request ? std::optional(request->id) : std::nullopt;
    // A cleared request counts as a change too. With ids A, A, none, B the alert shows for the
    // first A, the second A returns here, none resets the memory, and B shows.
    if (id == lastRequestID_) return;
    // Stored before the alert goes up, so a refresh that runs meanwhile does not present the same
    // request again.
    lastRequestID_ = id;
    if (!request || !alerts_) return;

    const auto& peer = request->peer;
    std::string informative =
        WexFoundation::FormatString::format(WexloStrings::loc_DeviceEnrollmentMacPairingRequestMessageFormat(), peer.name);
    // The code is added if it is known by now; one that comes later does not change the open
    // alert.
    if (const auto line = MacPairingPhaseStatus::codeLine(controller->verificationCode())) informative += "\n\n" + *line;
    platform::ui::Alert alert{.messageText = WexloStrings::loc_DeviceEnrollmentMacPairingRequestTitle(),
                              .informativeText = informative,
                              .buttons = {WexloStrings::loc_ButtonTitleAccept(), WexloStrings::loc_ButtonTitleDeny()},
                              .style = platform::ui::Alert::Style::informational,
                              .escapeButton = 1,
                              .iconData = macPictureBytes(picture()(peer.model, peer.colorCode))};
    // Answered with the request as it was when shown, even if another came since.
    alerts_->present(std::move(alert), [controller, shown = *request](int response) {
        using Response = WexUI::HostSwapPairingLocalResponse;
        // The responses follow the order of the buttons above: the first is Accept, the next Deny.
        // Reordering the buttons without this mapping would swap the answers.
        const Response answer = response == platform::ui::firstButtonResponse       ? Response::accept
                                : response == platform::ui::firstButtonResponse + 1 ? Response::reject
                                                                                     : Response::dismiss;
        // The captured shared pointer keeps the controller alive until the alert lets go of this
        // handler. respond() drops the answer if the exchange no longer takes it.
        controller->respond(shown, answer);
    });
}

// Call it before the engine loads the view, whose imports need the resources, the UI module and
// the picture type. The type registration holds for the whole process, not just this engine.
void addMacEnrollmentViews(QQmlEngine& engine) {
    initMacEnrollmentViewResources();
    platform::ui::addUiModule(engine);
    qmlRegisterType<MacPictureItem>("Wexlo.MacEnrollment.Picture", 1, 0, "MacPictureItem");
}

} // namespace Wexlo
