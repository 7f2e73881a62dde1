/*
 * Checks db::Error and db::BatchError through their accessors alone. Each named constructor must
 * give a fixed message, number, SQLSTATE, statement and fromEnvironment flag, and withMessage must
 * change only the text. connectionLost must follow the error number and nothing else. No fixture
 * or database is used, so these tests run without a server.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/Batch.h"
#include "db/Error.h"

namespace synchub::test {
namespace {

// Missing columns and tables carry server numbers and SQLSTATEs and count as fromEnvironment.
// Errors the layer raises itself (bad text, no result set, an open transaction) have number 0, an
// empty SQLSTATE and the flag false.
TEST(DbError, NamedFailuresCarryTheirNumbers) {
    struct Case {
        db::Error error;
        const char* message;
        unsigned number;
        const char* sqlstate;
        const char* statement;
        bool fromEnvironment;
    };
    // The statement stays empty unless it is passed: the two unknownColumn cases differ only
    // there. None of these errors is a lost connection.
    const Case cases[] = {
        {db::Error::unknownColumn("nome"), "Column nome not found", 1054, "42S22", "", true},
        {db::Error::unknownColumn("nome", "select 1"), "Column nome not found", 1054, "42S22", "select 1",
         true},
        {db::Error::unknownTable("erp.nada"), "Table erp.nada not found", 1146, "42S02", "", true},
        {db::Error::invalidText("x1", "integer value"), "'x1' is not a valid integer value", 0, "", "",
         false},
        {db::Error::noResultSet("do 1"), "The statement returned no result set", 0, "", "do 1", false},
        {db::Error::transactionOpen("con"), "A transaction is already open on con", 0, "", "", false},
    };
    for (const Case& c : cases) {
        // Labels any failing expectation with the case's message, since the loop gives no other
        // hint of which case broke.
        SCOPED_TRACE(c.message);
        EXPECT_STREQ(c.error.what(), c.message);
        EXPECT_EQ(c.error.number(), c.number);
        EXPECT_EQ(c.error.sqlstate(), c.sqlstate);
        EXPECT_EQ(c.error.statement(), c.statement);
        EXPECT_EQ(c.error.fromEnvironment(), c.fromEnvironment);
        EXPECT_FALSE(c.error.connectionLost());
    }
}

// A failure told with another message is still the same failure: a lost connection stays lost.
TEST(DbError, AnotherMessageKeepsTheFailure) {
    const db::Error lost("Lost connection to server during query", 2013, "HY000", "select 1");
    const db::Error told = lost.withMessage("Erro ao gravar dados da tabela: cliente");
    EXPECT_STREQ(told.what(), "Erro ao gravar dados da tabela: cliente");
    EXPECT_EQ(told.number(), 2013u);
    EXPECT_EQ(told.sqlstate(), "HY000");
    EXPECT_EQ(told.statement(), "select 1");
    EXPECT_TRUE(told.connectionLost());
    // The batch error wraps the failure with the index of the failing item, 3 here, and must
    // expose the wrapped number and text unchanged.
    const db::BatchError batch(told, 3);
    EXPECT_EQ(batch.index(), 3u);
    EXPECT_EQ(batch.number(), 2013u);
    EXPECT_STREQ(batch.what(), told.what());
}

TEST(DbError, ConnectionLostAfterTheNumbersThatEndTheSession) {
    struct Case {
        unsigned number;
        bool lost;
    };
    // Server gone, lost, cannot connect, host unreachable, out of sync, killed, shutdown, TLS broken,
    // idle session closed by the server; then a missing column and a deadlock, which leave it usable.
    for (const Case& c : {Case{2006, true}, Case{2013, true}, Case{2002, true}, Case{2003, true},
                          Case{2014, true}, Case{1927, true}, Case{1053, true}, Case{2026, true},
                          Case{4031, true}, Case{1054, false}, Case{1213, false}, Case{0, false}}) {
        SCOPED_TRACE(c.number);
        // Only the number decides connectionLost, and the message "x" plays no part. Each lost
        // case must also report fromEnvironment, while 1054, 1213 and 0 stay usable.
        const db::Error e("x", c.number);
        EXPECT_EQ(e.connectionLost(), c.lost);
        if (c.lost) {
            EXPECT_TRUE(e.fromEnvironment());
        }
    }
}

}  // namespace
}  // namespace synchub::test
