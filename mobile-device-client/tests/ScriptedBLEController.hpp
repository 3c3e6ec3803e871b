#pragma once

// An LE battery reader whose reads a test scripts: each fetchData() is
// recorded and answered by `respond` on the calling thread; invalidate() is
// counted.

#include "mobile-device-client/LE/MobileDeviceBLEController.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace WexIMDClient::Testing {

class ScriptedBLEController final : public MobileDeviceBLEController {
public:
    struct Fetch {
        std::string address;
        std::optional<WexBase::UUID> peripheralIdentifier;
    };

    // Answers each read; throws to fail it. Unscripted reads fail.
    std::function<MobileDeviceBLEData(const Fetch&)> respond = [](const Fetch&) -> MobileDeviceBLEData {
        throw std::runtime_error("unscripted LE read");
    };

    MobileDeviceBLEData fetchData(const WexFoundation::WCBluetoothAddress& address,
                                  const std::optional<WexBase::UUID>& peripheralIdentifier) override {
        Fetch fetch{address.stringRepresentation(), peripheralIdentifier};
        {
            const std::lock_guard lock(mutex_);
            fetches_.push_back(fetch);
        }
        return respond(fetch);
    }
    void invalidate() override { ++invalidations_; }

    std::vector<Fetch> fetches() const {
        const std::lock_guard lock(mutex_);
        return fetches_;
    }
    int invalidations() const { return invalidations_; }

private:
    mutable std::mutex mutex_;
    std::vector<Fetch> fetches_;
    std::atomic<int> invalidations_{0};
};

} // namespace WexIMDClient::Testing
