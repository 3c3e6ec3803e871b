#include "platform/bluetooth/le/SharedDiscovery.hpp"

#include "WexBase/UnfairLock.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <map>

namespace platform::bluetooth::le {

namespace {

constexpr const char* kAdapter = "org.bluez.Adapter1";

struct Registry {
    WexBase::UnfairLock lock;
    std::map<const BluezObjectManager*, std::weak_ptr<SharedDiscovery>> sharings WEX_GUARDED_BY(lock);
    std::map<const BluezObjectManager*, std::size_t> centrals WEX_GUARDED_BY(lock);
};

Registry& registry() {
    static auto* instance = new Registry(); // outlives every central
    return *instance;
}

} // namespace

std::shared_ptr<SharedDiscovery> SharedDiscovery::forCentral(const std::shared_ptr<BluezObjectManager>& bluez,
                                                             std::size_t& ordinal) {
    auto& all = registry();
    WexBase::UnfairLockGuard guard(all.lock);
    auto& slot = all.sharings[bluez.get()];
    auto sharing = slot.lock();
    if (!sharing) {
        // A new object manager at a reused address starts counting afresh.
        sharing.reset(new SharedDiscovery(bluez));
        slot = sharing;
        all.centrals[bluez.get()] = 0;
    }
    ordinal = all.centrals[bluez.get()]++;
    return sharing;
}

void SharedDiscovery::want(const void* holder, const std::string& adapter, std::function<void(const CallOutcome&)> done) {
    auto bluez = bluez_.lock();
    if (!bluez) return;
    if (!holders_.empty() && adapter == adapter_) {
        holders_.insert(holder);
        return;
    }
    holders_.insert(holder);
    adapter_ = adapter;
    bluez->call(
        adapter, kAdapter, "SetDiscoveryFilter",
        [](sdbus::MethodCall& call) {
            std::map<std::string, sdbus::Variant> filter{{"Transport", sdbus::Variant(std::string("le"))},
                                                         {"DuplicateData", sdbus::Variant(true)}};
            call << filter;
        },
        done);
    bluez->call(adapter, kAdapter, "StartDiscovery", nullptr, std::move(done));
}

void SharedDiscovery::release(const void* holder) {
    if (holders_.erase(holder) == 0 || !holders_.empty()) return;
    if (auto bluez = bluez_.lock()) bluez->call(adapter_, kAdapter, "StopDiscovery", nullptr, nullptr);
}

void SharedDiscovery::forget(const void* holder) { holders_.erase(holder); }

} // namespace platform::bluetooth::le
