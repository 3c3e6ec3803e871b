#include "stats/Service/StatsServiceHost.hpp"

#include "stats/Query/StatsCoders.hpp"
#include "stats/Query/StatsQuery.hpp"
#include "stats/Query/StatsResponse.hpp"
#include "stats/Records/ObservationBatch.hpp"
#include "stats/Service/StatsServiceNames.hpp"
#include "stats/Service/WexStats2Protocol.hpp"
#include "stats/StatsLog.hpp"
#include "stats/Store/StatsStore.hpp"

#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "WexFoundation/LodoFoundation/Conveniences.hpp"
#include "platform/xpc/XPCError.hpp"
#include "platform/xpc/XPCExportedObject.hpp"
#include "platform/xpc/XPCObject.hpp"

#include <stdexcept>
#include <variant>

namespace WexStats {

using platform::dispatch::BackgroundActivityScheduler;
using platform::dispatch::DispatchQueue;
using platform::dispatch::QualityOfService;
using namespace platform::xpc;

namespace {

constexpr double kMaintenanceInterval = 1800;
constexpr double kMaintenanceTolerance = 600;
// Questions and deletions at once; the store still runs one call at a time.
constexpr std::size_t kRequestWidth = 4;

std::string describe(const std::exception& error) { return LodoFoundation::describe(error); }

void checkText(const std::string& text, const char* what) {
    if (text.size() > kWexStats2MaxTextBytes) {
        throw std::length_error(std::string(what) + " of " + std::to_string(text.size()) + " bytes exceeds " +
                                std::to_string(kWexStats2MaxTextBytes));
    }
}

// Decodes a batch and refuses one whose sizes a peer could use to exhaust
// the service; throws with the reason.
ObservationBatch decodeBatch(const WexBase::Data& payload) {
    if (payload.size() > kWexStats2MaxPayloadBytes) {
        throw std::length_error("payload of " + std::to_string(payload.size()) + " bytes exceeds " +
                                std::to_string(kWexStats2MaxPayloadBytes));
    }
    auto batch = statsPropertyListDecoder().decode<ObservationBatch>(payload);
    if (batch.devices.size() + batch.count() > kWexStats2MaxBatchEntries) {
        throw std::length_error(std::to_string(batch.devices.size() + batch.count()) + " entries exceed " +
                                std::to_string(kWexStats2MaxBatchEntries));
    }
    for (const auto& device : batch.devices) {
        checkText(device.id, "device identifier");
        checkText(device.model, "device model");
        checkText(device.name, "device name");
    }
    for (const auto& event : batch.events) {
        if (event.stringValue) checkText(*event.stringValue, "event text");
    }
    return batch;
}

StatsResponse answer(StatsStore& store, const StatsQuery& query) {
    return std::visit(
        [&](const auto& question) -> StatsResponse {
            using Q = std::decay_t<decltype(question)>;
            if constexpr (std::is_same_v<Q, StatsQuery::Timeline>) {
                return {StatsResponse::Timeline{store.timeline(question.deviceID, question.range)}};
            } else if constexpr (std::is_same_v<Q, StatsQuery::RangeSummary>) {
                return {StatsResponse::Summary{store.summary(question.deviceID, question.start, question.end)}};
            } else if constexpr (std::is_same_v<Q, StatsQuery::AllTimeSummary>) {
                return {StatsResponse::Summary{store.allTimeSummary(question.deviceID)}};
            } else if constexpr (std::is_same_v<Q, StatsQuery::Sessions>) {
                return {StatsResponse::Sessions{store.sessions(question.deviceID, question.start, question.end)}};
            } else {
                return {StatsResponse::BatteryHealth{store.batteryHealth(question.deviceID)}};
            }
        },
        query.value);
}

} // namespace

StatsServiceHost::StatsServiceHost(std::filesystem::path databaseURL, EndpointSource endpointListener, Options options)
    : logger_(wexStatsLog().prefixed("StatsServiceHost")), endpointListener_(std::move(endpointListener)),
      maxWaitingBatches_(options.maxWaitingBatches),
      maintenanceActivity_(kDeviceStatsMaintenanceActivityID(), std::move(options.maintenanceScheduler)),
      ingestQueue_("StatsServiceHost.Ingest", {.qualityOfService = QualityOfService::utility}),
      requestQueue_("StatsServiceHost.Requests", {.width = kRequestWidth}) {
    if (!options.identityResolver) throw std::invalid_argument("StatsServiceHost needs an identity resolver");
    auto resolver = std::move(options.identityResolver);
    StatsStore::Configuration configuration;
    configuration.sessionConfiguration.reconnectGrace = 60;
    configuration.sessionConfiguration.idleTimeout = 900;
    configuration.maxCreditGap = 2100;
    configuration.now = std::move(options.now);
    try {
        store_ = StatsStore::open(std::move(databaseURL), std::move(resolver), std::move(configuration));
    } catch (const std::exception& error) {
        wexStatsLog().errorLog("Failed to open stats store: " + describe(error));
    }
}

StatsServiceHost::~StatsServiceHost() {
    maintenanceActivity_.invalidate();
    finishIngest();
}

std::shared_ptr<XPCExportedObject> StatsServiceHost::exportedObject(std::weak_ptr<StatsServiceHost> self) const {
    auto object = std::make_shared<XPCExportedObject>();
    object->handle(kWexStats2IngestMember, [self](const XPCMessage& message, XPCReply reply) {
        const auto payload = message.argument(0).dataValue();
        auto host = self.lock();
        if (!host) return;
        if (!payload) {
            host->logger_.errorLog("Failed to decode observation batch: the argument is not data");
            reply({XPCObject::boolean(false)});
            return;
        }
        host->ingest(*payload, [reply](bool stored) { reply({XPCObject::boolean(stored)}); });
    });
    object->handle(kWexStats2QueryMember, [self](const XPCMessage& message, XPCReply reply) {
        const auto payload = message.argument(0).dataValue();
        auto host = self.lock();
        if (!host) return;
        host->query(payload.value_or(WexBase::Data{}), [reply](std::optional<WexBase::Data> bytes) {
            reply({bytes ? XPCObject::data(std::move(*bytes)) : XPCObject::null()});
        });
    });
    object->handle(kWexStats2DeleteDataMember, [self](const XPCMessage& message, XPCReply reply) {
        const auto deviceID = message.argument(0).stringValue();
        if (!deviceID) throw XPCError(XPCError::Code::invalidArguments, "deleteDataForDeviceID: needs a text");
        auto host = self.lock();
        if (!host) return;
        host->deleteData(*deviceID, [reply](bool deleted) { reply({XPCObject::boolean(deleted)}); });
    });
    object->handle(kWexStats2GetEndpointMember, [self](const XPCMessage&, XPCReply reply) {
        auto host = self.lock();
        const auto endpoint = host ? host->statsServiceEndpoint() : std::nullopt;
        reply({endpoint ? XPCObject::endpoint(*endpoint) : XPCObject::null()});
    });
    return object;
}

void StatsServiceHost::ingest(const WexBase::Data& payload, std::function<void(bool)> stored) {
    if (!stored) stored = [](bool) {};
    ObservationBatch batch;
    try {
        batch = decodeBatch(payload);
    } catch (const std::exception& error) {
        logger_.errorLog("Failed to decode observation batch: " + describe(error));
        stored(false);
        return;
    }
    if (!store_) {
        stored(false);
        return;
    }
    enqueue(std::move(batch), std::move(stored));
}

void StatsServiceHost::enqueue(ObservationBatch batch, std::function<void(bool)> stored) {
    {
        WexBase::UnfairLockGuard guard(lock_);
        // A batch that is not taken is not answered: its sender keeps it and
        // sends it again to the service's next run.
        if (ingestFinished_) return;
        if (waitingBatches_ >= maxWaitingBatches_) {
            if (!droppingBatches_) {
                droppingBatches_ = true;
                logger_.errorLog("Dropping observation batches: " + std::to_string(waitingBatches_) +
                                 " already wait for the store");
            }
            return;
        }
        droppingBatches_ = false;
        ++waitingBatches_;
    }
    ingestQueue_.async([this, store = store_, batch = std::move(batch), stored = std::move(stored)] {
        bool finished = false;
        {
            WexBase::UnfairLockGuard guard(lock_);
            --waitingBatches_;
            finished = ingestFinished_;
        }
        if (!finished) stored(store->ingest(batch));
    });
}

void StatsServiceHost::finishIngest() {
    {
        WexBase::UnfairLockGuard guard(lock_);
        ingestFinished_ = true;
    }
    // Waits for the batch being stored; the ones behind it see the flag.
    ingestQueue_.sync([] {});
}

void StatsServiceHost::query(const WexBase::Data& payload, std::function<void(std::optional<WexBase::Data>)> reply) {
    if (!store_) {
        reply(std::nullopt);
        return;
    }
    // The work holds what it uses, not the host, which may go before it runs.
    requestQueue_.async([logger = logger_, store = store_, payload, reply = std::move(reply)] {
        std::optional<StatsResponse> response;
        try {
            if (payload.size() > kWexStats2MaxPayloadBytes) {
                throw std::length_error("payload of " + std::to_string(payload.size()) + " bytes exceeds " +
                                        std::to_string(kWexStats2MaxPayloadBytes));
            }
            response = answer(*store, statsPropertyListDecoder().decode<StatsQuery>(payload));
        } catch (const std::exception& error) {
            const auto description = describe(error);
            logger.errorLog("Query failed: " + description);
            response = StatsResponse{StatsResponse::Failure{description}};
        }
        try {
            reply(statsPropertyListEncoder().encode(*response));
        } catch (const std::exception& error) {
            logger.errorLog("Failed to encode query response: " + describe(error));
            reply(std::nullopt);
        }
    });
}

void StatsServiceHost::deleteData(const std::string& deviceID, std::function<void(bool)> reply) {
    if (!store_) {
        reply(false);
        return;
    }
    requestQueue_.async([logger = logger_, store = store_, deviceID, reply = std::move(reply)] {
        try {
            store->deleteData(deviceID);
            logger.log("Deleted all stats data for " + LodoFoundation::shortID(deviceID));
            reply(true);
        } catch (const std::exception& error) {
            logger.errorLog("Failed to delete stats data for " + LodoFoundation::shortID(deviceID) + ": " +
                             describe(error));
            reply(false);
        }
    });
}

std::optional<XPCEndpoint> StatsServiceHost::statsServiceEndpoint() const {
    auto endpoint = endpointListener_ ? endpointListener_() : std::nullopt;
    logger_.log("Replying to getStatsServiceEndpoint request with endpoint " +
                (endpoint ? endpoint->description() : std::string("(none)")));
    return endpoint;
}

void StatsServiceHost::scheduleMaintenance() {
    if (!store_) return;
    maintenanceActivity_.setQualityOfService(QualityOfService::background);
    maintenanceActivity_.setInterval(kMaintenanceInterval);
    maintenanceActivity_.setTolerance(kMaintenanceTolerance);
    maintenanceActivity_.setRepeats(true);
    maintenanceActivity_.schedule([queue = requestQueue_, store = store_](
                                      BackgroundActivityScheduler::CompletionHandler completion) {
        queue.async([store, completion = std::move(completion)] {
            store->runMaintenance();
            completion(BackgroundActivityScheduler::Result::finished);
        });
    });
}

} // namespace WexStats
