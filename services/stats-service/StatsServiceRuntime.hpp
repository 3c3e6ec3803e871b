#pragma once

// What WexStatsService runs, built in this order from its Options and owned
// here:
//   1. the settings store over the iCloud stand-in, the app group and the
//      standard defaults, with their file watchers;
//   2. the device knowledge: the built-in device characteristics (installed
//      as the process's catalogue of mobile device classes);
//   3. the device registry over 1 and 2;
//   4. the statistics service: its database, ingest and request queues,
//      maintenance schedule and bus server, resolving device identities
//      through 3.
//
// GUARANTEES
// - start() serves; it throws XPCError when the name is taken or there is
//   no bus.
// - stop() (and the destructor) first ends every delivery: the bus server
//   and the maintenance schedule stop, the batch being stored finishes, and
//   the registry's and the store's observations of the settings suites end
//   with them. The services then go in reverse order of construction, the
//   knowledge's installation with it. Once it returns nothing of the runtime
//   runs on any thread, so main may return and let exit() run. Later calls
//   do nothing.
//
//   WexStats::StatsServiceRuntime runtime({.onInvalidated = exitRequest.requester()});
//   runtime.start();
//   exitRequest.wait();
//   runtime.stop();

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"
#include "WexFoundation/Concurrency/RuntimeThreads.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace WexStats {

class DeviceStatsService;

class StatsServiceRuntime {
public:
    struct Options {
        // Runs when the service stops serving because its bus was lost.
        std::function<void()> onInvalidated{};
        // Runs once no client is left (DeviceStatsService::Options::onIdle).
        std::function<void()> onIdle{};
    };

    explicit StatsServiceRuntime(Options options);
    ~StatsServiceRuntime();
    StatsServiceRuntime(const StatsServiceRuntime&) = delete;
    StatsServiceRuntime& operator=(const StatsServiceRuntime&) = delete;

    void start();
    void stop();

private:
    template <class T>
    using Installation = typename WexBase::SharedInstance<T>::ScopedOverride;

    // Made first, stopped last: the threads the services share, the task pool among them.
    WexFoundation::RuntimeThreads threads_;
    std::shared_ptr<WexFoundation::CompositeKeyValueStore> settings_;
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge_;
    std::optional<Installation<WexFoundation::DeviceKnowledgeManager>> installedKnowledge_;
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry_;
    std::unique_ptr<DeviceStatsService> service_;
};

} // namespace WexStats
