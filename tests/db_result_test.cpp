/*
 * Tests what Connection::select and Connection::stream give back. The result is a ResultSet with
 * per-field alias, original column and table, database and kind, plus rows, a total of bytes
 * received and a column index that ignores case. The tests also check the error for a statement
 * that yields no result set, which must leave the connection usable. A connection refuses other
 * calls while it streams and works again once the stream ends.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "db/Error.h"
#include "db_fixture.h"

namespace synchub::test {
namespace {

class DbResult : public DbTables {};

TEST_F(DbResult, FieldsTellTheirColumnTableAndKind) {
    // The alias x and "as apelido" separate name from orgName. Computed columns like soma and f
    // have no original column or table, and 1e0 reads as Float while 1 + 1 reads as Integer.
    const auto rs = con.select(
        "select x.codigo, x.nome as apelido, x.valor, x.dia, x.hora, x.quando, x.foto, 1 + 1 as soma, 1e0 as "
        "f "
        "from t x where x.codigo = 1");
    struct Case {
        const char* name;
        const char* orgName;
        const char* orgTable;
        db::Kind kind;
    };
    const Case cases[] = {
        {"codigo", "codigo", "t", db::Kind::Integer},
        {"apelido", "nome", "t", db::Kind::Text},
        {"valor", "valor", "t", db::Kind::Decimal},
        {"dia", "dia", "t", db::Kind::Date},
        {"hora", "hora", "t", db::Kind::Time},
        {"quando", "quando", "t", db::Kind::DateTime},
        {"foto", "foto", "t", db::Kind::Blob},
        {"soma", "", "", db::Kind::Integer},
        {"f", "", "", db::Kind::Float},
    };
    ASSERT_EQ(rs.fields.size(), std::size(cases));
    for (std::size_t i = 0; i < rs.fields.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const db::Field& f = rs.fields[i];
        EXPECT_EQ(f.name, cases[i].name);
        EXPECT_EQ(f.orgName, cases[i].orgName);
        EXPECT_EQ(f.orgTable, cases[i].orgTable);
        // The database is the fixture's own name only for columns read from a table, and empty
        // otherwise.
        EXPECT_EQ(f.database, *cases[i].orgTable ? db.name() : "");
        EXPECT_EQ(f.kind, cases[i].kind);
    }
    // Bytes as the server sent them: 1, "um", "1.50", "2024-03-01", "14:07:09", "2024-03-05 14:07:09",
    // three bytes of blob, 2 and 1.
    EXPECT_EQ(rs.bytes, 1u + 2 + 4 + 10 + 8 + 19 + 3 + 1 + 1);
}

TEST_F(DbResult, ColumnsAreFoundWithoutRegardToCaseFirstOfANameWinning) {
    // find returns the first index whose name matches in any case, so "nome" finds column 0, Nome,
    // not 1.
    const auto rs = con.select("select 1 as Nome, 2 as nome, 3 as outra");
    EXPECT_EQ(rs.columns.find("NOME"), 0u);
    EXPECT_EQ(rs.columns.find("nome"), 0u);
    EXPECT_EQ(rs.columns.find("Outra"), 2u);
    EXPECT_EQ(rs.columns.find("nada"), std::nullopt);
}

TEST_F(DbResult, StatementWithoutRowsIsNoResultSet) {
    // select and stream must fail alike on "do 1". The select after each proves the failure left
    // the connection usable.
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "stream" : "select");
        try {
            if (streamed) {
                con.stream("do 1", 10, 1000, [](db::ResultSet&) { FAIL() << "a chunk"; });
            } else {
                (void)con.select("do 1");
            }
            FAIL() << "no error";
        } catch (const db::Error& e) {
            EXPECT_STREQ(e.what(), "The statement returned no result set");
            EXPECT_EQ(e.number(), 0u);
            EXPECT_EQ(e.statement(), "do 1");
        }
        EXPECT_EQ(con.select("select 2").rows.at(0).at(0).asInt(), 2);
    }
}

// Chunks end at `chunkRows` rows or once `chunkBytes` is reached; a result without rows is one empty
// chunk that still has its columns, and no empty chunk follows a full last one.
TEST_F(DbResult, StreamHandsRowsOverInChunks) {
    db.exec("create table s (id int primary key, v char(10)) engine=InnoDB");
    db.exec("insert into s select seq, 'abcdefghij' from seq_1_to_5");
    struct Case {
        const char* where;
        std::size_t chunkRows, chunkBytes;
        std::vector<std::size_t> chunks;
    };
    // With five rows of 11 bytes each, chunks of 2 give 2,2,1, and four rows end at a full chunk
    // with no empty one after. A limit of 100 holds all five. With 25 bytes a chunk closes once it
    // reaches the limit: 22 bytes after two rows is under it, 33 after three is over, then 2 rows
    // remain. No matching row gives one empty chunk.
    const Case cases[] = {
        {"", 2, 1000, {2, 2, 1}},       {"where id <= 4", 2, 1000, {2, 2}},
        {"", 100, 1000, {5}},           {"", 100, 25, {3, 2}},  // 1 + 10 bytes a row
        {"where id > 9", 2, 1000, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.where) + " " + std::to_string(c.chunkRows) + " " +
                     std::to_string(c.chunkBytes));
        std::vector<std::size_t> sizes;
        std::vector<std::int64_t> ids;
        con.stream(std::string("select id, v from s ") + c.where + " order by id", c.chunkRows, c.chunkBytes,
                   [&](db::ResultSet& chunk) {
                       // Every chunk, the empty one too, carries both fields, and the index finds
                       // "V" in any case.
                       EXPECT_EQ(chunk.fields.size(), 2u);
                       EXPECT_EQ(chunk.columns.find("V"), 1u);
                       sizes.push_back(chunk.rows.size());
                       for (const auto& row : chunk.rows)
                           ids.push_back(row.at(0).asInt());
                   });
        EXPECT_EQ(sizes, c.chunks);
        // The ids must run 1, 2, 3 and so on, so rows arrive in order, with none lost or repeated
        // across chunks.
        for (std::size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(ids[i], static_cast<std::int64_t>(i + 1));
    }
}

TEST_F(DbResult, ConnectionIsBusyWhileItStreams) {
    // A chunk size of 1 calls back once per row of t, and each call tries a select on the same
    // connection while it is still reading.
    con.stream("select codigo from t", 1, 1000, [&](db::ResultSet&) {
        try {
            (void)con.select("select 1");
            FAIL() << "no error";
        } catch (const db::Error& e) {
            EXPECT_STREQ(e.what(), "The connection con is busy reading a result");
        }
    });
    // Once stream returns, the connection accepts statements again.
    EXPECT_EQ(con.select("select 1").rows.at(0).at(0).asInt(), 1);
}

}  // namespace
}  // namespace synchub::test
