#include "WexCore/Display/BacklightController.hpp"

#include "WexCore/Display/WCCoreBrightnessClient.hpp"
#include "WexCore/Display/detail/MainQueueBindings.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Logger.hpp"
#include "platform/display/ScreenInfo.hpp"

#include <fmt/format.h>

namespace WexCore {

namespace {

using platform::dispatch::mainQueue;
using WexFoundation::Publisher;
using detail::changedValues;
using detail::sinkOnMain;

} // namespace

std::shared_ptr<BacklightController> BacklightController::make(std::shared_ptr<WCCoreBrightnessClient> client) {
    return std::shared_ptr<BacklightController>(new BacklightController(std::move(client)));
}

BacklightController::BacklightController(std::shared_ptr<WCCoreBrightnessClient> client)
    : client_(std::move(client)),
      logger_(std::make_unique<platform::log::Logger>(WexBase::BuildIdentity::identifier("WexCore"), "BacklightController")) {}

BacklightController::~BacklightController() = default;

WCCoreBrightnessClient& BacklightController::client() const {
    return *client_;
}

bool BacklightController::activate(std::optional<std::int64_t> displayID) {
    auto& client = this->client();
    client.activate();
    const std::int64_t requested = displayID.value_or(-1);
    std::shared_ptr<WCCoreBrightnessDisplay> record;
    if (requested >= 0) {
        const auto displays = client.displaysByID();
        const auto found = displays.find(static_cast<std::uint64_t>(requested));
        if (found != displays.end() && found->second->displayID() == static_cast<std::uint64_t>(requested))
            record = found->second;
    }
    if (!record) {
        // The display bound before stays bound, and so does its ID: writes
        // must not go to a display nobody follows.
        logger_->error(fmt::format("Couldn't find display with ID {}", requested));
        return false;
    }
    targetDisplayID_ = requested;
    invalidate();

    const std::weak_ptr<BacklightController> weak = weak_from_this();
    if (flagBindings_.empty()) {
        // Bound once: they compute from the published values alone.
        sinkOnMain(Publisher<std::pair<bool, Backlight>>(
                       WexFoundation::combineLatest<bool, Backlight>(isDisplayBacklightAvailable_, displayBacklight_)),
                   [weak](const std::pair<bool, Backlight>& pair) {
                       if (auto self = weak.lock()) self->shouldDisableDisplayControls_.set(!(pair.first && pair.second.isEditable));
                   })
            .store(flagBindings_);
        sinkOnMain(Publisher<std::shared_ptr<WCCoreBrightnessDisplay>>(displayObject_),
                   [weak](const std::shared_ptr<WCCoreBrightnessDisplay>& display) {
                       if (auto self = weak.lock()) self->isDisplayBacklightAvailable_.set(display != nullptr);
                   })
            .store(flagBindings_);
    }

    installDisplayBindings(record);

    displayBacklightInternal_
        .sink([weak](const Backlight& backlight) {
            if (auto self = weak.lock()) self->setFromSystem(backlight);
        })
        .store(cancellables_);
    sinkOnMain(changedValues(Publisher<Backlight>(displayBacklight_), [](const Backlight& value) { return value.brightness; }),
               [weak](const float& level) {
        auto self = weak.lock();
        if (!self || self->isUpdatingDisplayBacklight_ > 0) return;
        self->client().updateDisplayBrightnessForDisplay(static_cast<std::uint64_t>(self->targetDisplayID_), level);
    }).store(cancellables_);
    return true;
}

bool BacklightController::activate(const platform::display::ScreenInfo& screen) {
    return activate(screen.displayID ? std::optional<std::int64_t>(*screen.displayID) : std::nullopt);
}

void BacklightController::installDisplayBindings(const std::shared_ptr<WCCoreBrightnessDisplay>& display) {
    logger_->debug(fmt::format("Installing bindings for display {}", display->displayID()));
    displayCancellables_.clear();
    displayObject_.set(display);

    const std::weak_ptr<BacklightController> weak = weak_from_this();
    WexFoundation::throttleLatest(WexFoundation::combineLatest<bool, float>(display->canChangeBrightness, display->userBrightness),
                                  throttleInterval, mainQueue())
        .sink([weak](const std::pair<bool, float>& pair) {
            if (auto self = weak.lock()) self->displayBacklightInternal_.set(Backlight{pair.first, pair.second});
        })
        .store(displayCancellables_);

    ++isUpdatingDisplayBacklight_;
    displayBacklightInternal_.set(Backlight{display->canChangeBrightness.value(), display->brightness.value()});
    mainQueue().async([weak] {
        if (auto self = weak.lock()) --self->isUpdatingDisplayBacklight_;
    });
}

// The count's lowering is queued after the write-back's own delivery of this
// change, so the write-back finds it raised and leaves the system's level alone.
void BacklightController::setFromSystem(Backlight backlight) {
    ++isUpdatingDisplayBacklight_;
    displayBacklight_.set(backlight);
    mainQueue().async([weak = weak_from_this()] {
        if (auto self = weak.lock()) --self->isUpdatingDisplayBacklight_;
    });
}

void BacklightController::invalidate() {
    displayCancellables_.clear();
    cancellables_.clear();
    displayObject_.set(nullptr);
    auto backlight = displayBacklight_.value();
    backlight.isEditable = false;
    displayBacklight_.set(backlight);
}

std::optional<float> BacklightController::currentBrightness() const {
    const auto display = displayObject_.value();
    if (!display) return std::nullopt;
    return display->brightness.value();
}

void BacklightController::setBrightness(float level) {
    if (!displayObject_.value() || targetDisplayID_ < 0) return;
    client().updateDisplayBrightnessForDisplay(static_cast<std::uint64_t>(targetDisplayID_), level);
}

} // namespace WexCore
