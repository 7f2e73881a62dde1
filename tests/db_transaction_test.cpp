#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "db/Error.h"
#include "db/Transaction.h"
#include "db_fixture.h"

namespace synchub::test {
namespace {

class DbTransaction : public DbTables {};

TEST_F(DbTransaction, LostTransactionIsNeverContinuedOnAFreshSession) {
    con.begin();
    con.execute("insert into t (nome) values ('meio')");
    db.kill(con.threadId());
    EXPECT_THROW(con.execute("insert into t (nome) values ('fim')"), db::Error);
    EXPECT_THROW(con.execute("insert into t (nome) values ('depois')"), db::Error);
    EXPECT_THROW(con.commit(), db::Error);
    con.rollback();
    EXPECT_EQ(db.scalar("select count(*) from t where nome in ('meio', 'fim', 'depois')"), "0");
    con.execute("insert into t (nome) values ('novo')");
    EXPECT_EQ(db.scalar("select count(*) from t where nome = 'novo'"), "1");
}

TEST_F(DbTransaction, DeadlockVictimTransactionIsNeverContinued) {
    db.script(
        "create table dl (id int primary key, v int) engine=InnoDB;\n"
        "insert into dl select seq, 0 from seq_1_to_50;\n");
    db::Connection other("other");
    ServerAddress::fromEnvironment().point(other, db.name());

    con.begin();
    con.execute("update dl set v = 1 where id = 1");
    other.begin();
    other.execute("update dl set v = 2 where id > 1");  // the heavier transaction survives
    std::thread waiting([&] { other.execute("update dl set v = 2 where id = 1"); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (db.scalar("select count(*) from information_schema.INNODB_TRX where trx_state = 'LOCK WAIT'") ==
               "0" &&
           std::chrono::steady_clock::now() < deadline) {
        // The server refreshes this table's contents at most every 0.1 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
    try {
        con.execute("update dl set v = 1 where id = 2");
        FAIL() << "no deadlock";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.number(), 1213u) << e.what();
    }
    waiting.join();
    other.commit();
    // The server rolled our transaction back: nothing more of it may run, and commit must not pretend.
    EXPECT_THROW(con.execute("update dl set v = 9 where id = 50"), db::Error);
    EXPECT_THROW(con.commit(), db::Error);
    con.rollback();
    EXPECT_EQ(db.scalar("select count(*) from dl where v = 2"), "50");
    con.execute("update dl set v = 3 where id = 50");
    EXPECT_EQ(db.scalar("select v from dl where id = 50"), "3");
}

// A second begin() would commit the open transaction behind the caller's back.
TEST_F(DbTransaction, NestedTransactionIsRefusedAndTheOpenOneGoesOn) {
    con.begin();
    con.execute("insert into t (nome) values ('dentro')");
    EXPECT_THROW(con.begin(), db::Error);
    EXPECT_TRUE(con.inTransaction());
    con.rollback();
    EXPECT_EQ(db.scalar("select count(*) from t where nome = 'dentro'"), "0");
}

// The guard rolls back whatever way its scope is left, unless commit() ended the transaction.
TEST_F(DbTransaction, GuardRollsBackUnlessCommitted) {
    {
        db::Transaction tx(con);
        con.execute("insert into t (nome) values ('deixado')");
    }
    EXPECT_FALSE(con.inTransaction());
    try {
        db::Transaction tx(con);
        con.execute("insert into t (nome) values ('lancado')");
        throw std::runtime_error("on the way out");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(con.inTransaction());
    {
        db::Transaction tx(con);
        con.execute("insert into t (nome) values ('feito')");
        tx.commit();
        EXPECT_FALSE(con.inTransaction());
    }
    // A commit that fails (the session was lost) leaves the guard to end the transaction, and the
    // connection goes on with a fresh session.
    {
        db::Transaction tx(con);
        con.execute("insert into t (nome) values ('perdido')");
        db.kill(con.threadId());
        EXPECT_THROW(tx.commit(), db::Error);
    }
    EXPECT_FALSE(con.inTransaction());
    con.execute("insert into t (nome) values ('depois')");
    EXPECT_EQ(db.rows("select nome from t where codigo > 2 order by codigo"),
              (std::vector<std::vector<std::string>>{{"feito"}, {"depois"}}));
    // A second guard would commit the first one's work behind its back.
    db::Transaction outer(con);
    EXPECT_THROW(db::Transaction inner(con), db::Error);
    EXPECT_TRUE(con.inTransaction());
}

}  // namespace
}  // namespace synchub::test
