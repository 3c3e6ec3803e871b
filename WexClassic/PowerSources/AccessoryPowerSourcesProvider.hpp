#pragma once

// The current list of accessory power sources, read from the platform's
// accessory power-source descriptions, on the queue of the classic device
// data ("ClassicDeviceData"), which the classic service's runtime makes and
// shares with the rest of that data.
//
// GUARANTEES
// - activate() logs "Activate" and reads the sources synchronously on the
//   queue (in place when called on it); refresh() reads on the caller's
//   thread (the classic service calls it on the queue). Every read publishes
//   its list, equal or not, before currentAccessoryData() answers it.
// - A failed read keeps the last list and logs; it never publishes an empty
//   list in its place.
// - Descriptions that make no record are skipped after an error line that
//   never shows the description.
//
//   AccessoryPowerSourcesProvider provider(std::make_shared<platform::power::SystemAccessoryPowerSources>(), queue);
//   auto token = provider.sinkCurrentAccessoryData([](const auto& list) { apply(list); });
//   provider.activate();

#include "WexClassic/PowerSources/AccessoryPowerSourceData.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Concurrency/ThreadSafe.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/power/AccessoryPowerSources.hpp"

#include "WexBase/Cancellable.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace WexClassic {

class AccessoryPowerSourcesProvider {
public:
    // The classic service reads the system's sources
    // (platform::power::SystemAccessoryPowerSources), tests scripted ones;
    // `queue` is the classic device data queue its owner shares.
    AccessoryPowerSourcesProvider(std::shared_ptr<platform::power::AccessoryPowerSources> sources,
                                  platform::dispatch::DispatchQueue queue);

    void activate();
    void refresh();
    // A new list read now; none when the read failed. Stores nothing.
    std::optional<std::vector<AccessoryPowerSourceData>> fetchAccessoryPowerSourcesData();
    // The last list read; empty before the first.
    std::vector<AccessoryPowerSourceData> currentAccessoryData() const { return current_.value(); }
    // Runs `read` with the last list read, under its lock, without copying
    // it; `read` must not call into the provider.
    template <class F>
    decltype(auto) withCurrentAccessoryData(F&& read) const {
        return current_.withLock([&](const std::vector<AccessoryPowerSourceData>& list) -> decltype(auto) { return read(list); });
    }
    // Receives the current list at once, then every list stored later, on
    // the storing thread.
    [[nodiscard]] WexBase::Cancellable sinkCurrentAccessoryData(
        std::function<void(const std::vector<AccessoryPowerSourceData>&)> receive);

private:
    void store(std::vector<AccessoryPowerSourceData> list);

    const WexFoundation::DiskLog logger_;
    const std::shared_ptr<platform::power::AccessoryPowerSources> sources_;
    const platform::dispatch::DispatchQueue queue_;
    WexFoundation::ThreadSafe<std::vector<AccessoryPowerSourceData>> current_;
    WexFoundation::Subject<std::vector<AccessoryPowerSourceData>> subject_;
};

} // namespace WexClassic
