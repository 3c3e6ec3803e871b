#include "platform/bluetooth/le/ReplayCentral.hpp"

#include "platform/bluetooth/detail/StateDelivery.hpp"
#include "platform/bluetooth/detail/Subscribers.hpp"
#include "platform/bluetooth/le/PeripheralIdentifier.hpp"
#include "platform/bluetooth/le/PeripheralTable.hpp"

#include "WexBase/UnfairLock.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace platform::bluetooth::le {

using platform::dispatch::Clock;

struct ReplayCentral::State {
    Clock clock;
    MemoryPairedDeviceDirectory& directory;
    std::vector<ReplayLine> lines; // fixed before begin()

    mutable WexBase::UnfairLock stateLock;
    Clock::TimePoint origin WEX_GUARDED_BY(stateLock);
    bool begun WEX_GUARDED_BY(stateLock) = false;
    std::size_t next WEX_GUARDED_BY(stateLock) = 0;
    Clock::TimerId timer WEX_GUARDED_BY(stateLock) = 0;
    CentralState centralState WEX_GUARDED_BY(stateLock) = CentralState::unknown;
    std::optional<ScanRequest> request WEX_GUARDED_BY(stateLock);
    PeripheralTable peripherals;
    // The state's observers: each sees each value once, in order.
    detail::StateDelivery<CentralState> stateDelivery{CentralState::unknown};
    detail::Subscribers<Advertisement> advertisementObservers;

    State(Clock& clock, MemoryPairedDeviceDirectory& directory) : clock(clock), directory(directory) {}

    Clock::TimePoint timeOf(const ReplayLine& line) const WEX_REQUIRES(stateLock) {
        return origin + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(line.t));
    }

    // Arms the timer of the next line. Called without the lock: a clock
    // fires a timer whose deadline has passed inside schedule().
    void armNext(const std::shared_ptr<State>& self) {
        Clock::TimePoint deadline;
        {
            WexBase::UnfairLockGuard lock(stateLock);
            if (next >= lines.size()) return;
            deadline = timeOf(lines[next]);
        }
        const auto id = clock.schedule(deadline, [weak = std::weak_ptr<State>(self)] {
            if (auto state = weak.lock()) state->fire(state);
        });
        WexBase::UnfairLockGuard lock(stateLock);
        timer = id;
    }

    void fire(const std::shared_ptr<State>& self) {
        ReplayLine line;
        {
            WexBase::UnfairLockGuard lock(stateLock);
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
        // GATT lines are the scripted GATT client's.
        const auto* advertised = std::get_if<ReplayAdvertisement>(&line.event);
        if (!advertised) return;
        const auto& replayed = *advertised;
        Advertisement advertisement{.peripheral = peripheralIdentifier(replayed.address, replayed.type),
                                    .address = replayed.address,
                                    .addressType = replayed.type,
                                    .manufacturerData = replayed.manufacturerData,
                                    .rssi = replayed.rssi.value_or(0),
                                    .name = replayed.name,
                                    .receivedAt = clock.now()};
        {
            WexBase::UnfairLockGuard lock(stateLock);
            if (!request || centralState != CentralState::poweredOn || !accepts(*request, advertisement.manufacturerData)) {
                return;
            }
        }
        peripherals.remember(advertisement.peripheral, {replayed.address, replayed.type});
        advertisementObservers.send(advertisement);
    }

    void setState(CentralState state) {
        {
            WexBase::UnfairLockGuard lock(stateLock);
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
        WexBase::UnfairLockGuard lock(state_->stateLock);
        if (state_->begun) return;
        state_->begun = true;
        state_->origin = state_->clock.now();
    }
    state_->armNext(state_);
}

ReplayCentral::~ReplayCentral() {
    Clock::TimerId timer = 0;
    {
        WexBase::UnfairLockGuard lock(state_->stateLock);
        timer = std::exchange(state_->timer, 0);
        state_->next = state_->lines.size();
    }
    if (timer) state_->clock.cancel(timer);
}

WexBase::Cancellable ReplayCentral::observeState(std::function<void(CentralState)> handler) {
    return state_->stateDelivery.observe([handler = std::move(handler)](const CentralState& state) { handler(state); });
}

CentralState ReplayCentral::state() const {
    WexBase::UnfairLockGuard lock(state_->stateLock);
    return state_->centralState;
}

void ReplayCentral::start(const ScanRequest& request) {
    WexBase::UnfairLockGuard lock(state_->stateLock);
    state_->request = request;
}

void ReplayCentral::stop() {
    WexBase::UnfairLockGuard lock(state_->stateLock);
    state_->request.reset();
}

bool ReplayCentral::isScanning() const {
    WexBase::UnfairLockGuard lock(state_->stateLock);
    return state_->request && state_->centralState == CentralState::poweredOn;
}

WexBase::Cancellable ReplayCentral::observeAdvertisements(std::function<void(const Advertisement&)> handler) {
    return state_->advertisementObservers.add(std::move(handler));
}

std::optional<PeripheralAddress> ReplayCentral::address(const WexBase::UUID& peripheral) const {
    return state_->peripherals.find(peripheral);
}

std::optional<Clock::TimePoint> ReplayCentral::nextLineTime() const {
    WexBase::UnfairLockGuard lock(state_->stateLock);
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
