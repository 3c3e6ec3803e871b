// The frame every question shares, and the timeline question: the device's
// events replayed bucket by bucket, its battery observations folded per
// bucket and part.

#include "stats/Store/StatsStore.hpp"

#include "stats/Records/BatteryObservationQuality.hpp"
#include "stats/Records/SaturatingSeconds.hpp"
#include "stats/Records/StatsTimestamp.hpp"
#include "stats/SQLite/SQLiteConnection.hpp"
#include "stats/SQLite/SQLiteError.hpp"

#include <algorithm>
#include <limits>

namespace WexStats {

// Orphaned sessions are recovered before the identifier is resolved, so a question reads the store
// after that repair. This enters queue_ with sync, so the caller must not be on the queue yet;
// timeline() calls it before its own sync block for that reason.
std::vector<std::int64_t> StatsStore::questionKeys(const std::string& identifier) {
    queue_.sync([this] { recoverOrphanedSessions(); });
    return deviceKeys(identifier);
}

// The error is thrown again even after recover() has run: the question that met the corruption
// still fails, and the caller has to ask again. Exceptions other than SQLiteError pass straight
// through.
void StatsStore::withCorruptionRecovery(const std::function<void()>& body) {
    WEX_ASSERT_ON_QUEUE(queue_);
    try {
        body();
    } catch (const SQLiteError& error) {
        if (error.isCorruption()) recover();
        throw;
    }
}

// Throws instead of returning an optional, so a date without a valid timestamp ends the question
// with an error and is not mistaken for an empty range.
std::int64_t StatsStore::questionSeconds(WexBase::Date date) {
    const auto seconds = statsTimestamp(date);
    if (!seconds) throw WexBase::Error("The question's instant is not a valid time");
    return *seconds;
}

namespace {

// ceil((end - start) / width) for start < end and width > 0, in unsigned
// arithmetic: the difference of two 64-bit times always fits there.
std::uint64_t bucketCount(std::int64_t start, std::int64_t end, std::int64_t width) {
    const std::uint64_t span = static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start);
    const auto step = static_cast<std::uint64_t>(width);
    // A partial last bucket counts as one: from 0 to 250 by 100 there are 2 whole buckets and 50
    // seconds left over, which gives 3.
    return span / step + (span % step != 0 ? 1 : 0);
}

// start + width * floor((ts - start) / width) for ts >= start; the result
// lies between start and ts, so the unsigned wrap-around gives it exactly.
std::int64_t bucketOf(std::int64_t ts, std::int64_t start, std::int64_t width) {
    // With start 1000, width 300 and ts 1750 the offset is 750, which holds 2 whole widths, so the
    // bucket starts at 1000 + 600 = 1600.
    const std::uint64_t offset = static_cast<std::uint64_t>(ts) - static_cast<std::uint64_t>(start);
    const auto step = static_cast<std::uint64_t>(width);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(start) + offset / step * step);
}

} // namespace

// Merges the rows of the identifier's device keys into one log, then integrates that log one
// bucket at a time, handing the final state of each bucket to the next. The whole read runs in one
// block on queue_. Invalid dates, too many buckets and database errors reach the caller as
// exceptions.
StatsTimeline StatsStore::timeline(const std::string& identifier, const StatsRange& range) {
    const std::vector<std::int64_t> keys = questionKeys(identifier);
    return queue_.sync([&] {
        StatsTimeline answer{.range = range, .buckets = {}};
        withCorruptionRecovery([&] {
            const std::int64_t start = questionSeconds(range.start);
            const std::int64_t end = questionSeconds(range.end);
            const std::int64_t width = range.bucketSeconds;
            // This has to come before bucketCount, which divides by the width and assumes start <
            // end. The answer then holds the range and no buckets.
            if (keys.empty() || start >= end || width <= 0) return;
            // The count is checked before the first read, so an oversized range costs no query and
            // the loop below is bounded by kMaxTimelineBuckets.
            if (const std::uint64_t count = bucketCount(start, end, width); count > kMaxTimelineBuckets) {
                throw StatsTimelineLimitError("Timeline of " + std::to_string(count) + " buckets exceeds the limit of " +
                                              std::to_string(kMaxTimelineBuckets));
            }

            SQLiteConnection& connection = requireConnection();
            std::vector<SignalTimelineIntegrator::Event> allEvents;
            std::vector<std::int64_t> instants;
            // Per signal, the value current at start and the time it was set.
            std::map<StatsSignal, std::pair<std::int64_t, std::int64_t>> starting;
            for (const std::int64_t key : keys) {
                const auto keyEvents = events(key, start, end);
                allEvents.insert(allEvents.end(), keyEvents.begin(), keyEvents.end());
                const auto keyInstants = activityPoints(key, start, end);
                instants.insert(instants.end(), keyInstants.begin(), keyInstants.end());
                // This is the lookup of lastValues with ts added, because the values of several
                // keys must be compared by age. A signal outside sessionSignals starts without a
                // value and gains one at its first event in the range.
                for (const StatsSignal signal : sessionSignals) {
                    const auto statement = connection.prepare(
                        "SELECT ts, value FROM event WHERE device_key = ? AND signal = ? AND ts < ? "
                        "ORDER BY ts DESC, seq DESC LIMIT 1");
                    const SQLiteStatement::ResetOnExit resetting(*statement);
                    statement->bind({key, WexFoundation::rawValue(signal), start});
                    if (!statement->step()) continue;
                    const std::int64_t ts = statement->columnInt64(0);
                    // The latest earlier event wins; on a tie, the key read first.
                    const auto found = starting.find(signal);
                    // If one key has held 1 since 900 and another 0 since 950, the signal starts
                    // at 0.
                    if (found == starting.end() || found->second.first < ts) {
                        starting[signal] = {ts, statement->columnInt64(1)};
                    }
                }
            }
            // Each key's events arrive ordered by ts and seq. A stable sort keeps that order among
            // events of the same second, where a plain sort could swap two of them and leave the
            // wrong value current.
            std::stable_sort(allEvents.begin(), allEvents.end(),
                             [](const auto& a, const auto& b) { return a.ts < b.ts; });
            // Keys may share instants. The duplicates can stay, since a repeated point credits
            // nothing.
            std::sort(instants.begin(), instants.end());
            SignalTimelineIntegrator::SignalValues state;
            for (const auto& [signal, entry] : starting) state[signal] = entry.second;

            // The samples are keyed by bucketOf with the same start and width as the loop below,
            // so its q finds them by exact match. Changing how either side steps would silently
            // lose the battery parts.
            const auto samples = timelineBatterySamples(keys, start, end, width);
            auto nextEvent = allEvents.begin();
            // For start 0, end 250 and width 100, q takes the values 0, 100 and 200, and the last
            // bucket is cut short at 250.
            std::int64_t q = start;
            while (true) {
                // Saturated, r still reaches past end: the bucket ends there.
                const std::int64_t r = addSaturating(q, width);
                const std::int64_t s = std::min(r, end);
                const bool last = r >= end;
                // An event on an inner boundary opens the later bucket; one at end closes the last.
                const auto eventsEnd = std::find_if(nextEvent, allEvents.end(), [&](const auto& event) {
                    return last ? event.ts > s : event.ts >= s;
                });
                // Instants on a boundary belong to both buckets.
                const auto instantsBegin = std::lower_bound(instants.begin(), instants.end(), q);
                const auto instantsEnd = std::upper_bound(instantsBegin, instants.end(), s);
                // The credit cap applies within each bucket, because a bucket's end acts as a
                // point of its own. With a cap of 2100, a silence from 3000 to 7200 that is split
                // at 3600 gives 600 seconds to the first bucket and 2100 to the second, where one
                // undivided span would give 2100 in total.
                const auto result = SignalTimelineIntegrator::integrate(
                    q, s, state, std::span(nextEvent, eventsEnd), std::span(instantsBegin, instantsEnd),
                    configuration_.maxCreditGap);
                // Carrying the state over keeps a value current through later buckets in which no
                // event mentions it.
                state = result.finalState();
                nextEvent = eventsEnd;

                // The three sums need not add up to the bucket's width: time beyond the credit
                // cap, and time before audioState has a value, lands in none of them. Values 2 and
                // 3 both count as call time.
                StatsTimelineBucket bucket{
                    .start = WexBase::Date::fromUnixTime(static_cast<double>(q)),
                    .parts = {},
                    .listeningSeconds = result.seconds(StatsSignal::audioState, 1),
                    .callSeconds = addSaturating(result.seconds(StatsSignal::audioState, 2),
                                                 result.seconds(StatsSignal::audioState, 3)),
                    .idleSeconds = result.seconds(StatsSignal::audioState, 0)};
                // A bucket without battery rows keeps an empty list of parts; it is still part of
                // the answer.
                if (const auto found = samples.find(q); found != samples.end()) bucket.parts = found->second;
                answer.buckets.push_back(std::move(bucket));
                if (last) break;
                q = s;
            }
        });
        return answer;
    });
}

// Folds the rows into one accumulator per bucket and part, then turns these into samples keyed by
// bucket start. The width must be positive, since bucketOf divides by it. The end is exclusive
// here, unlike in events(): when the width divides the range evenly, a row at end would open a
// bucket that timeline() does not have.
std::map<std::int64_t, std::vector<StatsTimelinePartSample>> StatsStore::timelineBatterySamples(
    std::span<const std::int64_t> deviceKeys, std::int64_t start, std::int64_t end, std::int64_t bucketSeconds) {
    WEX_ASSERT_ON_QUEUE(queue_);
    struct Row {
        std::int32_t part = 0;
        std::int64_t ts = 0;
        std::int32_t level = 0;
        bool charging = false;
        bool reliable = false;
    };
    // The defaulted comparison goes by member order, bucket before part. Swapping the two members
    // would change the map order that the final loop relies on.
    struct BucketPartKey {
        std::int64_t bucket = 0;
        std::int32_t part = 0;
        auto operator<=>(const BucketPartKey&) const = default;
    };
    // levelMin and levelMax start at the opposite ends of 0 to 100, so the first reliable level in
    // that range replaces both. Until then they are no measurements.
    struct Accumulator {
        std::int32_t levelFirst = 0;
        std::int32_t levelLast = 0;
        std::int32_t levelMin = 100;
        std::int32_t levelMax = 0;
        std::int64_t levelSum = 0;
        std::int64_t reliableCount = 0;
        std::int64_t chargingCount = 0;
        std::int64_t sampleCount = 0;
    };

    // Only the number of markers depends on the keys; every value is bound.
    std::string sql = "SELECT part, ts, level, charge_state, quality FROM battery_obs WHERE device_key IN (";
    // Three keys give "?,?,?". timeline() returns early when there are no keys, so it does not ask
    // for an empty list.
    for (std::size_t i = 0; i < deviceKeys.size(); ++i) sql += i == 0 ? "?" : ",?";
    // The order by ts is what makes levelFirst and levelLast the earliest and latest reliable
    // levels of a bucket.
    sql += ") AND ts >= ? AND ts < ? ORDER BY ts";
    // The values must follow the markers: first the keys, then start, then end.
    std::vector<SQLiteValue> values(deviceKeys.begin(), deviceKeys.end());
    values.emplace_back(start);
    values.emplace_back(end);

    std::map<BucketPartKey, Accumulator> accumulators;
    {
        const auto statement = requireConnection().prepare(sql);
        const SQLiteStatement::ResetOnExit resetting(*statement);
        statement->bind(values);
        while (statement->step()) {
            const Row row{.part = static_cast<std::int32_t>(statement->columnInt64(0)),
                          .ts = statement->columnInt64(1),
                          .level = static_cast<std::int32_t>(statement->columnInt64(2)),
                          .charging = statement->columnInt64(3) != 0,
                          .reliable = BatteryObservationQuality{static_cast<std::int32_t>(statement->columnInt64(4))}
                                          .isReliableLevel()};
            Accumulator& a = accumulators[BucketPartKey{bucketOf(row.ts, start, bucketSeconds), row.part}];
            // Both counts are raised before the reliability check, so a row with an unreliable
            // level still tells whether the part was charging.
            ++a.sampleCount;
            if (row.charging) ++a.chargingCount;
            if (!row.reliable) continue;
            // The test uses reliableCount and not sampleCount, because unreliable rows may come
            // before the first usable level.
            if (a.reliableCount == 0) a.levelFirst = row.level;
            a.levelLast = row.level;
            a.levelMin = std::min(a.levelMin, row.level);
            a.levelMax = std::max(a.levelMax, row.level);
            a.levelSum += row.level;
            ++a.reliableCount;
        }
    }

    // The map runs by bucket, then part: each list comes out by part.
    std::map<std::int64_t, std::vector<StatsTimelinePartSample>> samples;
    for (const auto& [key, a] : accumulators) {
        const auto position = WexFoundation::fromRawValue<WexFoundation::Battery::Position>(key.part);
        // Rows whose part number matches no battery position were folded like the rest and are
        // dropped here.
        if (!position) continue;
        const bool reliable = a.reliableCount > 0;
        // Without a reliable level the fields are 0, which hides the starting 100 of levelMin and
        // avoids a division by zero; isReliable tells this apart from a measured 0. The average is
        // cut to a whole number, so 50 and 51 give 50. Mostly charging needs a strict majority: 3
        // of 4 samples qualify, 2 of 4 do not.
        samples[key.bucket].push_back(StatsTimelinePartSample{
            .part = *position,
            .levelFirst = reliable ? a.levelFirst : 0,
            .levelLast = reliable ? a.levelLast : 0,
            .levelMin = reliable ? a.levelMin : 0,
            .levelMax = reliable ? a.levelMax : 0,
            .levelAverage = reliable ? a.levelSum / a.reliableCount : 0,
            .isMostlyCharging = a.chargingCount * 2 > a.sampleCount,
            .isReliable = reliable,
            .sampleCount = a.sampleCount});
    }
    return samples;
}

} // namespace WexStats
