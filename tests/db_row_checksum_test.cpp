#include <gtest/gtest.h>

#include <string>

#include "db/RowChecksum.h"
#include "db_fixture.h"

namespace synchub::test {
namespace {

class DbRowChecksum : public DbTables {
  protected:
    // The server's checksum of each row of `table` against synchub's, from the row as read (or as
    // `convert` turns it), by the table's id.
    void expectAlike(const std::string& table,
                     const std::function<db::Value(const db::Field&, db::Value)>& convert) {
        const db::ResultSet rows = con.select("select * from " + table + " order by id");
        std::vector<db::Field> compared(rows.fields.begin() + 1, rows.fields.end());
        const db::RowChecksum checksum(compared);
        const db::ResultSet server =
            con.select("select id, crc32(" + checksum.renderSql() + "), " +
                       db::RowChecksum::secondSql(checksum.renderSql()) + " from " + table + " order by id");
        ASSERT_EQ(server.rows.size(), rows.rows.size());
        for (std::size_t r = 0; r < rows.rows.size(); ++r) {
            std::vector<db::Value> values;
            for (std::size_t c = 1; c < rows.fields.size(); ++c)
                values.push_back(convert(rows.fields[c], rows.rows[r][c]));
            const std::string text = checksum.render(values);
            db::RowChecksum::Sums mine, theirs;
            mine.add(text);
            theirs = {1, std::stoull(server.rows[r][1].asText()), std::stoull(server.rows[r][2].asText())};
            EXPECT_EQ(mine, theirs) << "row " << server.rows[r][0].asText() << ": " << text;
        }
    }
};

// Every kind the app's columns take renders alike on the server and in synchub, NULLs apart from
// empty texts and zeros, so that equal rows have equal checksums.
TEST_F(DbRowChecksum, TheServerAndSynchubRenderEveryKindAlike) {
    // Zero dates are legal where the session allows them.
    db.script(R"(
        set session sql_mode = '';
        create table k (id int primary key, i int, u bigint unsigned, d decimal(12,3), d0 decimal(10,0),
                        f double, v varchar(40), l varchar(40) character set latin1, c char(5), dia date,
                        quando datetime, micro datetime(6), hora time, hora3 time(3), b blob);
        insert into k values
            (1, 7, 18446744073709551615, 1.5, 120, 0.1, 'São João', 'Açaí', 'ab', '2024-02-29',
             '2024-03-05 14:07:09', '2024-03-05 14:07:09.000250', '14:07:09', '-01:02:03.500', x'00ff27'),
            (2, -3, 0, -0.0004, -5, 1.5, '', '', '', '0000-00-00', '2024-03-05 00:00:00',
             '2024-03-05 14:07:09', '838:59:59', '00:00:00', ''),
            (3, null, null, null, null, null, null, null, null, null, null, null, null, null, null),
            (4, 0, 1, 100, 0, 123456.789, 'trailing  ', 'x', 'y ', '1999-12-31', '1999-12-31 23:59:59',
             '1999-12-31 23:59:59.999999', '-838:59:59', '12:00:00.001', repeat('z', 5000)),
            (5, 2147483647, 2, -12.25, 1, -2.25, 'emoji 😀', 'ü', 'ÿ', '2000-01-01', '2000-01-01 00:00:01',
             '2000-01-01 00:00:01.5', '00:00:01', '23:59:59.999', 'a'),
            (6, 1, 3, 0, 7, 100, 'a,b''c', 'q', '', '2000-01-02', null, null, null, null, null);)");
    expectAlike("k", [](const db::Field&, db::Value v) { return v; });
}

// A value from the ERP in another form than the app's column renders as the app stores it: a
// decimal with more zeros, an integer in a decimal column, a date in a date-time column.
TEST_F(DbRowChecksum, ValuesConvertedToTheAppsKindsRenderAsTheAppHoldsThem) {
    db.script(R"(
        create table app (id int primary key, d decimal(12,3), n decimal(12,2), quando datetime, t varchar(10));
        insert into app values (1, 2.5, 3, '2024-01-31 00:00:00', '42'), (2, 0, -1, null, '');)");
    const std::vector<db::Value> erp[] = {{db::Decimal{"2.5000"}, 3, db::Date{2024, 1, 31}, 42},
                                          {db::Decimal{"0.0000"}, db::Decimal{"-1"}, {}, ""}};
    expectAlike(
        "app", [&, row = std::size_t{0}, column = std::size_t{0}](const db::Field& field, db::Value) mutable {
            const db::Value v = erp[row][column].convertedTo(field.kind, field.name);
            if (++column == 4) {
                column = 0;
                ++row;
            }
            return v;
        });
}

// Any difference the client could see changes the checksum.
TEST_F(DbRowChecksum, AnyVisibleDifferenceChangesTheText) {
    const std::vector<db::Field> fields = {{"v", "v", "t", "db", db::Kind::Text},
                                           {"d", "d", "t", "db", db::Kind::Decimal}};
    const db::RowChecksum checksum(fields);
    const std::string base = checksum.render({"Ab", db::Decimal{"1.5"}});
    for (const auto& other : std::vector<std::vector<db::Value>>{{"ab", db::Decimal{"1.5"}},
                                                                 {"Ab ", db::Decimal{"1.5"}},
                                                                 {"Ab", db::Decimal{"1.51"}},
                                                                 {"Ab", db::Decimal{"15"}},
                                                                 {{}, db::Decimal{"1.5"}},
                                                                 {"", db::Decimal{"1.5"}},
                                                                 {"Ab", {}}}) {
        EXPECT_NE(checksum.render(other), base);
    }
    EXPECT_EQ(checksum.render({"Ab", db::Decimal{"1.500"}}), base);
}

}  // namespace
}  // namespace synchub::test
