/*
 * Presents the mobile pairing steps to Qt as plain values. follow() looks at the class of the
 * step, builds the matching view object for the device list or the pairing progress, subscribes to
 * it and then lets it appear on the main queue. Each change is turned into Qt values in the sink
 * and posted to the model's own thread, where the members are replaced and a signal is emitted.
 * pick() goes the other way, from a row index to a device on the main queue, and leave() takes the
 * current view down.
 */
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentMobileViewModel.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairMobileDevicePairingView.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairMobileDeviceStepView.hpp"
#include "Wexlo/DeviceEnrollment/MobileDevicePairingEventTexts.hpp"
#include "Wexlo/Localization/WexloStrings.hpp"

#include <QMetaObject>
#include <QPointer>

#include <typeinfo>

namespace Wexlo {

namespace {

QString plain(const std::string& value) { return QString::fromStdString(value); }

// The value none and a value outside the enumeration both give "none", so the map holds a string
// in either case. tintName() falls back to "hierarchical" in the same way.
const char* kindName(PairingMobileDeviceBadge::Kind kind) {
    switch (kind) {
    case PairingMobileDeviceBadge::Kind::symbol: return "symbol";
    case PairingMobileDeviceBadge::Kind::progress: return "progress";
    case PairingMobileDeviceBadge::Kind::none: break;
    }
    return "none";
}

const char* tintName(PairingMobileDeviceBadge::Tint tint) {
    switch (tint) {
    case PairingMobileDeviceBadge::Tint::green: return "green";
    case PairingMobileDeviceBadge::Tint::red: return "red";
    case PairingMobileDeviceBadge::Tint::hierarchical: break;
    }
    return "hierarchical";
}

constexpr int kMobileKind = static_cast<int>(WexFoundation::DeviceKind::mobile);

// Runs `apply` on the model's Qt thread, if the model is still there.
template <class F>
void onModel(const QPointer<DeviceEnrollmentMobileViewModel>& model, F apply) {
    if (!model) return;
    // A queued call is posted to the event loop even if the caller is already on the model's
    // thread, so apply does not run inside the sink that asked for it. The pointer is tested again
    // on delivery because the model may be destroyed in between.
    QMetaObject::invokeMethod(
        model.data(), [model, apply = std::move(apply)]() mutable {
            if (model) apply(*model);
        },
        Qt::QueuedConnection);
}

} // namespace

// The badge starts as the one for no state, the same value follow() resets it to, so it can be
// read before any step is followed.
DeviceEnrollmentMobileViewModel::DeviceEnrollmentMobileViewModel(platform::dispatch::DispatchQueue mainQueue,
                                                                 LodoFoundation::SoftwareVersion platformLevel, QObject* parent)
    : QObject(parent), mainQueue_(std::move(mainQueue)), platformLevel_(platformLevel),
      badge_(badgeMap(PairingMobileDeviceBadge::forState(std::nullopt, platformLevel))) {}

// The queued work in leave() holds the views and not the model, so it can still run after the
// model is destroyed.
DeviceEnrollmentMobileViewModel::~DeviceEnrollmentMobileViewModel() { leave(); }

int DeviceEnrollmentMobileViewModel::iconKind() const { return kMobileKind; }

QString DeviceEnrollmentMobileViewModel::lookingForDevices() const {
    return plain(WexloStrings::loc_MobileDevicePairingLookingForDevices());
}

QString DeviceEnrollmentMobileViewModel::connectWithCable() const {
    return plain(WexloStrings::loc_MobileDevicePairingConnectWithCable());
}

QVariantMap DeviceEnrollmentMobileViewModel::badgeMap(const PairingMobileDeviceBadge& badge) {
    return {{"kind", kindName(badge.kind)},
            {"symbol", plain(badge.symbol)},
            {"shakes", badge.shakes},
            {"tint", tintName(badge.tint)},
            {"opacity", badge.opacity},
            {"hasDrawOnCheckmark", badge.hasDrawOnCheckmark},
            {"checkmarkDrawn", badge.checkmarkDrawn}};
}

// Exchanging the pointers for null hands the views to the queued work and makes a second call
// return early, as when the destructor runs after a step was already left.
void DeviceEnrollmentMobileViewModel::leave() {
    observation_ = {};
    if (!list_ && !pairing_) return;
    // Each view goes on the main queue, where it lives.
    mainQueue_.async([list = std::exchange(list_, nullptr), pairing = std::exchange(pairing_, nullptr)] {
        if (list) list->disappear();
        if (pairing) pairing->disappear();
    });
}

// The old view is left and the values are reset before the new step is examined. A null step, or
// one of a class not handled below, therefore leaves the model empty, with both signals emitted.
void DeviceEnrollmentMobileViewModel::follow(const std::shared_ptr<WexUI::OnboardingStep>& step) {
    leave();
    rowIDs_.clear();
    rows_.clear();
    hasState_ = false;
    title_.clear();
    message_.clear();
    badge_ = badgeMap(PairingMobileDeviceBadge::forState(std::nullopt, platformLevel_));
    emit rowsChanged();
    emit pairingChanged();
    if (!step) return;
    const auto& current = *step;
    if (typeid(current) == typeid(DeviceEnrollmentPairMobileDeviceStep)) {
        list_ = DeviceEnrollmentPairMobileDeviceStepView::make(std::static_pointer_cast<DeviceEnrollmentPairMobileDeviceStep>(step),
                                                               mainQueue_);
        // The sink holds the list weakly, so the subscription does not keep it alive. The devices
        // are read here and copied into ids and rows, and only those copies travel to the Qt
        // thread.
        observation_ = list_->changes().sink([model = QPointer(this), weak = std::weak_ptr(list_)](int) {
            const auto list = weak.lock();
            if (!list) return;
            std::vector<std::string> ids;
            QVariantList rows;
            for (const auto& device : list->devices()) {
                const bool paired = device.pairingState == WexIMDClient::MobileDevicePairingState::paired;
                // The id and the row of a device are added in the same pass, so index i means the
                // same device in both. pick() depends on this.
                ids.push_back(device.id);
                rows.push_back(QVariantMap{
                    {"id", plain(device.id)},
                    {"name", plain(device.name)},
                    {"paired", paired},
                    {"stateText", plain(paired ? WexloStrings::loc_MobileDevicePairingPaired()
                                               : WexloStrings::loc_MobileDevicePairingNotPaired())},
                    {"iconKind", kMobileKind}});
            }
            // Ids and rows are replaced in one call on the model's thread, so a click handled
            // there cannot see new rows with old ids.
            onModel(model, [ids = std::move(ids), rows = std::move(rows)](DeviceEnrollmentMobileViewModel& model) mutable {
                model.rowIDs_ = std::move(ids);
                model.rows_ = std::move(rows);
                emit model.rowsChanged();
            });
        });
        // Queued after the subscription is in place, so changes announced while the view appears
        // reach the sink.
        mainQueue_.async([list = list_] { list->appear(); });
    } else if (typeid(current) == typeid(MobileDevicePairingStep)) {
        pairing_ = DeviceEnrollmentPairMobileDevicePairingView::make(std::static_pointer_cast<MobileDevicePairingStep>(step),
                                                                     mainQueue_);
        observation_ = pairing_->changes().sink([model = QPointer(this), level = platformLevel_, weak = std::weak_ptr(pairing_)](int) {
            const auto pairing = weak.lock();
            // A change without a state is ignored, so hasState_ stays false and the texts stay
            // empty until a first state arrives.
            if (!pairing || !pairing->state()) return;
            const auto& state = *pairing->state();
            // Texts and badge are computed before the hop, using a copy of the platform level
            // taken when subscribing, so the sink does not read the model's members from outside
            // its thread.
            onModel(model, [title = plain(Wexlo::title(state)), message = plain(Wexlo::message(state)),
                           badge = badgeMap(PairingMobileDeviceBadge::forState(state, level))](
                              DeviceEnrollmentMobileViewModel& model) {
                model.hasState_ = true;
                model.title_ = title;
                model.message_ = message;
                model.badge_ = badge;
                emit model.pairingChanged();
            });
        });
        mainQueue_.async([pairing = pairing_] { pairing->appear(); });
    }
}

void DeviceEnrollmentMobileViewModel::pick(int index) {
    // With three rows, index 2 is accepted and 3 is ignored. While a pairing step is followed
    // there is no list, and the call does nothing.
    if (!list_ || index < 0 || static_cast<std::size_t>(index) >= rowIDs_.size()) return;
    // The id is sent instead of the index because the list may change before the work runs. With
    // rows A, B and C, a click on index 1 sends B's id: if A has gone by then, B is still picked,
    // not C, and if B has gone, nothing is.
    mainQueue_.async([list = list_, id = rowIDs_[static_cast<std::size_t>(index)]] {
        for (const auto& device : list->devices()) {
            // Returning straight from the pick ends the loop, so the devices are not iterated
            // further if picking changes them.
            if (device.id == id) return list->pick(device);
        }
    });
}

} // namespace Wexlo
