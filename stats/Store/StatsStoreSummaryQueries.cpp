// The usage summaries: over a range from the raw rows, and over all time
// from the roll-ups, the lifetime tables and the raw tail no roll-up covers.

#include "stats/Store/StatsStore.hpp"

#include "stats/Records/AddressLSB.hpp"
#include "stats/Records/SaturatingSeconds.hpp"
#include "stats/Records/StatsTimestamp.hpp"
#include "stats/SQLite/SQLiteConnection.hpp"

#include <algorithm>
#include <array>

namespace WexStats {

using WexFoundation::Battery;
using WexFoundation::ListeningMode;

namespace {

// Among equally large entries the smallest key wins, so answers repeat.
template <class Key>
std::optional<Key> largestEntry(const std::map<Key, std::int64_t>& totals, bool positiveOnly) {
    std::optional<Key> chosen;
    std::int64_t largest = 0;
    for (const auto& [key, total] : totals) {
        // With positiveOnly set, a map holding nothing above zero gives no answer.
        if (positiveOnly && total <= 0) continue;
        // Testing chosen lets a first entry of zero or less in when positiveOnly is off. The map
        // runs in key order and the comparison is strict, so totals of 5, 9 and 9 for keys 1, 2
        // and 3 choose key 2.
        if (!chosen || total > largest) {
            chosen = key;
            largest = total;
        }
    }
    return chosen;
}

// Zero totals are allowed here, so a host with 0 seconds can still be named. Only an empty map
// gives no host.
std::optional<WexBase::Data> hostChoice(const std::map<std::int64_t, std::int64_t>& hostTotals) {
    const auto host = largestEntry(hostTotals, false);
    if (!host) return std::nullopt;
    return addressLSBData(*host, 3);
}

// Only positive drains count; a part that is no battery position answers none.
std::optional<Battery::Position> partChoice(const std::map<std::int32_t, std::int64_t>& partDrains) {
    const auto part = largestEntry(partDrains, true);
    if (!part) return std::nullopt;
    // If the largest drain belongs to an unknown part number, the answer is empty. The next
    // largest part does not step in.
    return WexFoundation::fromRawValue<Battery::Position>(*part);
}

// Seconds are summed as integers and become doubles only here, on their way into the summary.
void addSeconds(double& field, std::int64_t seconds) { field += static_cast<double>(seconds); }

// map[key] creates a missing entry at 0, so a key shows up in the map even when 0 seconds are
// added.
template <class Key>
void addSeconds(std::map<Key, double>& map, Key key, std::int64_t seconds) {
    addSeconds(map[key], seconds);
}

// An all-zero split becomes empty; the in-ear map stays as it is.
void applySplitRule(DeviceUsageSummary& summary) {
    const auto& split = summary.listeningModeSplit;
    // One mode above zero keeps the whole split, zero entries included: 0, 50 and 0 stays as three
    // entries. For an empty map the test is true and clearing changes nothing.
    if (std::all_of(split.begin(), split.end(), [](const auto& entry) { return entry.second == 0; })) {
        summary.listeningModeSplit.clear();
    }
}

// The nine roll-up columns the all-time summary adds up, in the order of its totals.
constexpr const char* kRollupSums = "COALESCE(SUM(listening_s), 0), COALESCE(SUM(call_s), 0),\n"
                                    "COALESCE(SUM(in_ear_l_s), 0), COALESCE(SUM(in_ear_r_s), 0),\n"
                                    "COALESCE(SUM(anc_s), 0), COALESCE(SUM(transparency_s), 0), "
                                    "COALESCE(SUM(adaptive_s), 0),\n"
                                    "COALESCE(SUM(lid_opens), 0), COALESCE(SUM(disconnects), 0)";

// One key's all-time totals: roll-up sums first, then the raw tail.
struct AllTimeTotals {
    std::int64_t listening = 0;
    std::int64_t call = 0;
    std::int64_t inEarLeft = 0;
    std::int64_t inEarRight = 0;
    std::int64_t noiseCancellation = 0;
    std::int64_t transparency = 0;
    std::int64_t adaptive = 0;
    std::int64_t lidOpens = 0;
    std::int64_t disconnects = 0;

    // The fields in the order of the roll-up sums' columns.
    static constexpr std::array<std::int64_t AllTimeTotals::*, 9> kColumns = {
        &AllTimeTotals::listening,  &AllTimeTotals::call,     &AllTimeTotals::inEarLeft,
        &AllTimeTotals::inEarRight, &AllTimeTotals::noiseCancellation, &AllTimeTotals::transparency,
        &AllTimeTotals::adaptive,   &AllTimeTotals::lidOpens, &AllTimeTotals::disconnects};

    // The member pointer lets the roll-up columns and the raw tail share one saturating addition.
    void add(std::int64_t AllTimeTotals::*field, std::int64_t value) { this->*field = addSaturating(this->*field, value); }
    // Column n goes into the field at kColumns[n]. The SQL text and that array must change
    // together, since a swapped pair would mix two totals without any error.
    void addRow(const SQLiteStatement& statement) {
        for (std::size_t column = 0; column < kColumns.size(); ++column) {
            add(kColumns[column], statement.columnInt64(static_cast<int>(column)));
        }
    }
};

} // namespace

// Answers for start up to but not including end. The summary is built on queue_ and assigned only
// when complete.
DeviceUsageSummary StatsStore::summary(const std::string& identifier, WexBase::Date start, WexBase::Date end) {
    const std::vector<std::int64_t> keys = questionKeys(identifier);
    return queue_.sync([&] {
        DeviceUsageSummary answer;
        withCorruptionRecovery([&] {
            const std::int64_t from = questionSeconds(start);
            const std::int64_t to = questionSeconds(end);
            // An empty or reversed range, or an identifier without keys, leaves the default
            // summary.
            if (keys.empty() || from >= to) return;
            answer = rangeSummary(keys, from, to);
        });
        return answer;
    });
}

// Reads the day watermark once and hands it to allTimeTotals for all the keys, while the hour
// watermark is looked up there for each key.
DeviceUsageSummary StatsStore::allTimeSummary(const std::string& identifier) {
    const std::vector<std::int64_t> keys = questionKeys(identifier);
    return queue_.sync([&] {
        if (keys.empty()) return DeviceUsageSummary{};
        // Read once, so the raw tails of all keys end at the same second.
        const std::int64_t now = nowTimestamp();
        // Outside the corruption rule: its error passes unchanged.
        const std::int64_t dayWatermark =
            requireConnection()
                .queryInt64("SELECT value FROM meta WHERE key = ?", {std::string("rollup_day_last")})
                .value_or(0);
        DeviceUsageSummary answer;
        withCorruptionRecovery([&] { answer = allTimeTotals(keys, dayWatermark, now); });
        return answer;
    });
}

// Replays the raw rows of each key over the range and adds the results. Two devices in use at the
// same time therefore both count, and the total can exceed the length of the range.
DeviceUsageSummary StatsStore::rangeSummary(std::span<const std::int64_t> deviceKeys, std::int64_t start,
                                            std::int64_t end) {
    WEX_ASSERT_ON_QUEUE(queue_);
    SQLiteConnection& connection = requireConnection();
    DeviceUsageSummary summary;
    std::map<std::int64_t, std::int64_t> hostTotals;
    std::map<std::int32_t, std::int64_t> partDrains;
    for (const std::int64_t key : deviceKeys) {
        // Each key on its own, from its own starting state.
        const auto r = SignalTimelineIntegrator::integrate(start, end, lastValues(key, sessionSignals, start),
                                                           events(key, start, end), activityPoints(key, start, end),
                                                           configuration_.maxCreditGap);
        const auto s = [&](StatsSignal signal, std::int64_t value) { return r.seconds(signal, value); };
        addSeconds(summary.listeningTime, s(StatsSignal::audioState, 1));
        // Both call states count: 40 seconds in state 2 and 20 in state 3 add 60.
        addSeconds(summary.callTime, addSaturating(s(StatsSignal::audioState, 2), s(StatsSignal::audioState, 3)));
        addSeconds(summary.connectedTime, s(StatsSignal::hostConnection, 1));
        // Added even when 0, so both buds have an entry in the map.
        addSeconds(summary.timeInEarPerPart, Battery::Position::leftBud, s(StatsSignal::inEarLeft, 1));
        addSeconds(summary.timeInEarPerPart, Battery::Position::rightBud, s(StatsSignal::inEarRight, 1));
        // Lid openings and disconnects are numbers of transitions, not seconds.
        summary.lidOpenCount = addSaturating(summary.lidOpenCount, r.transitions(StatsSignal::lidOpen, 1));
        summary.disconnectCount =
            addSaturating(summary.disconnectCount, r.transitions(StatsSignal::hostConnection, 1, 0));
        // Gives each mode an entry, zero or not. Whether the split is worth keeping is decided
        // after the last key.
        for (const ListeningMode mode : WexFoundation::allCases<ListeningMode>()) {
            addSeconds(summary.listeningModeSplit, mode, s(StatsSignal::listeningMode, WexFoundation::rawValue(mode)));
        }
        // Host values are not known beforehand, so the table is walked. Seconds add up across
        // keys: 300 and 200 on one host make 500 and beat another host's 400.
        if (const auto hosts = r.secondsTable().find(StatsSignal::hostLSB); hosts != r.secondsTable().end()) {
            for (const auto& [host, seconds] : hosts->second) hostTotals[host] = addSaturating(hostTotals[host], seconds);
        }
        // Drains are only gathered here. The part is chosen after the loop from the sums over all
        // keys.
        for (const BatteryPartAggregate& part : hourBatteryParts(key, start, end)) {
            partDrains[part.part] = addSaturating(partDrains[part.part], part.drained);
        }
        // A session that overlaps the range counts as one whole. One from 1800 to 2200 counts both
        // for 1000 to 2000 and for 2000 to 3000, so counts of neighbouring ranges cannot simply be
        // added. An open session has a null ended_at, fails the comparison and is not counted.
        summary.sessionCount = addSaturating(
            summary.sessionCount,
            connection
                .queryInt64("SELECT COUNT(*) FROM session WHERE device_key = ? AND ended_at >= ? AND started_at < ?",
                            {key, start, end})
                .value_or(0));
        // Charge cycles follow the same overlap rule as the sessions above.
        summary.chargeCycleCount = addSaturating(
            summary.chargeCycleCount,
            connection
                .queryInt64(
                    "SELECT COUNT(*) FROM charge_cycle WHERE device_key = ? AND ended_at >= ? AND started_at < ?",
                    {key, start, end})
                .value_or(0));
    }
    // Host and part are chosen from the totals over all keys, not key by key.
    summary.mostlyUsedWithDeviceLSB = hostChoice(hostTotals);
    summary.fastestDrainingBattery = partChoice(partDrains);
    applySplitRule(summary);
    return summary;
}

// Joins three stretches per key: the day roll-ups, the hour roll-ups from the day watermark to the
// tail start, and the raw rows from there to now. With a day watermark of 86400, an hour watermark
// of 97200 and now at 98000, the hour rows cover 86400 to 97200 and the replay the last 800
// seconds.
DeviceUsageSummary StatsStore::allTimeTotals(std::span<const std::int64_t> deviceKeys, std::int64_t dayWatermark,
                                             std::int64_t now) {
    WEX_ASSERT_ON_QUEUE(queue_);
    SQLiteConnection& connection = requireConnection();
    DeviceUsageSummary summary;
    for (const std::int64_t key : deviceKeys) {
        AllTimeTotals totals;
        {
            const auto statement =
                connection.prepare(std::string("SELECT ") + kRollupSums + " FROM rollup_day WHERE device_key = ?");
            const SQLiteStatement::ResetOnExit resetting(*statement);
            statement->bind({key});
            // A sum without GROUP BY gives one row even when nothing matches, and COALESCE turns
            // its nulls into 0.
            if (statement->step()) totals.addRow(*statement);
        }
        // A key without a stored watermark starts from 0.
        const std::int64_t hourWatermark =
            connection.queryInt64("SELECT value FROM meta WHERE key = ?", {hourWatermarkKey(key)}).value_or(0);
        // The later watermark wins, so time already in the day roll-ups is not replayed. With an
        // hour watermark of 50000 and a day watermark of 86400 the tail starts at 86400, and the
        // hour query below covers an empty range.
        const std::int64_t tailStart = std::max(hourWatermark, dayWatermark);
        {
            // Hours at or after the tail start are replayed from the raw rows
            // below; after a merge the table may already hold some of them.
            const auto statement = connection.prepare(std::string("SELECT ") + kRollupSums +
                                                      " FROM rollup_hour WHERE device_key = ? AND hour >= ? AND "
                                                      "hour < ?");
            const SQLiteStatement::ResetOnExit resetting(*statement);
            statement->bind({key, dayWatermark, tailStart});
            if (statement->step()) totals.addRow(*statement);
        }
        // Nothing is left to replay if the roll-ups reach up to now, or past it when the clock
        // reads earlier than the watermark.
        if (tailStart < now) {
            const auto r = SignalTimelineIntegrator::integrate(
                tailStart, now, lastValues(key, sessionSignals, tailStart), events(key, tailStart, now),
                activityPoints(key, tailStart, now), configuration_.maxCreditGap);
            using T = AllTimeTotals;
            const auto add = [&](std::int64_t T::*field, std::int64_t value) { totals.add(field, value); };
            // The tail adds to the same fields as the roll-up sums, so each line must measure what
            // its column holds: audio state 1 for listening, states 2 and 3 together for calls.
            add(&T::listening, r.seconds(StatsSignal::audioState, 1));
            add(&T::call, addSaturating(r.seconds(StatsSignal::audioState, 2), r.seconds(StatsSignal::audioState, 3)));
            add(&T::inEarLeft, r.seconds(StatsSignal::inEarLeft, 1));
            add(&T::inEarRight, r.seconds(StatsSignal::inEarRight, 1));
            // Modes 1, 2 and 3 are the values that closeSession stores as anc_s, transparency_s
            // and adaptive_s.
            add(&T::noiseCancellation, r.seconds(StatsSignal::listeningMode, 1));
            add(&T::transparency, r.seconds(StatsSignal::listeningMode, 2));
            add(&T::adaptive, r.seconds(StatsSignal::listeningMode, 3));
            add(&T::lidOpens, r.transitions(StatsSignal::lidOpen, 1));
            add(&T::disconnects, r.transitions(StatsSignal::hostConnection, 1, 0));
        }
        // Only now do the key's totals, roll-ups and tail together, join the summary shared by all
        // keys.
        addSeconds(summary.listeningTime, totals.listening);
        addSeconds(summary.callTime, totals.call);
        addSeconds(summary.timeInEarPerPart, Battery::Position::leftBud, totals.inEarLeft);
        addSeconds(summary.timeInEarPerPart, Battery::Position::rightBud, totals.inEarRight);
        // Fills three named modes, whereas rangeSummary goes through all cases of ListeningMode.
        addSeconds(summary.listeningModeSplit, ListeningMode::noiseCancellation, totals.noiseCancellation);
        addSeconds(summary.listeningModeSplit, ListeningMode::transparency, totals.transparency);
        addSeconds(summary.listeningModeSplit, ListeningMode::adaptive, totals.adaptive);
        summary.lidOpenCount = addSaturating(summary.lidOpenCount, totals.lidOpens);
        summary.disconnectCount = addSaturating(summary.disconnectCount, totals.disconnects);

        // These figures come from the lifetime table and not from the tail. closeSession raises
        // session_count and connected_s as a session ends, so a session still open can show in the
        // listening time before it shows here.
        const auto statement =
            connection.prepare("SELECT session_count, connected_s, charge_cycles FROM alltime WHERE device_key = ?");
        const SQLiteStatement::ResetOnExit resetting(*statement);
        statement->bind({key});
        // A key without a lifetime row adds nothing to these three figures.
        if (statement->step()) {
            summary.sessionCount = addSaturating(summary.sessionCount, statement->columnInt64(0));
            addSeconds(summary.connectedTime, statement->columnInt64(1));
            summary.chargeCycleCount = addSaturating(summary.chargeCycleCount, statement->columnInt64(2));
        }
    }
    // Part and host have their own tables and are chosen over all keys at once, outside the loop.
    summary.fastestDrainingBattery = allTimeFastestDrainingPart(deviceKeys);
    summary.mostlyUsedWithDeviceLSB = allTimeMostUsedHost(deviceKeys);
    // Has to follow the last key, so that it judges the summed split.
    applySplitRule(summary);
    return summary;
}

// Sums the drains that recordSessionParts stored for each session. The join is needed because the
// device key is looked up on the session row.
std::optional<Battery::Position> StatsStore::allTimeFastestDrainingPart(std::span<const std::int64_t> deviceKeys) {
    WEX_ASSERT_ON_QUEUE(queue_);
    std::map<std::int32_t, std::int64_t> partDrains;
    const auto statement = requireConnection().prepare("SELECT p.part, COALESCE(SUM(p.drained_pct), 0)\n"
                                                       "FROM session_part p JOIN session s ON s.session_id = "
                                                       "p.session_id\n"
                                                       "WHERE s.device_key = ? GROUP BY p.part");
    for (const std::int64_t key : deviceKeys) {
        // Resets the shared statement at the end of each round, so the next key can be bound.
        const SQLiteStatement::ResetOnExit resetting(*statement);
        statement->bind({key});
        while (statement->step()) {
            const auto part = static_cast<std::int32_t>(statement->columnInt64(0));
            // Adds across keys before choosing. Drains of 30 and 25 for one part make 55 and beat
            // another part's 40.
            partDrains[part] = addSaturating(partDrains[part], statement->columnInt64(1));
        }
    }
    return partChoice(partDrains);
}

// Uses the seconds that closeSession collects per device and host, so a session counts towards its
// host once it has closed.
std::optional<WexBase::Data> StatsStore::allTimeMostUsedHost(std::span<const std::int64_t> deviceKeys) {
    WEX_ASSERT_ON_QUEUE(queue_);
    std::map<std::int64_t, std::int64_t> hostTotals;
    const auto statement = requireConnection().prepare("SELECT host_lsb, seconds FROM host_affinity WHERE device_key = ?");
    for (const std::int64_t key : deviceKeys) {
        const SQLiteStatement::ResetOnExit resetting(*statement);
        statement->bind({key});
        while (statement->step()) {
            const std::int64_t host = statement->columnInt64(0);
            // The same host under two device keys is one entry here, and its seconds are added.
            hostTotals[host] = addSaturating(hostTotals[host], statement->columnInt64(1));
        }
    }
    // A host with 0 connected seconds can be the answer if no other has more.
    return hostChoice(hostTotals);
}

} // namespace WexStats
