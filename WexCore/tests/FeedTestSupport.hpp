/*
 * Plays the part of the classic Bluetooth client in tests. Observers, event handlers and records
 * sit under one lock; a report copies its receivers under that lock, releases it, and calls them
 * on a new thread that is joined before the report returns. Because the lock is free during the
 * calls, a receiver may register, cancel or look up a record from inside a report. Reports and
 * records are separate: announcing a device does not make it findable by address, which takes
 * `setRecord`.
 */
#pragma once

// Scripted sources for the tests of the classic device scanner and the
// headset feed: a classic client whose reports come from a thread of their
// own, as the real client's may, and classic records to report.

#include "WexCore/Feeds/BluetoothClassicDeviceScannerClient.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include "WexBase/UnfairLock.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace WexCoreTesting {

// The tokens handed out capture `this`, so the client must still exist when one of them is
// cancelled.
class ScriptedClassicClient final : public WexCore::BluetoothClassicDeviceScannerClient {
public:
    void activate() override { ++activations; }
    WexBase::Cancellable addDevicesObserver(std::shared_ptr<WexClassic::BluetoothClassicClientDevicesObserver> observer) override {
        WexBase::UnfairLockGuard guard(lock_);
        observers_.push_back(observer);
        // The token shares ownership of the observer and removes it by pointer. All entries of
        // that pointer go at once, so an observer added twice is gone after either token is
        // cancelled.
        return WexBase::Cancellable([this, observer] {
            WexBase::UnfairLockGuard inner(lock_);
            observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
        });
    }
    WexBase::Cancellable addEventObserver(Event event, Handler handler) override {
        WexBase::UnfairLockGuard guard(lock_);
        // Ids only rise and are not reused, so cancelling an old token cannot remove a handler
        // that was added later.
        const int id = nextHandler_++;
        handlers_.emplace(id, std::make_pair(event, std::move(handler)));
        return WexBase::Cancellable([this, id] {
            WexBase::UnfairLockGuard inner(lock_);
            handlers_.erase(id);
        });
    }
    void refresh() override { ++refreshes; }
    std::optional<WexClassic::BluetoothClassicDevice> classicDevice(
        const WexFoundation::WCBluetoothAddress& address) const override {
        WexBase::UnfairLockGuard guard(lock_);
        const auto found = records_.find(address.dataRepresentation());
        if (found == records_.end()) return std::nullopt;
        return found->second;
    }
    void setRecord(const WexClassic::BluetoothClassicDevice& device) {
        WexBase::UnfairLockGuard guard(lock_);
        // A second record for the same address replaces the first, which lets a test change what
        // later look-ups return.
        records_.insert_or_assign(device.address.dataRepresentation(), device);
    }

    std::size_t observerCount() const {
        WexBase::UnfairLockGuard guard(lock_);
        return observers_.size();
    }
    std::size_t handlerCount() const {
        WexBase::UnfairLockGuard guard(lock_);
        return handlers_.size();
    }

    // Each report is delivered on a thread of its own and has been when these return.
    void found(const WexClassic::BluetoothClassicDevice& device) {
        deliver([&](auto& observer) { observer.classicDeviceFound(device); });
    }
    void changed(const WexClassic::BluetoothClassicDevice& from, const WexClassic::BluetoothClassicDevice& to) {
        deliver([&](auto& observer) { observer.classicDeviceChanged(from, to); });
    }
    void lost(const WexClassic::BluetoothClassicDevice& device) {
        deliver([&](auto& observer) { observer.classicDeviceLost(device); });
    }
    void post(Event event, const WexClassic::BluetoothClassicDevice& device) {
        std::vector<Handler> matching;
        {
            WexBase::UnfairLockGuard guard(lock_);
            // The map is ordered by id, so matching handlers run in the order in which they were
            // added.
            for (const auto& [id, entry] : handlers_) {
                if (entry.first == event) matching.push_back(entry.second);
            }
        }
        // The thread borrows `matching` and `device` by reference, which is valid because it is
        // joined before they go out of scope.
        std::thread([&] {
            for (const auto& handler : matching) handler(device);
        }).join();
    }

    // The two counters are not guarded by the lock, so a test should read them when no call that
    // raises them can be running.
    int activations = 0;
    int refreshes = 0;

private:
    void deliver(const std::function<void(WexClassic::BluetoothClassicClientDevicesObserver&)>& call) {
        std::vector<std::shared_ptr<WexClassic::BluetoothClassicClientDevicesObserver>> observers;
        {
            WexBase::UnfairLockGuard guard(lock_);
            // Copying the shared pointers keeps the observers alive through the report. One that
            // is cancelled by an earlier observer of the same report is still called this once.
            observers = observers_;
        }
        std::thread([&] {
            for (const auto& observer : observers) call(*observer);
        }).join();
    }

    // Mutable, so that the const look-up and count methods can take it.
    mutable WexBase::UnfairLock lock_;
    std::vector<std::shared_ptr<WexClassic::BluetoothClassicClientDevicesObserver>> observers_ WEX_GUARDED_BY(lock_);
    std::map<int, std::pair<Event, Handler>> handlers_ WEX_GUARDED_BY(lock_);
    int nextHandler_ WEX_GUARDED_BY(lock_) = 1;
    std::map<WexBase::Data, WexClassic::BluetoothClassicDevice> records_ WEX_GUARDED_BY(lock_);
};

// A connected third-party headset (category headset, vendor 4660 over Bluetooth).
inline WexClassic::BluetoothClassicDevice classicHeadset(std::string id, std::uint8_t addressByte, bool connected = true) {
    WexClassic::BluetoothClassicDevice device;
    device.id = std::move(id);
    device.name = "Kim's Headset";
    // Only the last byte varies: 1 gives 10 20 30 40 50 01. Headsets made with different bytes
    // therefore have different addresses and separate records.
    device.address = WexFoundation::WCBluetoothAddress(WexBase::Data{0x10, 0x20, 0x30, 0x40, 0x50, addressByte});
    device.vendor = {.id = 4660, .companyName = "Acme Inc.", .localizedBrandName = "Acme",
                     .source = WexFoundation::VendorType::Bluetooth};
    device.productID = 17;
    device.category = WexFoundation::ClassicAccessoryCategory::headset;
    device.isPaired = true;
    device.isConnected = connected;
    device.batteryLevelRight = 0.5;
    return device;
}

// Waits until the scanner's queue and then the main queue have run what was queued.
template <class Scanner>
void drain(Scanner& scanner) {
    // The scanner's queue goes first because its work may queue more on the main queue. In the
    // other order that later work could still be pending on return.
    scanner.waitForQueuedWork();
    platform::dispatch::mainQueue().sync([] {});
}

} // namespace WexCoreTesting
