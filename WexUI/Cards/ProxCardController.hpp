#pragma once

// When the proximity card (the status window) shows, for which device, and
// when it goes. Qt-free: it hands ProxCardContent to a ProxCardPresenter.
//
// TRIGGER (proxCardTrigger(), a pure rule)
// - A live device's record turns to a charging case with its lid open: the
//   current record's lid is open (its case's, else its smart case's) and the
//   previous record's was not (closed, no lid state, or no previous record).
//   Repeated advertisements of an open lid therefore show nothing more.
// - Only for this user's headsets (Options::isOwnDevice) seen by this
//   computer (not relayed by another host) and not reported far away.
// - A standalone charging case (Options::isStandaloneChargingCase) shows
//   only with isProxCardTriggerEnabledForStandaloneChargingCase.
// - A headset with exactly one bud in its case shows only with
//   allowSingleBudProxCardTrigger.
//
// GUARANTEES
// - Every public member may be called on any thread; the work runs on the
//   queue given to make(), which is also where the presenter is called.
// - A shown card hides after Options::hangTime on the queue's clock (each
//   new show starts the time again), on a click, on dismiss(), or when its
//   device goes (a change whose current record is none). While it shows,
//   changes of its device update what it shows (only real changes reach the
//   presenter); they do not restart the time.
// - showNearest() (the "ShowProxCard" action) shows the nearest live device
//   and answers false when there is none; showDevice(id) (the status window
//   of a device) answers why it cannot when no live device has that id.
// - The preferences are read at each show (the appearance) and each
//   trigger (the two switches), so changes apply without a restart.
//
//   auto card = ProxCardController::make(mainQueue(), presenter, {.liveDevice = ..., .nearestDevice = ...});
//   card->deviceChanged(previous, current);   // from the live devices
//   card->showNearest();                      // "ShowProxCard"

#include "WexUI/Cards/ProxCardPresenter.hpp"

#include "WexCore/Preferences/ProxCardAppearance.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexUI/Presentation/PresentationTimer.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace WexUI {

// The three preferences the card reads.
struct ProxCardPreferences {
    bool allowSingleBudTrigger = false;
    bool standaloneChargingCaseTrigger = true;
    std::optional<WexCore::ProxCardAppearance> appearance{};
};

// Whether the change from previous to current shows the card (see TRIGGER).
bool proxCardTrigger(const std::optional<WexFoundation::Device>& previous, const WexFoundation::Device& current,
                     const ProxCardPreferences& preferences, bool isOwnDevice, bool isStandaloneChargingCase);

class ProxCardController : public std::enable_shared_from_this<ProxCardController> {
public:
    using Device = WexFoundation::Device;

    struct Options {
        std::function<ProxCardPreferences()> preferences = [] { return ProxCardPreferences{}; };
        // This user's device: paired with this computer by default.
        std::function<bool(const Device&)> isOwnDevice = [](const Device& device) { return device.isPaired; };
        std::function<bool(const Device&)> isStandaloneChargingCase = [](const Device& device) {
            return device.hasStandaloneSmartChargingCaseShape();
        };
        // The name the card shows (plain text).
        std::function<std::string(const Device&)> displayName = [](const Device& device) {
            return device.defaultDisplayName();
        };
        // The live device with this identifier; the nearest live device.
        std::function<std::optional<Device>(const std::string&)> liveDevice = [](const std::string&) {
            return std::optional<Device>();
        };
        std::function<std::optional<Device>()> nearestDevice = [] { return std::optional<Device>(); };
        // The device's artwork picture (PNG bytes); none draws the built-in glyph.
        std::function<std::optional<WexBase::Data>(const Device&)> artworkImage = [](const Device&) {
            return std::optional<WexBase::Data>();
        };
        platform::dispatch::Clock::Duration hangTime = std::chrono::seconds(5);
    };

    static std::shared_ptr<ProxCardController> make(platform::dispatch::DispatchQueue queue,
                                                    std::shared_ptr<ProxCardPresenter> presenter, Options options);

    // One live device changed: previous is none when it was found, current
    // none when it went.
    void deviceChanged(std::optional<Device> previous, std::optional<Device> current);
    bool showNearest();
    // None when the card shows; else the reason.
    std::optional<std::string> showDevice(const std::string& identifier);
    void dismiss();

private:
    ProxCardController(platform::dispatch::DispatchQueue queue, std::shared_ptr<ProxCardPresenter> presenter, Options options);
    // On the queue.
    void present(const Device& device);
    void update(const Device& device);
    void hide();

    const platform::dispatch::DispatchQueue queue_;
    const std::shared_ptr<ProxCardPresenter> presenter_;
    const Options options_;
    // Confined to queue_.
    std::optional<ProxCardContent> shown_{};
    PresentationTimer hideTimer_;
};

} // namespace WexUI
