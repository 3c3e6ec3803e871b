#pragma once

// The object every connection of the statistics service talks to: it owns
// the statistics store, stores received batches one after the other in
// arrival order, answers questions and deletions, hands out the service's
// endpoint and schedules the store's maintenance.
//
// GUARANTEES
// - No handler waits for the database: a batch is decoded, checked and
//   queued, and answered from the ingest queue once it is committed (true)
//   or failed (false); questions and deletions run on a queue of their own
//   and reply from there, once.
// - A batch is refused before anything is stored when its payload exceeds
//   4 MiB, it holds more than 10,000 entries or one of its texts exceeds
//   1 KiB ("Failed to decode observation batch: " and why). At most
//   `maxWaitingBatches` batches wait for the store; further ones are dropped
//   with one log line per streak of drops.
// - Without a store (it could not be opened) batches are dropped, questions
//   are answered with no data, deletions with false, and no maintenance is
//   scheduled; the endpoint is still handed out.
// - finishIngest() lets the batch being stored finish and drops the waiting
//   ones; the destructor does the same.
//
//   auto host = std::make_shared<StatsServiceHost>(databaseURL, [&] { return server.getEndpoint(); });
//   XPCServer server(id, host->exportedObject(), authenticator, {});

#include "stats/Store/StatsDeviceIdentityResolving.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/Date.hpp"
#include "WexBase/UnfairLock.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/BackgroundActivityScheduler.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/xpc/XPCEndpoint.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::xpc {
class XPCExportedObject;
}

namespace WexStats {

class StatsStore;
struct ObservationBatch;

class StatsServiceHost {
public:
    using EndpointSource = std::function<std::optional<platform::xpc::XPCEndpoint>()>;

    struct Options {
        // How the store resolves device identifiers; required (the service
        // program's runtime passes SyncedPreferencesIdentityResolver).
        std::shared_ptr<StatsDeviceIdentityResolving> identityResolver = nullptr;
        // The store's clock.
        std::function<WexBase::Date()> now = [] { return WexBase::Date::now(); };
        platform::dispatch::BackgroundActivityScheduler::Options maintenanceScheduler{};
        std::size_t maxWaitingBatches = 1000;
    };

    // Opens the store at databaseURL; a store that cannot be opened is logged
    // ("Failed to open stats store: ...") and leaves the host without one.
    // Throws std::invalid_argument without an identity resolver.
    StatsServiceHost(std::filesystem::path databaseURL, EndpointSource endpointListener, Options options);
    ~StatsServiceHost();

    StatsServiceHost(const StatsServiceHost&) = delete;
    StatsServiceHost& operator=(const StatsServiceHost&) = delete;

    // The four members of the statistics protocol, calling this host; the
    // object holds the host weakly.
    std::shared_ptr<platform::xpc::XPCExportedObject> exportedObject(std::weak_ptr<StatsServiceHost> self) const;

    // "ingest:": decodes, checks and queues one batch; stored (on the ingest
    // queue, or at once for a refused batch) receives whether it was
    // committed. A batch dropped unstored (finishing, too many waiting) is
    // never answered.
    void ingest(const WexBase::Data& payload, std::function<void(bool)> stored = {});
    // "query:reply:": reply receives a StatsResponse's bytes, or nothing without a store.
    void query(const WexBase::Data& payload, std::function<void(std::optional<WexBase::Data>)> reply);
    // "deleteDataForDeviceID:reply:".
    void deleteData(const std::string& deviceID, std::function<void(bool)> reply);
    // "getStatsServiceEndpoint:".
    std::optional<platform::xpc::XPCEndpoint> statsServiceEndpoint() const;

    // Starts the repeating maintenance (background, every 1,800 s with 600 s
    // of tolerance, never deferred). Nothing without a store.
    void scheduleMaintenance();

    // Lets the batch being stored finish; batches still waiting are dropped.
    void finishIngest();

    bool hasStore() const { return store_ != nullptr; }

private:
    void enqueue(ObservationBatch batch, std::function<void(bool)> stored);

    const WexFoundation::DiskLog logger_;
    const EndpointSource endpointListener_;
    const std::size_t maxWaitingBatches_;
    platform::dispatch::BackgroundActivityScheduler maintenanceActivity_;
    std::shared_ptr<StatsStore> store_;
    platform::dispatch::DispatchQueue ingestQueue_;
    platform::dispatch::DispatchQueue requestQueue_;

    WexBase::UnfairLock lock_;
    std::size_t waitingBatches_ WEX_GUARDED_BY(lock_) = 0;
    bool droppingBatches_ WEX_GUARDED_BY(lock_) = false;
    bool ingestFinished_ WEX_GUARDED_BY(lock_) = false;
};

} // namespace WexStats
