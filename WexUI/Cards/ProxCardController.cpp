/*
 * Decides when a device change puts up the card, and keeps what is shown in step with its device.
 * Changes, requests and clicks are queued as jobs that end in present(), update() or hide(), so
 * shown_ is touched on the queue alone. present() is update() plus a fresh hide time. The jobs
 * hold the controller weakly and do nothing once it is gone.
 */
#include "WexUI/Cards/ProxCardController.hpp"

#include <stdexcept>

namespace WexUI {

using WexFoundation::Device;

namespace {

// Open, closed, or none when the record carries no lid state: its case's
// lid first, else its smart case's.
std::optional<bool> lidOpen(const Device& device) {
    // A charging case decides alone: when it is present, an open lid of the smart case is not
    // looked at.
    if (device.chargingCase) return !device.chargingCase->lidClosed;
    if (device.smartChargingCase) return !device.smartChargingCase->lidClosed;
    return std::nullopt;
}

// The lid of current is open and that of previous was not.
bool lidTurnedOpen(const std::optional<Device>& previous, const Device& current) {
    // An unknown lid compares unequal to true, so it counts as not open: unknown to open triggers,
    // and so does open, unknown, open a second time.
    return lidOpen(current) == true && !(previous && lidOpen(*previous) == true);
}

} // namespace

bool proxCardTrigger(const std::optional<Device>& previous, const Device& current, const ProxCardPreferences& preferences,
                     bool isOwnDevice, bool isStandaloneChargingCase) {
    if (!lidTurnedOpen(previous, current)) return false;
    if (current.kind != WexFoundation::DeviceKind::headset || !isOwnDevice || current.isFromMultiHostService()) return false;
    if (current.distance == WexFoundation::Distance::far) return false;
    // For a standalone case this preference is the last word; the single-bud rule below is not
    // reached.
    if (isStandaloneChargingCase) return preferences.standaloneChargingCaseTrigger;
    // Without an in-case state, or with a size of 0 or 2, the preference is not needed.
    const bool singleBud = current._inCaseState && current._inCaseState->size() == 1;
    return !singleBud || preferences.allowSingleBudTrigger;
}

std::shared_ptr<ProxCardController> ProxCardController::make(platform::dispatch::DispatchQueue queue,
                                                             std::shared_ptr<ProxCardPresenter> presenter, Options options) {
    if (!presenter) throw std::invalid_argument("ProxCardController needs a presenter");
    // The constructor is private, so make_shared cannot reach it; shared ownership is required
    // because the jobs use weak_from_this().
    return std::shared_ptr<ProxCardController>(new ProxCardController(std::move(queue), std::move(presenter), std::move(options)));
}

ProxCardController::ProxCardController(platform::dispatch::DispatchQueue queue, std::shared_ptr<ProxCardPresenter> presenter,
                                       Options options)
    : queue_(std::move(queue)), presenter_(std::move(presenter)), options_(std::move(options)) {}

void ProxCardController::deviceChanged(std::optional<Device> previous, std::optional<Device> current) {
    queue_.async([weak = weak_from_this(), previous = std::move(previous), current = std::move(current)] {
        const auto self = weak.lock();
        if (!self) return;
        // None while no card shows, and no device id equals none, so neither comparison below can
        // match then.
        const auto& shownID = self->shown_ ? std::optional(self->shown_->deviceID) : std::nullopt;
        if (!current) {
            if (previous && previous->id == shownID) self->hide();
            return;
        }
        const auto& options = self->options_;
        // The lid first: most changes are of other things, and the look-ups cost more.
        if (lidTurnedOpen(previous, *current) &&
            proxCardTrigger(previous, *current, options.preferences(), options.isOwnDevice(*current),
                            options.isStandaloneChargingCase(*current))) {
            return self->present(*current);
        }
        if (current->id == shownID) self->update(*current);
    });
}

bool ProxCardController::showNearest() {
    // Asked on the caller's thread so that the answer can be returned at once; the card itself
    // follows later on the queue, from a copy of the device.
    const auto device = options_.nearestDevice();
    if (!device) return false;
    queue_.async([weak = weak_from_this(), device = *device] {
        if (const auto self = weak.lock()) self->present(device);
    });
    return true;
}

std::optional<std::string> ProxCardController::showDevice(const std::string& identifier) {
    const auto device = options_.liveDevice(identifier);
    if (!device) return "No live device has the id " + identifier;
    queue_.async([weak = weak_from_this(), device = *device] {
        if (const auto self = weak.lock()) self->present(device);
    });
    return std::nullopt;
}

void ProxCardController::dismiss() {
    queue_.async([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->hide();
    });
}

void ProxCardController::present(const Device& device) {
    WEX_ASSERT_ON_QUEUE(queue_);
    update(device);
    // Restarted even when update() found nothing new: with the default 5 seconds, shows at 0 and 3
    // seconds hide the card at 8.
    hideTimer_.restart(queue_, options_.hangTime, weak_from_this(), &ProxCardController::hide);
}

void ProxCardController::update(const Device& device) {
    WEX_ASSERT_ON_QUEUE(queue_);
    auto content = ProxCardContent::make(device, options_.displayName(device), options_.preferences().appearance);
    content.artworkImage = options_.artworkImage(device);
    // The picture is set before this comparison, so artwork that arrives later counts as a change.
    // With nothing shown the two are unequal, and the first show passes.
    if (content == shown_) return;
    shown_ = std::move(content);
    // The click may come on another thread, so it goes through dismiss(), which queues the hide. A
    // strong capture could form a cycle, as the controller owns the presenter.
    presenter_->show(*shown_, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->dismiss();
    });
}

void ProxCardController::hide() {
    WEX_ASSERT_ON_QUEUE(queue_);
    hideTimer_.cancel();
    if (!shown_) return;
    // Must be cleared, or update() would find the same content equal next time and not show it.
    shown_.reset();
    presenter_->hide();
}

} // namespace WexUI
