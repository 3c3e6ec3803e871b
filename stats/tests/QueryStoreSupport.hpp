#pragma once

// Rows written straight into a store's file for the question tests, a device
// with several unmerged keys, and a hook that makes the store's reads of one
// table fail.

#include "StoreWriteSupport.hpp"

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace StatsTesting {

class QueryTest : public StoreTest {
protected:
    void SetUp() override {
        resolver = std::make_shared<FakeResolver>();
        store = openStore(resolver);
        c = raw();
        // Sessions an earlier process left open are closed by the first
        // question; rows the tests write after this are this process's own.
        onStoreQueue(*store, [&] { store->recoverOrphanedSessions(); });
    }

    // A device row per identifier, each its own key (1, 2, ... in order);
    // they stay unmerged while the resolver links them for look-ups.
    std::vector<std::int64_t> keysOf(std::initializer_list<std::string> identifiers) {
        std::vector<std::int64_t> keys;
        for (const auto& identifier : identifiers) keys.push_back(store->deviceKey(record(identifier), 1));
        resolver->add(*identifiers.begin(), std::set<std::string>(identifiers));
        return keys;
    }
    std::int64_t keyOf(const std::string& identifier) { return keysOf({identifier}).front(); }

    void event(std::int64_t key, std::int64_t ts, StatsSignal signal, std::int64_t value, std::int64_t seq = 0) {
        c->run("INSERT INTO event (device_key, ts, signal, value, seq) VALUES (?, ?, ?, ?, ?)",
               {key, ts, WexFoundation::rawValue(signal), value, seq});
    }
    void observation(std::int64_t key, std::int64_t ts, std::int32_t part, std::int32_t level,
                     std::int32_t chargeState = 0, std::int32_t quality = 0) {
        c->run("INSERT INTO battery_obs (device_key, part, ts, level, charge_state, quality) VALUES (?, ?, ?, ?, ?, ?)",
               {key, part, ts, level, chargeState, quality});
    }
    // A session row (open without an end); answers its id.
    std::int64_t session(std::int64_t key, std::int64_t startedAt, std::optional<std::int64_t> endedAt,
                         std::optional<std::int64_t> hostLSB = std::nullopt, std::int64_t listening = 0,
                         std::int64_t call = 0) {
        const auto orNull = [](std::optional<std::int64_t> value) {
            return value ? WexStats::SQLiteValue(*value) : WexStats::SQLiteValue(nullptr);
        };
        c->run("INSERT INTO session (device_key, started_at, ended_at, host_lsb, listening_s, call_s) "
               "VALUES (?, ?, ?, ?, ?, ?)",
               {key, startedAt, orNull(endedAt), orNull(hostLSB), listening, call});
        return c->lastInsertRowID();
    }
    void sessionPart(std::int64_t sessionID, std::int32_t part, std::int64_t drained) {
        c->run("INSERT INTO session_part (session_id, part, start_level, end_level, drained_pct) VALUES (?, ?, 0, 0, ?)",
               {sessionID, part, drained});
    }
    void setMeta(const std::string& key, std::int64_t value) {
        c->run("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)", {key, value});
    }

    // From now on the store's reads of the table fail with the code (the
    // table has to hold a row the read reaches). A temporary view of the
    // same name hides the table from the store's connection only.
    void failReads(const std::string& table, int code) {
        store->withConnectionForTesting([&](WexStats::SQLiteConnection* connection) {
            ASSERT_NE(connection, nullptr);
            addFailFunction(*connection);
            connection->execute("CREATE TEMP VIEW " + table + " AS SELECT * FROM main." + table +
                                " WHERE fail_with(" + std::to_string(code) + ")");
        });
    }

    void stopFailingReads(const std::string& table) {
        store->withConnectionForTesting(
            [&](WexStats::SQLiteConnection* connection) { connection->execute("DROP VIEW temp." + table); });
    }

    static WexBase::Date at(double unixSeconds) { return WexBase::Date::fromUnixTime(unixSeconds); }

    std::shared_ptr<FakeResolver> resolver;
    std::unique_ptr<WexStats::StatsStore> store;
    std::unique_ptr<WexStats::SQLiteConnection> c;
};

} // namespace StatsTesting
