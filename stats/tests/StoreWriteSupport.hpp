/*
 * Builds the batches that write-path tests hand to the store, and reads the outcome back in two
 * ways. The builders fill the store's own record types, so a test states just the fields it cares
 * about. Table contents come back as joined text through rowsOf, on a connection the test
 * supplies. StatementTrace instead listens on the store's own connection while it is in scope, so
 * it must be created before the writes it should see.
 */
#pragma once

// Batches, table dumps and statement traces for the tests of the store's
// write path.

#include "StoreTestSupport.hpp"

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

namespace StatsTesting {

using WexStats::BatteryObservation;
using WexStats::ObservationBatch;
using WexStats::SignalEvent;
using WexStats::StatsSignal;

inline SignalEvent signalEvent(std::int64_t device, std::int64_t ts, StatsSignal signal, std::int64_t value,
                               std::optional<std::string> text = std::nullopt) {
    return {.device = device, .ts = ts, .signal = signal, .value = value, .stringValue = std::move(text)};
}

inline BatteryObservation observation(std::int64_t device, std::int64_t ts, std::int32_t part, std::int32_t level,
                                      std::int32_t chargeState = 0, std::int32_t quality = 0) {
    return {.device = device,
            .ts = ts,
            .part = part,
            .level = level,
            .chargeState = chargeState,
            .quality = WexStats::BatteryObservationQuality{quality}};
}

inline ObservationBatch batchOf(std::vector<ObservationBatch::DeviceRecord> devices, std::vector<SignalEvent> events,
                                std::vector<BatteryObservation> battery = {}) {
    return {.devices = std::move(devices), .battery = std::move(battery), .events = std::move(events)};
}

// Every row the query gives, columns joined by "|" (NULL as "NULL").
inline std::vector<std::string> rowsOf(WexStats::SQLiteConnection& connection, const std::string& sql) {
    std::vector<std::string> rows;
    const auto statement = connection.prepare(sql);
    // Resets the statement on leaving, also when a step throws. A statement stopped halfway would
    // keep its read transaction open and could hold up the store's writes.
    const WexStats::SQLiteStatement::ResetOnExit resetting(*statement);
    while (statement->step()) {
        std::string row;
        for (int column = 0; column < sqlite3_column_count(statement->handle()); ++column) {
            if (column > 0) row += "|";
            // NULL is tested first so that it stays distinct from an empty text, which adds
            // nothing between the bars: (1, NULL, '') gives "1|NULL|".
            row += statement->columnIsNull(column) ? "NULL" : statement->columnText(column);
        }
        rows.push_back(row);
    }
    return rows;
}

// Records the text of every statement the store's connection runs.
class StatementTrace {
public:
    explicit StatementTrace(WexStats::StatsStore& store) : store_(store) {
        store_.withConnectionForTesting([this](WexStats::SQLiteConnection* connection) {
            // SQLite keeps one trace callback per connection, so a second trace on the same store
            // replaces this one. The raw pointer to this object is why copying is deleted.
            sqlite3_trace_v2(connection->handle(), SQLITE_TRACE_STMT, &StatementTrace::record, this);
        });
    }
    ~StatementTrace() {
        store_.withConnectionForTesting([](WexStats::SQLiteConnection* connection) {
            // An empty mask with no callback ends the tracing before statements_ is destroyed.
            if (connection) sqlite3_trace_v2(connection->handle(), 0, nullptr, nullptr);
        });
    }
    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;

    // Whether a statement containing the text ran.
    bool ran(const std::string& text) const {
        // The text is matched as written in the source SQL, case included. Bound parameters show
        // as their placeholders, not their values.
        for (const auto& statement : statements_) {
            if (statement.find(text) != std::string::npos) return true;
        }
        return false;
    }

private:
    static int record(unsigned, void* context, void* statement, void*) {
        auto* trace = static_cast<StatementTrace*>(context);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        trace->statements_.push_back(sql ? sql : "");
        return 0;
    }

    WexStats::StatsStore& store_;
    std::vector<std::string> statements_;
};

} // namespace StatsTesting
