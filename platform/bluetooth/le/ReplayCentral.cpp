#include "platform/bluetooth/le/ReplayCentral.hpp"

#include "platform/bluetooth/detail/StateDelivery.hpp"
#include "platform/bluetooth/detail/Subscribers.hpp"
#include "platform/bluetooth/le/PeripheralIdentifier.hpp"
#include "platform/bluetooth/le/PeripheralTable.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace platform::bluetooth::le {

using platform::dispatch::Clock;

struct ReplayCentral::State {
    Clock clock;
    MemoryPairedDeviceDirectory& directory;
    Clock::TimePoint origin;
    std::vector<ReplayLine> lines;

    mutable std::mutex mutex;
    bool begun = false;
    std::size_t next = 0;
    Clock::TimerId timer = 0;
    CentralState centralState = CentralState::unknown;
    std::optional<ScanRequest> request;
    PeripheralTable peripherals;
    // The state's observers: each sees each value once, in order.
    detail::StateDelivery<CentralState> stateDelivery{CentralState::unknown};
    detail::Subscribers<Advertisement> advertisementObservers;

    State(Clock& clock, MemoryPairedDeviceDirectory& directory) : clock(clock), directory(directory) {}

    Clock::TimePoint timeOf(const ReplayLine& line) const {
        return origin + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(line.t));
    }

    // Arms the timer of the next line. Called without the mutex: a clock
    // fires a timer whose deadline has passed inside schedule().
    void armNext(const std::shared_ptr<State>& self) {
        Clock::TimePoint deadline;
        {
            std::lock_guard lock(mutex);
            if (next >= lines.size()) return;
            deadline = timeOf(lines[next]);
        }
        const auto id = clock.schedule(deadline, [weak = std::weak_ptr<State>(self)] {
            if (auto state = weak.lock()) state->fire(state);
        });
        std::lock_guard lock(mutex);
        timer = id;
    }

    void fire(const std::shared_ptr<State>& self) {
        ReplayLine line;
        {
            std::lock_guard lock(mutex);
            if (next >= lines.size()) return;
            line = lines[next++];
        }
        apply(line);
        armNext(self);
    }

    void apply(const ReplayLine& line) {
        if (const auto* state = std::get_if<CentralState>(&line.event)) return setState(*state);
        if (const auto* paired = std::get_if<ReplayPaired>(&line.event)) {
            PairedDevice device{.address = paired->address, .paired = true, .alias = paired->alias, .connected = paired->connected};
            if (paired->modalias) {
                if (const auto modalias = parseModalias(*paired->modalias)) {
                    device.vendorId = modalias->vendorId;
                    device.productId = modalias->productId;
                }
            }
            return directory.update(std::move(device));
        }
        if (const auto* unpaired = std::get_if<ReplayUnpaired>(&line.event)) return directory.remove(unpaired->address);
        const auto& replayed = std::get<ReplayAdvertisement>(line.event);
        Advertisement advertisement{.peripheral = peripheralIdentifier(replayed.address, replayed.type),
                                    .address = replayed.address,
                                    .addressType = replayed.type,
                                    .manufacturerData = replayed.manufacturerData,
                                    .rssi = replayed.rssi.value_or(0),
                                    .name = replayed.name,
                                    .receivedAt = clock.now()};
        {
            std::lock_guard lock(mutex);
            if (!request || centralState != CentralState::poweredOn || !accepts(*request, advertisement.manufacturerData)) {
                return;
            }
        }
        peripherals.remember(advertisement.peripheral, {replayed.address, replayed.type});
        advertisementObservers.send(advertisement);
    }

    void setState(CentralState state) {
        {
            std::lock_guard lock(mutex);
            centralState = state;
        }
        if (stateDelivery.update(state)) stateDelivery.deliver();
    }
};

ReplayCentral::ReplayCentral(std::vector<ReplayLine> lines, Clock& clock, std::shared_ptr<FindMySource> findMy)
    : state_(std::make_shared<State>(clock, directory_)),
      findMy_(findMy ? std::move(findMy) : std::make_shared<EmptyFindMySource>()) {
    const bool hasState = std::any_of(lines.begin(), lines.end(), [](const ReplayLine& line) {
        return std::holds_alternative<CentralState>(line.event);
    });
    if (!hasState) lines.insert(lines.begin(), ReplayLine{0, CentralState::poweredOn});
    state_->lines = std::move(lines);
}

void ReplayCentral::begin() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->begun) return;
        state_->begun = true;
        state_->origin = state_->clock.now();
    }
    state_->armNext(state_);
}

ReplayCentral::~ReplayCentral() {
    Clock::TimerId timer = 0;
    {
        std::lock_guard lock(state_->mutex);
        timer = std::exchange(state_->timer, 0);
        state_->next = state_->lines.size();
    }
    if (timer) state_->clock.cancel(timer);
}

WexBase::Cancellable ReplayCentral::observeState(std::function<void(CentralState)> handler) {
    return state_->stateDelivery.observe([handler = std::move(handler)](const CentralState& state) { handler(state); });
}

CentralState ReplayCentral::state() const {
    std::lock_guard lock(state_->mutex);
    return state_->centralState;
}

void ReplayCentral::start(const ScanRequest& request) {
    std::lock_guard lock(state_->mutex);
    state_->request = request;
}

void ReplayCentral::stop() {
    std::lock_guard lock(state_->mutex);
    state_->request.reset();
}

bool ReplayCentral::isScanning() const {
    std::lock_guard lock(state_->mutex);
    return state_->request && state_->centralState == CentralState::poweredOn;
}

WexBase::Cancellable ReplayCentral::observeAdvertisements(std::function<void(const Advertisement&)> handler) {
    return state_->advertisementObservers.add(std::move(handler));
}

std::optional<PeripheralAddress> ReplayCentral::address(const WexBase::UUID& peripheral) const {
    return state_->peripherals.find(peripheral);
}

std::optional<Clock::TimePoint> ReplayCentral::nextLineTime() const {
    std::lock_guard lock(state_->mutex);
    if (!state_->begun || state_->next >= state_->lines.size()) return std::nullopt;
    return state_->timeOf(state_->lines[state_->next]);
}

void ReplayCentral::playToEnd(platform::dispatch::ManualClock& clock) {
    begin();
    while (const auto next = nextLineTime()) {
        clock.advance(std::max(Clock::Duration::zero(), *next - clock.now()));
    }
}

} // namespace platform::bluetooth::le
