/*
 * Tests db::copyColumns, which copies the current row of one Query into the row a second Query is
 * appending. Columns are matched by name in any case, and those the predicate picks are skipped.
 * Each copied row is then posted. The second test runs extreme values through read, copy and post
 * and compares the two tables column by column.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "db/Query.h"
#include "db/RowCopy.h"
#include "db_fixture.h"

namespace synchub::test {
namespace {

class DbRowCopy : public DbTables {};

TEST_F(DbRowCopy, CopiesColumnsByNameWithSkips) {
    db.script("create table u (CODIGO int primary key, Nome varchar(40), n varchar(10), outra int);\n");
    db::Query src(con), dst(con);
    src.setSql("select * from t where codigo = 1");
    src.open();
    dst.setSql("select * from u");
    dst.open();
    dst.append();
    db::copyColumns(src, dst, [](std::string_view name) { return name == "nome"; });
    dst.post();
    // CODIGO takes codigo despite case, and the skipped Nome stays NULL. n receives 7 as text, and
    // outra, absent from t, stays NULL.
    EXPECT_EQ(db.rows("select * from u"),
              (std::vector<std::vector<std::string>>{{"1", "NULL", "7", "NULL"}}));
}

// Every legal value reads, keeps its exact form and is written back unchanged by a copied row.
TEST_F(DbRowCopy, ReadsAndCopiesEveryValueTheServerCanReturnExactly) {
    db.exec(
        "create table extremos (id int primary key, t time, d decimal(20,4), u bigint unsigned, i bigint, "
        "dia date, quando datetime) engine=InnoDB");
    db.exec("create table copia like extremos");
    // Zero dates are legal where the session allows them.
    db.exec("set session sql_mode = ''");
    db.exec(
        "insert into extremos values "
        "(1, '-01:00:00', 1234567890123.4567, 18446744073709551615, -9223372036854775808, '0000-00-00', "
        "'0000-00-00 00:00:00'), "
        "(2, '838:59:59', -0.0001, 9223372036854775808, 9223372036854775807, '2024-02-29', "
        "'2024-02-29 23:59:59'), "
        "(3, '-838:59:59.5', 0, 0, 0, '9999-12-31', null)");
    struct Case {
        int id;
        db::Value t, d, u, i;
    };
    // An unsigned value above the int64 range reads as a Decimal, while 0 in the same column reads
    // as an integer. The time column holds no fraction, so '-838:59:59.5' reads back as
    // -838:59:59, and a decimal of 0 keeps its four places.
    const Case cases[] = {
        {1, db::Time{1, 0, 0, 0, true}, db::Decimal{"1234567890123.4567"},
         db::Decimal{"18446744073709551615"}, std::int64_t{INT64_MIN}},
        {2, db::Time{838, 59, 59, 0}, db::Decimal{"-0.0001"}, db::Decimal{"9223372036854775808"},
         std::int64_t{INT64_MAX}},
        {3, db::Time{838, 59, 59, 0, true}, db::Decimal{"0.0000"}, std::int64_t{0}, std::int64_t{0}},
    };
    // db.exec set the mode in its own session, and con needs it too so that post can write the
    // zero dates.
    con.execute("set session sql_mode = ''");
    db::Query source(con);
    source.setSql("select * from extremos order by id");
    source.open();
    db::Query target(con);
    target.setSql("select * from copia");
    target.open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_FALSE(source.eof());
        EXPECT_EQ(source.field("t"), c.t);
        EXPECT_EQ(source.field("d"), c.d);
        EXPECT_EQ(source.field("u"), c.u);
        EXPECT_EQ(source.field("i"), c.i);
        target.append();
        db::copyColumns(source, target);
        target.post();
        source.next();
    }
    const std::string columns = "select id, t, d, u, i, dia, quando from ";
    // Every column must match the source table, zero dates and NULL included. The two scalar
    // checks pin the exact text of the large decimal and the negative time.
    EXPECT_EQ(db.rows(columns + "copia order by id"), db.rows(columns + "extremos order by id"));
    EXPECT_EQ(db.scalar("select d from copia where id = 1"), "1234567890123.4567");
    EXPECT_EQ(db.scalar("select t from copia where id = 1"), "-01:00:00");
}

}  // namespace
}  // namespace synchub::test
