/*
 * Stands in for a classic client by keeping each registration in a map under a key from one shared
 * counter. The Cancellable returned for a registration erases that key, so the counts show what is
 * registered at the moment. Tests then deliver device changes or events by hand to whatever is
 * still registered. The cancel callbacks point back at the fake, so it must be alive when they
 * run.
 */
#pragma once
// A classic client for the Devices pane whose registrations the test sees
// and drives (Qt-free: the pane model's tests use it too).
#include "Wexlo/Settings/Devices/DevicesPaneClassicClient.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace WexloSettingsTesting {

class FakeClassicClient : public Wexlo::DevicesPaneClassicClient {
public:
    WexBase::Cancellable addDevicesObserver(std::shared_ptr<WexClassic::BluetoothClassicClientDevicesObserver> observer) override {
        const int key = next_++;
        observers_[key] = std::move(observer);
        return WexBase::Cancellable([this, key] { observers_.erase(key); });
    }
    WexBase::Cancellable addEventObserver(Event event, DeviceCallback handler) override {
        const int key = next_++;
        handlers_[key] = {event, std::move(handler)};
        return WexBase::Cancellable([this, key] { handlers_.erase(key); });
    }

    std::size_t observerCount() const { return observers_.size(); }
    std::multiset<Event> events() const {
        std::multiset<Event> events;
        for (const auto& [key, handler] : handlers_) events.insert(handler.first);
        return events;
    }
    void send(Event event, const WexClassic::BluetoothClassicDevice& device) {
        // Iterates over a copy, so a handler may add or cancel registrations during delivery
        // without invalidating the loop. One cancelled midway is still called this round.
        for (const auto& [key, handler] : std::map(handlers_)) {
            if (handler.first == event) handler.second(device);
        }
    }
    template <class F>
    void toObservers(F deliver) {
        for (const auto& [key, observer] : std::map(observers_)) deliver(*observer);
    }

private:
    int next_ = 0;
    std::map<int, std::shared_ptr<WexClassic::BluetoothClassicClientDevicesObserver>> observers_;
    std::map<int, std::pair<Event, DeviceCallback>> handlers_;
};

} // namespace WexloSettingsTesting
