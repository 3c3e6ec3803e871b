#pragma once

// Test doubles of the controller tests: sample devices, a main queue of the
// test's own and a keychain whose items and failures a test scripts.

#include "mobile-device-client/Controller/MobileDevicesControllerState.hpp"
#include "mobile-device-client/Device/MobileDevice.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace WexIMDClient::Testing {

inline MobileDevice sampleDevice(const std::string& udid, const std::string& name = "Phone") {
    return MobileDevice{.id = udid,
                        .name = name,
                        .address = "a0:b1:c2:d3:e4:f6",
                        .deviceClass = WexFoundation::MobileDeviceClass::iPhone(),
                        .productType = "iPhone10,3",
                        .modelCode = "D22AP",
                        .serialNumber = "F00FAKESERIAL",
                        .connectedAt = WexBase::Date{7.0e8},
                        .lastUpdatedAt = WexBase::Date{7.0e8}};
}

// Waits (bounded) until `owner` holds the last reference, so that tasks still
// holding the object end before the test's doubles they call into.
template <class T>
bool waitUntilSoleOwner(const std::shared_ptr<T>& owner) {
    for (int attempt = 0; attempt < 4000 && owner.use_count() > 1; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return owner.use_count() == 1;
}

// A main queue of the test's own, installed as the process's for its life.
struct PrivateMainQueue {
    platform::dispatch::DispatchQueue queue{"main"};
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride installed =
        platform::dispatch::mainQueueInstance().install(
            std::make_shared<platform::dispatch::DispatchQueue>(queue));
};

// Items by account. A scripted failure is thrown by its operation; a
// duplicate add stores `raceBytes` first, as another process would.
class FakeKeychain {
public:
    using Error = WexFoundation::KeychainPasswordItem::KeychainError;

    std::map<std::string, WexBase::Data> items;
    std::optional<Error> readFailure;
    std::optional<Error> deleteFailure;
    std::optional<WexBase::Data> raceBytes;
    int reads = 0;
    int adds = 0;
    int deletes = 0;

    KeychainAccess access() {
        return {[this](const KeychainAccess::Item& item) {
                    const std::lock_guard lock(mutex_);
                    ++reads;
                    if (readFailure) throw *readFailure;
                    const auto found = items.find(*item.account());
                    if (found == items.end()) throw Error(Error::Case::noPassword);
                    return found->second;
                },
                [this](const KeychainAccess::Item& item, const WexBase::Data& data) {
                    const std::lock_guard lock(mutex_);
                    ++adds;
                    if (raceBytes) items.emplace(*item.account(), *raceBytes);
                    if (!items.emplace(*item.account(), data).second) throw Error::unhandledError(-25299);
                },
                [this](const KeychainAccess::Item& item) {
                    const std::lock_guard lock(mutex_);
                    ++deletes;
                    if (deleteFailure) throw *deleteFailure;
                    items.erase(*item.account());
                }};
    }

private:
    std::mutex mutex_;
};

} // namespace WexIMDClient::Testing
