#include "stats/SQLite/SQLiteConnection.hpp"
#include "stats/SQLite/SQLiteError.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

using namespace WexStats;

namespace {

class SQLiteLayer : public ::testing::Test {
protected:
    SQLiteLayer() : connection((folder.path() / "test.sqlite").string(), 5000) {
        connection.execute("CREATE TABLE t (k INTEGER PRIMARY KEY, v ANY) STRICT");
    }

    // The error f throws; fails the test when it throws none.
    template <class F>
    static SQLiteError errorOf(F&& f) {
        try {
            f();
        } catch (const SQLiteError& error) {
            return error;
        }
        ADD_FAILURE() << "no SQLiteError";
        return SQLiteError(-1, "none");
    }

    std::int64_t count() { return *connection.queryInt64("SELECT count(*) FROM t"); }

    WexTesting::TemporaryFolder folder;
    SQLiteConnection connection;
};

} // namespace

TEST_F(SQLiteLayer, PreparingTheSameTextGivesTheSameStatementResetAndUnbound) {
    connection.run("INSERT INTO t (k, v) VALUES (?, ?), (?, ?)", {1, "a", 2, "b"});
    const auto first = connection.prepare("SELECT k, v FROM t WHERE k >= ? ORDER BY k");
    first->bind({1});
    ASSERT_TRUE(first->step());
    EXPECT_EQ(first->columnInt64(0), 1);

    const auto again = connection.prepare("SELECT k, v FROM t WHERE k >= ? ORDER BY k");
    EXPECT_EQ(again.get(), first.get());
    // Reset to the start, and the cleared parameter compares as NULL: no rows.
    EXPECT_FALSE(again->step());
    EXPECT_NE(connection.prepare("SELECT k, v FROM t WHERE k >= ?  ORDER BY k").get(), first.get());
}

TEST_F(SQLiteLayer, TextWithoutAStatementFailsWithCodeZeroAndItsText) {
    for (const std::string sql : {"", "-- nothing"}) {
        const auto prepared = errorOf([&] { connection.prepare(sql); });
        EXPECT_EQ(prepared.code(), 0);
        EXPECT_EQ(prepared.sql(), sql);
        EXPECT_EQ(errorOf([&] { connection.run(sql); }).code(), 0);
    }
}

TEST_F(SQLiteLayer, QueryInt64IsAbsentWithoutARowAndForNull) {
    connection.run("INSERT INTO t (k, v) VALUES (1, NULL), (2, '42')");
    EXPECT_EQ(connection.queryInt64("SELECT v FROM t WHERE k = ?", {7}), std::nullopt);
    EXPECT_EQ(connection.queryInt64("SELECT v FROM t WHERE k = ?", {1}), std::nullopt);
    EXPECT_EQ(connection.queryInt64("SELECT v FROM t WHERE k = ?", {2}), 42);
}

// Text is bound with its byte count, so a NUL is stored with what follows it
// and two texts that differ only after a NUL stay two values.
TEST_F(SQLiteLayer, TextKeepsEveryByteIncludingNUL) {
    const std::string a("id\0A", 4);
    const std::string b("id\0B", 4);
    connection.run("INSERT INTO t (k, v) VALUES (1, ?), (2, ?)", {a, b});
    EXPECT_EQ(connection.queryInt64("SELECT length(CAST(v AS BLOB)) FROM t WHERE k = 1"), 4);
    EXPECT_EQ(connection.queryInt64("SELECT count(DISTINCT CAST(v AS BLOB)) FROM t"), 2);
    const auto statement = connection.prepare("SELECT v FROM t WHERE k = 2");
    ASSERT_TRUE(statement->step());
    EXPECT_EQ(statement->columnText(0), b);
    statement->reset();
}

TEST_F(SQLiteLayer, EmptyBlobsAndTextsAreValuesNotNull) {
    connection.run("INSERT INTO t (k, v) VALUES (1, ?), (2, ?), (3, ?)", {WexBase::Data{}, std::string(), nullptr});
    EXPECT_EQ(connection.queryInt64("SELECT count(*) FROM t WHERE typeof(v) = 'blob' AND length(v) = 0"), 1);
    EXPECT_EQ(connection.queryInt64("SELECT count(*) FROM t WHERE typeof(v) = 'text' AND v = ''"), 1);
    EXPECT_EQ(connection.queryInt64("SELECT count(*) FROM t WHERE v IS NULL"), 1);
    connection.run("INSERT INTO t (k, v) VALUES (4, ?)", {2.5});
    EXPECT_EQ(connection.queryInt64("SELECT count(*) FROM t WHERE typeof(v) = 'real' AND v = 2.5"), 1);
}

TEST_F(SQLiteLayer, FailuresCarrySQLitesCodeTextAndStatement) {
    connection.run("INSERT INTO t (k) VALUES (1)");
    const auto constraint = errorOf([&] { connection.run("INSERT INTO t (k) VALUES (?)", {1}); });
    EXPECT_EQ(constraint.code() & 0xFF, SQLITE_CONSTRAINT);
    EXPECT_EQ(constraint.sql(), "INSERT INTO t (k) VALUES (?)");
    EXPECT_EQ(constraint.errorDescription(),
              "SQLite error 19: " + constraint.message() + " (in \"INSERT INTO t (k) VALUES (?)\")");

    EXPECT_EQ(errorOf([&] { connection.run("SELECT ?", {1, 2}); }).code(), SQLITE_RANGE);
    // The failed statement was reset: it runs again.
    EXPECT_NO_THROW(connection.run("INSERT INTO t (k) VALUES (?)", {2}));

    const auto opening = errorOf([&] { SQLiteConnection((folder.path() / "no" / "such.sqlite").string(), 0); });
    EXPECT_EQ(opening.code(), SQLITE_CANTOPEN);
    EXPECT_FALSE(opening.sql());
    EXPECT_EQ(opening.errorDescription(), "SQLite error 14: " + opening.message());
}

TEST_F(SQLiteLayer, ErrorTellsCorruptionByItsLowByte) {
    for (const int code : {11, 26, 267, 11 | (2 << 8)}) EXPECT_TRUE(SQLiteError(code, "").isCorruption()) << code;
    for (const int code : {0, 1, 5, 10, 266, 27}) EXPECT_FALSE(SQLiteError(code, "").isCorruption()) << code;
}

TEST_F(SQLiteLayer, TransactionRollsBackAndKeepsTheFirstError) {
    const auto failed = errorOf([&] {
        withTransaction(connection, [&] {
            connection.run("INSERT INTO t (k) VALUES (1)");
            throw SQLiteError(99, "work failed");
        });
    });
    EXPECT_EQ(failed.code(), 99);
    EXPECT_EQ(count(), 0);

    // The work ends the transaction itself, so ROLLBACK fails too: the work's error still surfaces.
    const auto hidden = errorOf([&] {
        withTransaction(connection, [&] {
            connection.execute("ROLLBACK");
            throw SQLiteError(98, "work failed");
        });
    });
    EXPECT_EQ(hidden.code(), 98);

    withTransaction(connection, [&] { connection.run("INSERT INTO t (k) VALUES (2)"); });
    EXPECT_EQ(count(), 1);
}

TEST_F(SQLiteLayer, FailedBeginIsRethrownWithoutRollingBackTheOpenTransaction) {
    connection.execute("BEGIN IMMEDIATE");
    connection.run("INSERT INTO t (k) VALUES (1)");
    const auto nested = errorOf([&] { withTransaction(connection, [] { ADD_FAILURE() << "work ran"; }); });
    EXPECT_EQ(nested.sql(), "BEGIN IMMEDIATE");
    EXPECT_EQ(sqlite3_get_autocommit(connection.handle()), 0);
    connection.execute("COMMIT");
    EXPECT_EQ(count(), 1);
}

TEST_F(SQLiteLayer, UserVersionAndQuickCheck) {
    connection.setUserVersion(7);
    EXPECT_EQ(connection.queryInt64("PRAGMA user_version"), 7);
    EXPECT_TRUE(connection.quickCheck());

    const auto notADatabase = folder.path() / "text.sqlite";
    std::ofstream(notADatabase) << std::string(4096, 'x');
    SQLiteConnection other(notADatabase.string(), 0);
    EXPECT_FALSE(other.quickCheck());
    other.setUserVersion(3); // discarded error, no throw
}
