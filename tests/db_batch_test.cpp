/*
 * Tests Connection::executeBatch against the fixture's tables: several statements go in one round
 * trip and come back with one result each, a failure is named by its position in the caller's
 * list, a transaction asked for stays open for the caller, and the size limit for statements is
 * derived from the server's packet size. The round trips are checked through statementCount().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "db/Error.h"
#include "db_fixture.h"

namespace synchub::test {
namespace {

class DbBatch : public DbTables {};

TEST_F(DbBatch, GivesBackWhatEachStatementGaveInOneRoundTrip) {
    (void)con.maxStatementBytes();  // asked by the first batch otherwise
    const auto before = con.statementCount();
    const auto results = con.executeBatch(
        {"insert into par values (2, 1, 'a'), (2, 2, 'b')", "select b, v from par where a = 2 order by b",
         "update par set v = 'c' where a = 2 and b = 1", "delete from par where a = 9"});
    // Four statements cost one counted round trip.
    EXPECT_EQ(con.statementCount(), before + 1);
    ASSERT_EQ(results.size(), 4u);
    // An insert reports its affected rows and carries no result set.
    EXPECT_EQ(results[0].affected, 2u);
    EXPECT_FALSE(results[0].rows);
    ASSERT_TRUE(results[1].rows);
    EXPECT_EQ(results[1].rows->fields.at(1).name, "v");
    EXPECT_EQ(results[1].rows->rows, (std::vector<db::Row>{{1, "a"}, {2, "b"}}));
    EXPECT_EQ(results[2].affected, 1u);
    // A delete that matches nothing gives 0 affected rows, not an error.
    EXPECT_EQ(results[3].affected, 0u);
    // The fixture's own session reads the table, which shows that the update in the batch took
    // effect.
    EXPECT_EQ(db.rows("select b, v from par where a = 2 order by b"),
              (std::vector<std::vector<std::string>>{{"1", "c"}, {"2", "b"}}));
}

TEST_F(DbBatch, EmptyBatchSendsNothing) {
    const auto before = con.statementCount();
    EXPECT_TRUE(con.executeBatch({}).empty());
    // An empty list makes no round trip.
    EXPECT_EQ(con.statementCount(), before);
}

// The statements before the failing one took effect, it and those after it did not; in a
// transaction, rollback() undoes the ones before too. Positions are the caller's.
TEST_F(DbBatch, FailingStatementIsNamedByItsPosition) {
    // Six cases: the failing statement is first, second or third, each in autocommit and in a
    // transaction.
    for (const bool transaction : {false, true}) {
        for (std::size_t failing = 0; failing < 3; ++failing) {
            SCOPED_TRACE(std::string(transaction ? "transaction" : "autocommit") + ", failing " +
                         std::to_string(failing));
            // Each case starts with no rows of a = 3, so the count below sees only this case's
            // inserts.
            db.exec("delete from par where a = 3");
            std::vector<std::string> statements;
            // Three inserts, where the one at the failing position goes to the table nada, which
            // does not exist; 1146 is the server's number for that error.
            for (std::size_t i = 0; i < 3; ++i) {
                statements.push_back(i == failing
                                         ? "insert into nada values (1)"
                                         : "insert into par values (3, " + std::to_string(i) + ", 'n')");
            }
            try {
                con.executeBatch(statements, transaction);
                FAIL() << "no error";
            } catch (const db::BatchError& e) {
                EXPECT_EQ(e.index(), failing);
                EXPECT_EQ(e.number(), 1146u);
                EXPECT_EQ(e.statement(), "insert into nada values (1)");
            }
            // A failure leaves a transaction open when one was asked for, so the caller decides
            // whether to roll it back; in autocommit rollback() has nothing to undo.
            EXPECT_EQ(con.inTransaction(), transaction);
            con.rollback();
            // For example, failing 2 in autocommit keeps the inserts at positions 0 and 1, giving
            // "2"; in a transaction every case gives "0".
            const std::string kept = transaction ? "0" : std::to_string(failing);
            EXPECT_EQ(db.scalar("select count(*) from par where a = 3"), kept);
        }
    }
}

TEST_F(DbBatch, TransactionIsLeftOpenForTheCallerAndNeverNested) {
    const auto results =
        con.executeBatch({"insert into par values (4, 1, 'a')", "select count(*) from par"}, true);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].affected, 1u);
    ASSERT_TRUE(results[1].rows);
    // The select runs after the insert of the same batch, so the count includes that row.
    EXPECT_EQ(results[1].rows->rows.at(0).at(0).asInt(), 3);
    EXPECT_TRUE(con.inTransaction());
    // While the transaction is open, both a transactional batch and begin() throw instead of
    // nesting.
    EXPECT_THROW(con.executeBatch({"insert into par values (4, 2, 'b')"}, true), db::Error);
    EXPECT_THROW(con.begin(), db::Error);
    con.commit();
    EXPECT_FALSE(con.inTransaction());
    EXPECT_EQ(db.scalar("select count(*) from par where a = 4"), "1");
}

TEST_F(DbBatch, StatementSizeIsThePacketLessItsHeadroom) {
    const auto packet = con.select("select @@max_allowed_packet").rows.at(0).at(0).asInt();
    // The limit is max_allowed_packet less 1024, but never below 65536: a packet of 4194304 gives
    // 4193280, and one of 16384 gives 65536.
    EXPECT_EQ(con.maxStatementBytes(),
              static_cast<std::size_t>(std::max<std::int64_t>(packet - 1024, 65536)));
    const auto before = con.statementCount();
    (void)con.maxStatementBytes();  // asked once and kept
    EXPECT_EQ(con.statementCount(), before);
}

}  // namespace
}  // namespace synchub::test
