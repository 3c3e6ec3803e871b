#pragma once

// Generated statistics for the benchmarks: one day of ten devices (four
// earbud headsets in ears five hours a day, one over-ear headset, the laptop
// host's own signals, two phones, two accessories) as rows and as batches,
// and a year of such days written through the store's own write path.

#include "stats/Records/ObservationBatch.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace StatsBench {

using WexStats::ObservationBatch;
using WexStats::SignalEvent;
using WexStats::StatsSignal;

inline constexpr std::int64_t kHour = 3600;

// One row of the day: an event or an observation of a device (-1: the host).
struct Entry {
    std::int64_t device;
    std::int64_t ts;
    bool isEvent;
    StatsSignal signal;
    std::int64_t value;
    std::int32_t part;
    std::int32_t chargeState;
};

class DayGenerator {
public:
    std::vector<ObservationBatch::DeviceRecord> devices;
    std::vector<Entry> entries;

    // The day that starts at dayStart (Unix seconds); the seed varies the RSSI, modes and adapter.
    explicit DayGenerator(std::int64_t dayStart, std::uint32_t seed = 56) : dayStart_(dayStart), random_(seed) {
        for (int i = 0; i < 4; ++i) {
            const auto device = addDevice("EARBUDS-" + std::to_string(i), 0, "Buds2,1");
            for (const std::int64_t start : {8 * kHour + 600 * i, 17 * kHour + 600 * i}) {
                headsetSession(device, start, start + 5 * kHour / 2, {2, 3}, true);
            }
        }
        headsetSession(addDevice("OVEREAR-0", 0, "Over1,1"), 9 * kHour, 17 * kHour, {0}, false);
        for (int i = 0; i < 2; ++i) allDay(addDevice("PHONE-" + std::to_string(i), 1, "Phone14,2"), 270, 90);
        for (int i = 0; i < 2; ++i) allDay(addDevice("ACCESSORY-" + std::to_string(i), 2, "Mouse2,1"), 900, 300);
        host();
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.ts < b.ts; });
    }

    // The day cut into batches of `size` entries, or of 5 to 30 when size is 0.
    std::vector<ObservationBatch> batches(int size) {
        std::mt19937 random(7);
        std::vector<ObservationBatch> result;
        for (std::size_t next = 0; next < entries.size();) {
            const std::size_t count = size > 0 ? size : std::uniform_int_distribution<int>(5, 30)(random);
            ObservationBatch batch;
            std::map<std::int64_t, std::int64_t> indexes;
            for (const std::size_t end = std::min(entries.size(), next + count); next < end; ++next) {
                const Entry& entry = entries[next];
                std::int64_t index = SignalEvent::systemDevice;
                if (entry.device >= 0) {
                    const auto [found, added] = indexes.try_emplace(entry.device, batch.devices.size());
                    if (added) batch.devices.push_back(devices[entry.device]);
                    index = found->second;
                }
                if (entry.isEvent) {
                    batch.events.push_back(
                        {.device = index, .ts = entry.ts, .signal = entry.signal, .value = entry.value});
                } else {
                    batch.battery.push_back({.device = index, .ts = entry.ts, .part = entry.part,
                                             .level = static_cast<std::int32_t>(entry.value),
                                             .chargeState = entry.chargeState, .quality = {}});
                }
            }
            result.push_back(std::move(batch));
        }
        return result;
    }

private:
    std::int64_t addDevice(std::string id, std::int64_t kind, std::string model) {
        devices.push_back({.id = std::move(id), .kind = kind, .model = std::move(model), .name = "Bench device"});
        return static_cast<std::int64_t>(devices.size() - 1);
    }
    void event(std::int64_t device, std::int64_t offset, StatsSignal signal, std::int64_t value) {
        entries.push_back({device, dayStart_ + offset, true, signal, value, 0, 0});
    }
    void battery(std::int64_t device, std::int64_t offset, std::int32_t part, std::int64_t level, bool charging) {
        entries.push_back({device, dayStart_ + offset, false, StatsSignal::presence, level, part, charging ? 1 : 0});
    }
    std::int64_t rssi() { return -3 * std::uniform_int_distribution<int>(15, 25)(random_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }

    void headsetSession(std::int64_t device, std::int64_t start, std::int64_t end, std::vector<std::int32_t> parts,
                        bool buds) {
        event(device, start, StatsSignal::presence, 1);
        event(device, start, StatsSignal::hostLSB, 0x112233);
        event(device, start, StatsSignal::hostConnection, 1);
        if (buds) {
            event(device, start + 5, StatsSignal::lidOpen, 1);
            event(device, start + 20, StatsSignal::inCaseLeft, 0);
            event(device, start + 20, StatsSignal::inCaseRight, 0);
            event(device, start + 30, StatsSignal::lidOpen, 0);
            event(device, start + 40, StatsSignal::inEarLeft, 1);
            event(device, start + 40, StatsSignal::inEarRight, 1);
        }
        for (std::int64_t t = start + 60; t < end; t += 30) {
            if (chance(0.75)) event(device, t, StatsSignal::rssiFloor, rssi());
            if ((t - start) % 120 == 0) {
                for (const std::int32_t part : parts) battery(device, t, part, 100 - (t - start) / 360, false);
                if (buds && (t - start) % 600 == 0) battery(device, t, 1, 80, false);
            }
            if ((t - start) % 600 == 0)
                event(device, t, StatsSignal::audioState, std::uniform_int_distribution<int>(0, 2)(random_));
            if ((t - start) % 1200 == 0)
                event(device, t, StatsSignal::listeningMode, std::uniform_int_distribution<int>(0, 3)(random_));
        }
        if (buds) {
            event(device, end - 40, StatsSignal::inEarLeft, 0);
            event(device, end - 40, StatsSignal::inEarRight, 0);
            event(device, end - 20, StatsSignal::inCaseLeft, 1);
            event(device, end - 20, StatsSignal::inCaseRight, 1);
        }
        event(device, end, StatsSignal::hostConnection, 0);
        event(device, end + 120, StatsSignal::presence, 0);
    }

    // A device seen all day: charging at night, a battery sample and RSSI at fixed periods.
    void allDay(std::int64_t device, std::int64_t batteryPeriod, std::int64_t rssiPeriod) {
        for (std::int64_t t = 0; t < 86400; t += rssiPeriod) {
            if (t % batteryPeriod == 0) {
                const bool charging = t < 6 * kHour;
                battery(device, t, 0, charging ? 40 + t * 60 / (6 * kHour) : 100 - (t - 6 * kHour) / 1200, charging);
            }
            event(device, t, StatsSignal::rssiFloor, rssi());
        }
    }

    // The laptop's own signals: its battery every minute, sleep at night, the adapter.
    void host() {
        event(-1, 1 * kHour, StatsSignal::systemPower, 0);
        event(-1, 7 * kHour, StatsSignal::systemPower, 1);
        for (std::int64_t t = 7 * kHour; t < 24 * kHour; t += 60) {
            event(-1, t, StatsSignal::hostCurrentCapacity, 5000 - (t - 7 * kHour) / 30);
            if (t % (2 * kHour) == 0) {
                event(-1, t, StatsSignal::adapterWatts, chance(0.5) ? 96 : 0);
                event(-1, t, StatsSignal::hostMaxCapacity, 5100);
            }
        }
    }

    std::int64_t dayStart_;
    std::mt19937 random_;
};

// The year the maintenance benchmark reads: 365 generated days ending at
// kYearEnd in zone kYearZone, each day's batches ingested in order on an
// injected clock with a maintenance pass every 30 simulated minutes. Made
// once and kept beside the benchmark as "stats-year-v<kYearVersion>.sqlite";
// answers its path.
inline constexpr int kYearVersion = 1;
inline constexpr std::int64_t kYearEnd = 1765756800; // 2025-12-15 00:00 UTC
inline constexpr const char* kYearZone = "Europe/Berlin";
std::filesystem::path statsYearDatabase();

} // namespace StatsBench
