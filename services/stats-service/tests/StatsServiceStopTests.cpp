// The statistics service's ordered stop: the real executable on a private
// session bus, SIGTERM while a writer changes the registry's keys in the
// app-group suite and a client floods it with batches. It ends with status
// 0, in time, and without a sanitizer report.

#include "stats/Query/StatsCoders.hpp"
#include "stats/Records/ObservationBatch.hpp"
#include "stats/Service/StatsServiceNames.hpp"
#include "stats/Service/WexStats2Protocol.hpp"

#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "testing/StopUnderLoad.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace WexStats;
using namespace std::chrono_literals;

namespace {

platform::xpc::BusServiceAddress statsService() { return platform::xpc::BusServiceAddress::xpcService(kDeviceStatsServiceName()); }

WexBase::Data batchBytes(int number) {
    ObservationBatch batch;
    batch.devices.push_back({.id = "PHONE-" + std::to_string(number), .kind = 1, .model = "Phone1,1", .name = "Phone"});
    batch.events.push_back({.device = 0, .ts = 1765800000 + number, .signal = StatsSignal::hostConnection, .value = 1});
    return statsPropertyListEncoder().encode(batch);
}

void floodWithBatches(const std::stop_token& stop) {
    platform::xpc::XPCClient client(statsService(), {.reconnectAutomatically = false, .connectTimeout = 10s});
    client.connect();
    for (int number = 0; !stop.stop_requested(); ++number) {
        const auto service = client.serviceObject();
        if (!service) break;
        try {
            service->send(kWexStats2IngestMember, {platform::xpc::XPCObject::data(batchBytes(number))});
        } catch (const std::exception&) {
            break; // the service is gone
        }
        std::this_thread::sleep_for(1ms);
    }
    while (!stop.stop_requested()) std::this_thread::sleep_for(5ms);
}

TEST(StatsServiceStop, EndsWithStatusZeroWhileItsSuitesChangeAndBatchesArrive) {
    const int rounds = WexTesting::stopRounds();
    for (int round = 0; round < rounds; ++round) {
        WexTesting::StopRoundHome home({kDeviceStatsServiceName()});
        const auto outcome = WexTesting::stopUnderLoad({
            .arguments = {WEXLO_STATS_SERVICE_EXECUTABLE},
            .ready = [](const std::string&) {
                platform::xpc::XPCClient probe(statsService(), {.reconnectAutomatically = false, .connectTimeout = 10s});
                probe.connect();
                return probe.serviceObject().has_value();
            },
            .load = [](std::stop_token stop) {
                // The registry's custom names ("cd") change in the suite the service watches.
                std::jthread writer([](std::stop_token writing) {
                    WexTesting::changeSuiteKey(WexFoundation::wexloAppGroupIdentifier(), platform::paths::preferencesDirectory(),
                                               "cd", writing);
                });
                std::stop_callback forward(stop, [&writer] { writer.request_stop(); });
                floodWithBatches(stop);
            },
        });
        EXPECT_EQ(outcome.problem(), "") << "round " << round;
        EXPECT_TRUE(home.bus->stop());
    }
}

} // namespace
