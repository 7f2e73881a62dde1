/*
 * Exercises db::Query against the fixture's tables. open reads rows whose typed, nullable values
 * are looked up by column name in any case, and setParam binds named parameters. append or edit,
 * then set, then post writes a row back, and set fails outside that window. The tests trace how
 * post picks the row to change: by primary key, by composite key, or by all old values when the
 * table has no key. For a join, post writes to the table each column came from.
 */
#include <gtest/gtest.h>

#include "db/Error.h"
#include "db/Query.h"
#include "db_fixture.h"

namespace synchub::test {
namespace {

class DbQuery : public DbTables {};

TEST_F(DbQuery, ReadsTypedNullableValuesCaseInsensitively) {
    db::Query q(con);
    q.setSql("select * from t order by codigo");
    q.open();
    ASSERT_EQ(q.recordCount(), 2u);
    EXPECT_EQ(q.field("NOME").asText(), "um");
    EXPECT_EQ(q.field("valor"), db::Value(db::Decimal{"1.50"}));
    EXPECT_DOUBLE_EQ(q.field("valor").asFloat(), 1.5);
    EXPECT_EQ(q.field("dia"), db::Value(db::Date{2024, 3, 1}));
    EXPECT_EQ(q.field("hora"), db::Value(db::Time{14, 7, 9, 0}));
    EXPECT_EQ(q.field("quando"), db::Value(db::DateTime{{2024, 3, 5}, {14, 7, 9, 0}}));
    EXPECT_EQ(q.field("foto"), db::Value(db::Blob{std::string("\0\xff'", 3)}));
    EXPECT_EQ(q.field("n").asInt(), 7);
    q.next();
    for (const char* c : {"nome", "valor", "dia", "hora", "quando", "foto", "n"}) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(q.field(c).isNull());
    }
    // A NULL field still converts, with asInt giving 0 and asText an empty string. Past the last
    // row, eof is true and field throws.
    EXPECT_EQ(q.field("n").asInt(), 0);
    EXPECT_EQ(q.field("nome").asText(), "");
    q.next();
    EXPECT_TRUE(q.eof());
    EXPECT_THROW(q.field("nome"), db::Error);
}

TEST_F(DbQuery, UnknownColumnErrorNamesIt) {
    db::Query q(con);
    q.setSql("select codigo from t");
    q.open();
    try {
        (void)q.field("nada");
        FAIL() << "no error";
    } catch (const db::Error& e) {
        EXPECT_STREQ(e.what(), "Column nada not found");
        // Numbered as the server's own unknown column, so that callers take it for a fault of the schema.
        EXPECT_EQ(e.number(), 1054u);
        EXPECT_EQ(e.sqlstate(), "42S22");
        EXPECT_EQ(e.statement(), "select codigo from t");
        EXPECT_TRUE(e.fromEnvironment());
    }
}

TEST_F(DbQuery, NamedParametersSkipQuotedTextCommentsAndAssignments) {
    db::Query q(con);
    q.setSql("select ':x' as a, \":y\" as b, `n` as c, :n as d /* :z */ from t where codigo = :cod -- :w\n");
    q.setParam("N", db::Value("it's \\ fine"));
    q.setParam("cod", 1);
    // :z sits in a comment, so it is no parameter and binding it throws. The quoted, backticked
    // and commented names are left as plain text in the result.
    EXPECT_THROW(q.setParam("z", 1), db::Error);
    q.open();
    EXPECT_EQ(q.field("a").asText(), ":x");
    EXPECT_EQ(q.field("b").asText(), ":y");
    EXPECT_EQ(q.field("d").asText(), "it's \\ fine");
    q.setSql("set @v := :v");
    // After the new setSql, :v has no value, so execSql throws. Binding a NULL Value is enough to
    // run it.
    EXPECT_THROW(q.execSql(), db::Error);  // unbound
    q.setParam("v", db::Value());
    q.execSql();
}

TEST_F(DbQuery, PostInsertReadsGeneratedKeyAndUpdatesByPrimaryKey) {
    db::Query q(con);
    q.setSql("select * from t where codigo = -1");
    q.open();
    // The filter matches no row, yet the open result still gives append the columns and kinds to
    // write.
    ASSERT_TRUE(q.isEmpty());
    q.append();
    q.set("nome", db::Value("novo"));
    q.set("n", db::Value("42"));  // converted to the column's kind
    q.post();
    // After post, the row holds the key the server generated. The fixture already holds codigo 1
    // and 2, so this row is 3.
    EXPECT_EQ(q.field("codigo").asInt(), 3);
    EXPECT_EQ(db.rows("select nome, n, valor from t where codigo = 3"),
              (std::vector<std::vector<std::string>>{{"novo", "42", "NULL"}}));

    q.setSql("select nome, codigo from t where codigo in (1, 3) order by codigo desc");
    q.open();
    // Ordered descending, the current row is codigo 3, so only it becomes NULL. Row 1 keeps "um"
    // and row 2 was NULL already.
    q.edit();
    q.set("nome", db::Value());  // NULL over a value
    q.post();
    EXPECT_EQ(db.rows("select codigo, nome from t order by codigo"),
              (std::vector<std::vector<std::string>>{{"1", "um"}, {"2", "NULL"}, {"3", "NULL"}}));
    // Once posted, the query is no longer in append or edit, so set throws.
    EXPECT_THROW(q.set("n", 1), db::Error);  // not editing
}

TEST_F(DbQuery, UpdatesOnlyTheRowOfACompositeKeyOrOfAllOldValues) {
    db::Query q(con);
    q.setSql("select * from par where a = 1 order by b desc");
    q.open();
    // With b descending, the current row is (1,2). Both key columns select it, leaving (1,1) as
    // "x".
    q.edit();
    q.set("v", db::Value("z"));
    q.post();
    EXPECT_EQ(db.rows("select b, v from par order by b"),
              (std::vector<std::vector<std::string>>{{"1", "x"}, {"2", "z"}}));

    q.setSql("select * from semchave where a = 1");
    q.open();
    // semchave has no key and two identical (1,'x') rows. The update matches on every old value
    // yet must change only one of them, as the count of 1 shows.
    q.edit();
    q.set("v", db::Value("w"));
    q.post();
    EXPECT_EQ(db.scalar("select count(*) from semchave where v = 'w'"), "1");
    q.setSql("select * from semchave where a = 2");
    q.open();
    // The old v is NULL here, so matching on the old values must find a NULL column too.
    q.edit();
    q.set("v", db::Value("n"));
    q.post();
    EXPECT_EQ(db.scalar("select v from semchave where a = 2"), "n");
}

TEST_F(DbQuery, JoinedRowWritesTheTableOfItsColumns) {
    db::Query q(con);
    q.setSql("select p.v as extra, t.* from t join par p on p.b = t.codigo where t.codigo = 1");
    // The alias extra from par comes first, yet nome is written to t, the table its column came
    // from.
    q.open();
    q.edit();
    q.set("nome", db::Value("dois"));
    q.post();
    EXPECT_EQ(db.scalar("select nome from t where codigo = 1"), "dois");
}

TEST_F(DbQuery, ConversionFailureNamesTheColumn) {
    db::Query q(con);
    q.setSql("select * from t where codigo = 1");
    q.open();
    q.edit();
    try {
        // "abc" cannot convert to the integer column n, and the conversion error gains the
        // column's name.
        q.set("n", db::Value("abc"));
        FAIL() << "no error";
    } catch (const db::Error& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value for column n");
    }
}

}  // namespace
}  // namespace synchub::test
