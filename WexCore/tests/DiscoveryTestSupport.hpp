#pragma once

// Helpers shared by the discovery tests: a recording identity manager, a
// classic client the tests fill, and a bounded reader of scan events.

#include "WexCore/Discovery/BLEScanEvent.hpp"
#include "WexCore/Discovery/ClassicDeviceClient.hpp"
#include "WexCore/Discovery/WexCentralManager.hpp"

#include "testing/Inbox.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace WexCoreTesting {

class RecordingIdentityManager final : public WexCore::CoreBluetoothBLEIdentityManager {
public:
    WexTesting::Inbox<std::string> calls;
    std::optional<WexCore::DevicePairingInfo> answer;
    // Runs inside invalidate(), after the call is recorded; set before use.
    std::function<void()> whileInvalidating;

    void activate() override { calls.push("activate"); }
    void invalidate() override {
        calls.push("invalidate");
        if (whileInvalidating) whileInvalidating();
    }
    void attach(std::shared_ptr<WexCore::WexCentralManager> central) override {
        calls.push(central ? "attach" : "attach none");
    }
    std::optional<WexCore::DevicePairingInfo> identity(const WexCore::BLEIdentityRequest&) override {
        calls.push("identity");
        return answer;
    }
    void invalidateCachedIdentities() override { calls.push("invalidateAll"); }
    void invalidateCachedIdentity(const WexBase::UUID&) override { calls.push("invalidateOne"); }
};

// Devices and events set by the test; events are delivered on the calling
// thread. Its tokens end nothing once the client is gone.
class MemoryClassicDeviceClient final : public WexCore::ClassicDeviceClient,
                                        public std::enable_shared_from_this<MemoryClassicDeviceClient> {
public:
    void activate() override {}
    WexBase::Cancellable addEventObserver(Event event, Handler handler) override {
        std::uint64_t key = 0;
        {
            std::lock_guard lock(mutex_);
            key = ++next_;
            observers_[key] = {event, std::move(handler)};
            ++registrations;
        }
        return WexBase::Cancellable([weak = weak_from_this(), key] {
            const auto self = weak.lock();
            if (!self) return;
            std::lock_guard lock(self->mutex_);
            self->observers_.erase(key);
            ++self->removals;
        });
    }
    std::optional<WexClassic::BluetoothClassicDevice> classicDevice(const std::string& identifier) override {
        if (onLookup) onLookup();
        std::lock_guard lock(mutex_);
        const auto found = devices.find(identifier);
        if (found == devices.end()) return std::nullopt;
        return found->second;
    }
    void post(Event event, const WexClassic::BluetoothClassicDevice& device) {
        std::vector<Handler> handlers;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [token, observer] : observers_)
                if (observer.first == event) handlers.push_back(observer.second);
        }
        for (const auto& handler : handlers) handler(device);
    }

    std::map<std::string, WexClassic::BluetoothClassicDevice> devices;
    // Called at each look-up, on the looking-up thread (set while none runs).
    std::function<void()> onLookup;
    int registrations = 0;
    int removals = 0;

private:
    std::mutex mutex_;
    std::uint64_t next_ = 0;
    std::map<std::uint64_t, std::pair<Event, Handler>> observers_;
};

// Reads a scan stream on a thread of its own into an inbox, so tests wait
// with a bound instead of blocking in next().
class ScanEventReader {
public:
    explicit ScanEventReader(WexFoundation::AsyncStream<WexCore::BLEScanEvent> stream)
        : stream_(std::move(stream)), thread_([this](std::stop_token stop) {
              while (auto event = stream_.next(stop)) events.push(*event);
          }) {}

    WexTesting::Inbox<WexCore::BLEScanEvent> events;

    // The case names of the events once there are `count` of them.
    std::vector<std::string> names(std::size_t count) {
        std::vector<std::string> result;
        for (const auto& event : events.waitFor(count)) result.push_back(event.caseName());
        return result;
    }

private:
    WexFoundation::AsyncStream<WexCore::BLEScanEvent> stream_;
    std::jthread thread_;
};

} // namespace WexCoreTesting
