/*
 * Tests db::Connection and db::Query against a live server: how a new session treats quotes and
 * character sets, what a server error carries, reopening after the session is killed, compression
 * on each new session and in settings copied to another connection, and what a refused login
 * reports.
 */
#include <gtest/gtest.h>

#include "db/Error.h"
#include "db/Query.h"
#include "db_fixture.h"

namespace synchub::test {
namespace {

class DbConnection : public DbTables {};

TEST_F(DbConnection, DoubleQuotesAreStringsAndTextIsUtf8EvenInLatin1Tables) {
    // ANSI mode includes ANSI_QUOTES, under which "abc" would name a column. Disconnecting makes
    // the next call open a new session, and the select shows that it reads "abc" as a string
    // again.
    con.execute("set session sql_mode = 'ANSI'");
    con.disconnect();  // a new session drops ANSI_QUOTES again
    EXPECT_EQ(con.select("select \"abc\"").rows[0][0].asText(), "abc");
    db::Query q(con);
    q.setSql("select * from latin");
    q.open();
    // Text from a latin1 table comes back as UTF-8.
    EXPECT_EQ(q.field("nome").asText(), "São João");
    q.edit();
    q.set("nome", db::Value("Ação"));
    q.post();
    // The bytes are read back through hex(), so what is checked is what the latin1 column stores
    // and not a client-side conversion.
    EXPECT_EQ(db.scalar("select hex(nome) from latin"), "41E7E36F");
}

TEST_F(DbConnection, ServerErrorCarriesMessageNumberAndStatement) {
    try {
        con.execute("select * from nada");
        FAIL() << "no error";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.number(), 1146u);
        // what() is the server's message alone; the statement is kept apart in statement().
        EXPECT_EQ(std::string(e.what()), "Table '" + db.name() + ".nada' doesn't exist");
        EXPECT_EQ(e.statement(), "select * from nada");
        EXPECT_FALSE(e.connectionLost());
    }
}

TEST_F(DbConnection, ReopensAfterAKilledSessionAndCountsStatements) {
    con.execute("select 1");
    const auto before = con.statementCount();
    // The fixture's own session kills this connection's session on the server.
    db.kill(con.threadId());
    try {
        con.execute("select 2");
        FAIL() << "no error";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.connectionLost()) << e.number() << " " << e.what();
    }
    // After a lost connection the Connection marks itself closed, and the next call reconnects by
    // itself.
    EXPECT_FALSE(con.connected());
    EXPECT_EQ(con.select("select 3").rows[0][0].asInt(), 3);
    // The failed "select 2" and "select 3" both count; reopening the session adds nothing to the
    // count.
    EXPECT_EQ(con.statementCount(), before + 2);
}

TEST_F(DbConnection, CompressionIsAskedForEachNewSessionAndCarriesLargeValues) {
    const std::string big(300000, 'x');  // several compressed packets each way
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "compressed" : "plain");
        // Compression is set when a session opens, so the disconnect makes the next select open
        // one with the new setting.
        con.setCompression(on);
        con.disconnect();
        EXPECT_EQ(con.select("show session status like 'Compression'").rows.at(0).at(1).asText(),
                  on ? "ON" : "OFF");
        db.exec("delete from semchave");
        // Only the first 10 characters of the large value are stored, which the group_concat check
        // below confirms.
        con.execute("insert into semchave values (1, 'x'), (2, left(" + con.quote(big) + ", 10))");
        const auto row = con.select("select length(" + con.quote(big) + "), repeat('y', 200000)").rows.at(0);
        EXPECT_EQ(row.at(0).asInt(), 300000);
        EXPECT_EQ(row.at(1).asText(), std::string(200000, 'y'));
        EXPECT_EQ(db.scalar("select group_concat(v order by a) from semchave"), "x,xxxxxxxxxx");
    }
    // A session that takes another's settings takes its compression too.
    db::Connection reader("reader");
    con.setCompression(true);
    // The reader opens on its first select with the copied settings, and the server reports
    // compression on for it.
    reader.useSettingsOf(con);
    EXPECT_TRUE(reader.compression());
    EXPECT_EQ(reader.select("show session status like 'Compression'").rows.at(0).at(1).asText(), "ON");
}

TEST_F(DbConnection, ConnectFailureCarriesTheClientMessage) {
    // Error 1045 comes with the client's text, which names the refused user.
    con.setPassword("wrong");
    try {
        con.connect();
        FAIL() << "no error";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.number(), 1045u);
        EXPECT_NE(std::string(e.what()).find("Access denied for user"), std::string::npos);
    }
}

}  // namespace
}  // namespace synchub::test
