/*
 * Picks the event a device change stands for and runs the HUD's show and hide cycle on one queue.
 * show(), deviceChanged() and connectionChanged() post work that ends in present(), which hands
 * new content to the presenter and restarts the hide timer; that timer and dismiss() both lead to
 * hide(). shown_ mirrors what the presenter was last given and is touched only on the queue.
 * Posted blocks hold a weak pointer, so work still waiting when the controller is destroyed does
 * nothing.
 */
#include "WexUI/HUD/ActionHUDController.hpp"

#include <stdexcept>

namespace WexUI {

using WexCore::ActionHUDTriggerEvent;
using WexFoundation::Device;

namespace {

// Open, closed, or none when the record carries no lid state.
std::optional<bool> lidOpen(const Device& device) {
    // When a record carries both kinds of case, chargingCase decides.
    if (device.chargingCase) return !device.chargingCase->lidClosed;
    if (device.smartChargingCase) return !device.smartChargingCase->lidClosed;
    return std::nullopt;
}

// An unknown earlier lid state counts as not open, so a lid first reported as open qualifies,
// while open to open does not.
bool lidTurnedOpen(const Device& previous, const Device& current) {
    return lidOpen(current) == true && lidOpen(previous) != true;
}

} // namespace

// The first matching rule wins: a change that connects a headset and also opens its lid reports
// only the connection.
std::optional<ActionHUDTriggerEvent> actionHUDEvent(const std::optional<Device>& previous,
                                                    const std::optional<Device>& current, bool isOwnDevice) {
    if (!previous || !current) return std::nullopt;
    // Headsets and accessories connect over Bluetooth; a phone's connection is its cable or network.
    const bool bluetooth =
        current->kind == WexFoundation::DeviceKind::headset || current->kind == WexFoundation::DeviceKind::accessory;
    if (bluetooth && !previous->isConnectedToHost && current->isConnectedToHost) {
        return ActionHUDTriggerEvent::bluetoothConnected;
    }
    if (bluetooth && previous->isConnectedToHost && !current->isConnectedToHost) {
        return ActionHUDTriggerEvent::bluetoothDisconnected;
    }
    if (current->kind == WexFoundation::DeviceKind::headset && isOwnDevice && lidTurnedOpen(*previous, *current)) {
        return ActionHUDTriggerEvent::headsetCaseOpened;
    }
    // A mode changed on the headset itself (or by this computer: the same
    // content as the toggle's own, shown once) while it stays connected; a
    // mode learnt for the first time is no change.
    if (current->kind == WexFoundation::DeviceKind::headset && previous->isConnectedToHost && current->isConnectedToHost &&
        previous->currentListeningMode && current->currentListeningMode &&
        previous->currentListeningMode != current->currentListeningMode) {
        return ActionHUDTriggerEvent::listeningMode;
    }
    return std::nullopt;
}

std::shared_ptr<ActionHUDController> ActionHUDController::make(platform::dispatch::DispatchQueue queue,
                                                               std::shared_ptr<ActionHUDPresenter> presenter, Options options) {
    if (!presenter) throw std::invalid_argument("ActionHUDController needs a presenter");
    // The constructor is private, out of reach of std::make_shared. The controller must be owned
    // by a shared_ptr, because the posted blocks depend on weak_from_this().
    return std::shared_ptr<ActionHUDController>(new ActionHUDController(std::move(queue), std::move(presenter), std::move(options)));
}

ActionHUDController::ActionHUDController(platform::dispatch::DispatchQueue queue, std::shared_ptr<ActionHUDPresenter> presenter,
                                         Options options)
    : queue_(std::move(queue)), presenter_(std::move(presenter)), options_(std::move(options)) {}

bool ActionHUDController::show(Event event, ActionHUDValue value) {
    // Unlike in the two device methods, isEnabled runs here on the caller's thread, so it must
    // tolerate being called from there and from the queue. The true returned below means the
    // content was queued, not that it is already drawn.
    if (!options_.isEnabled(event)) return false;
    queue_.async([weak = weak_from_this(), content = ActionHUDContent::make(event, value)]() mutable {
        if (const auto self = weak.lock()) self->present(std::move(content));
    });
    return true;
}

void ActionHUDController::deviceChanged(std::optional<Device> previous, std::optional<Device> current) {
    queue_.async([weak = weak_from_this(), previous = std::move(previous), current = std::move(current)] {
        const auto self = weak.lock();
        if (!self || !current) return;
        const auto& options = self->options_;
        // The connection first, then the lid: most changes are of other
        // things, and whose device it is costs a look-up.
        auto event = actionHUDEvent(previous, current, false);
        // The first pass, with false for ownership, cannot yield headsetCaseOpened, so ownership
        // is looked up only when the lid opened and no other event was found. A listening mode
        // change in the same update therefore wins over the lid here.
        if (!event && previous && lidTurnedOpen(*previous, *current)) {
            event = actionHUDEvent(previous, current, options.isOwnDevice(*current));
        }
        // A listeningMode event implies that current holds a mode, since actionHUDEvent() requires
        // one in both records; the dereference below depends on that.
        if (!event || !options.isEnabled(*event)) return;
        // A listening mode shows as the toggle's does: the mode's title.
        self->present(ActionHUDContent::make(
            *event, {.text = *event == Event::listeningMode ? listeningModeTitle(*current->currentListeningMode)
                                                            : options.displayName(*current)}));
    });
}

void ActionHUDController::connectionChanged(Device device, bool connected) {
    if (device.kind != WexFoundation::DeviceKind::headset && device.kind != WexFoundation::DeviceKind::accessory) return;
    queue_.async([weak = weak_from_this(), device = std::move(device), connected] {
        const auto self = weak.lock();
        if (!self) return;
        // Makes the same content as deviceChanged() does for the same event and display name, so
        // if both report one connection while it shows, present() passes it on once.
        const auto event = connected ? Event::bluetoothConnected : Event::bluetoothDisconnected;
        if (!self->options_.isEnabled(event)) return;
        self->present(ActionHUDContent::make(event, {.text = self->options_.displayName(device)}));
    });
}

void ActionHUDController::dismiss() {
    queue_.async([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->hide();
    });
}

void ActionHUDController::present(ActionHUDContent content) {
    WEX_ASSERT_ON_QUEUE(queue_);
    // Equal content skips the presenter but still restarts the timer: with a hang time of 2 s, a
    // repeat after 1.5 s keeps the HUD up until 3.5 s.
    if (content != shown_) {
        shown_ = std::move(content);
        presenter_->show(*shown_);
    }
    hideTimer_.restart(queue_, options_.hangTime, weak_from_this(), &ActionHUDController::hide);
}

void ActionHUDController::hide() {
    WEX_ASSERT_ON_QUEUE(queue_);
    // Drops the pending timer when dismiss() gets here first.
    hideTimer_.cancel();
    if (!shown_) return;
    // Cleared so that the same content, raised again later, differs from shown_ and reaches the
    // presenter.
    shown_.reset();
    presenter_->hide();
}

} // namespace WexUI
