#pragma once

// A statistics store on real files in a temporary folder, a raw connection
// to look at them, and a way to make the store's own statements fail.

#include "stats/SQLite/SQLiteConnection.hpp"
#include "stats/SQLite/SQLiteError.hpp"
#include "stats/Store/StatsStore.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace StatsTesting {

class StoreTest : public ::testing::Test {
protected:
    std::filesystem::path library() const { return folder.path() / "Library"; }
    std::filesystem::path databaseURL() const { return library() / "WexStats2.sqlite"; }

    std::unique_ptr<WexStats::StatsStore> openStore(
        std::shared_ptr<WexStats::StatsDeviceIdentityResolving> resolver = nullptr) {
        return openStoreAt(databaseURL(), std::move(resolver));
    }
    std::unique_ptr<WexStats::StatsStore> openStoreAt(
        const std::filesystem::path& url, std::shared_ptr<WexStats::StatsDeviceIdentityResolving> resolver = nullptr,
        WexStats::StatsStore::Configuration configuration = {}) {
        configuration.now = [now = now] { return WexBase::Date::fromUnixTime(static_cast<double>(now->load())); };
        if (!configuration.queue) configuration.queue.emplace("StatsTest.store");
        return WexStats::StatsStore::open(url, std::move(resolver), configuration);
    }

    // Runs body on the queue the store was given (openStoreAt gives each
    // store one), where the store's steps may be called.
    static void onStoreQueue(const WexStats::StatsStore& store, const std::function<void()>& body) {
        store.configuration().queue->sync(body);
    }

    // The stores' now in Unix seconds (2025-12-15 unless a test moves it).
    std::shared_ptr<std::atomic<std::int64_t>> now = std::make_shared<std::atomic<std::int64_t>>(1765800000);

    // A plain connection of the test's own on the same file.
    std::unique_ptr<WexStats::SQLiteConnection> raw() const {
        return std::make_unique<WexStats::SQLiteConnection>(databaseURL().string(), 5000);
    }

    static std::int64_t value(WexStats::SQLiteConnection& connection, const std::string& sql) {
        const auto result = connection.queryInt64(sql);
        EXPECT_TRUE(result) << sql;
        return result.value_or(-1);
    }

    // The error f throws; fails the test when it throws none.
    template <class E = WexStats::SQLiteError, class F>
    static std::optional<E> errorOf(F&& f) {
        try {
            f();
        } catch (const E& error) {
            return error;
        }
        ADD_FAILURE() << "nothing thrown";
        return std::nullopt;
    }

    // From now on, inserting into the table through the store's connection
    // fails with the code (extended codes pass through as they are).
    static void failInserts(WexStats::StatsStore& store, const std::string& table, int code) {
        store.withConnectionForTesting([&](WexStats::SQLiteConnection* connection) {
            ASSERT_NE(connection, nullptr);
            addFailFunction(*connection);
            connection->execute("CREATE TEMP TRIGGER fail_" + table + " BEFORE INSERT ON main." + table +
                                " BEGIN SELECT fail_with(" + std::to_string(code) + "); END");
        });
    }

    // fail_with(code) on the connection fails the statement that calls it
    // with the code (extended codes pass through as they are).
    static void addFailFunction(WexStats::SQLiteConnection& connection) {
        sqlite3_extended_result_codes(connection.handle(), 1);
        sqlite3_create_function(connection.handle(), "fail_with", 1, SQLITE_UTF8, nullptr, &failWith, nullptr, nullptr);
    }

    static WexStats::ObservationBatch::DeviceRecord record(const std::string& id, const std::string& name = "Buds") {
        return {.id = id, .kind = 0, .model = "Device1,1", .name = name};
    }

    WexTesting::TemporaryFolder folder;

private:
    static void failWith(sqlite3_context* context, int, sqlite3_value** arguments) {
        sqlite3_result_error_code(context, sqlite3_value_int(arguments[0]));
    }
};

// Answers from a table that the test may change.
class FakeResolver : public WexStats::StatsDeviceIdentityResolving {
public:
    std::optional<Identity> resolveIdentity(const std::string& identifier) override {
        ++calls;
        const auto found = identities.find(identifier);
        if (found == identities.end()) return std::nullopt;
        return found->second;
    }

    // Every identifier of the set resolves to canonical and the whole set.
    void add(const std::string& canonical, const std::set<std::string>& identifiers) {
        for (const auto& identifier : identifiers) identities[identifier] = Identity{canonical, identifiers};
    }

    std::map<std::string, Identity> identities;
    int calls = 0;
};

} // namespace StatsTesting
