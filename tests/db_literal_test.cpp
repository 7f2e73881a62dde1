/*
 * Checks how a Connection writes a db::Value as SQL literal text and how identifiers are quoted.
 * Each kind of value must render to one exact string, and non-finite doubles must be refused.
 * Literals pasted into an insert must read back as the same Row. The DbTables fixture supplies the
 * database and con, while DbIdentifier uses a free function and no connection.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "db/Error.h"
#include "db_fixture.h"

namespace synchub::test {
namespace {

class DbLiteral : public DbTables {};

TEST_F(DbLiteral, EveryKindIsWrittenExactly) {
    struct Case {
        db::Value value;
        std::string literal;
    };
    // Text is escaped with backslashes, so a quote becomes \' and a newline \n. A decimal is bare
    // only in its canonical form, like "-0.50", so "007" and "1e3" are quoted. A negative time
    // keeps its sign, and microseconds are padded to six digits, so 120 becomes .000120. Blobs get
    // the _binary prefix, with a NUL written as \0.
    const Case cases[] = {
        {db::Value(), "NULL"},
        {db::Value(42), "42"},
        {db::Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {db::Value(1.5), "1.5"},
        {db::Value(db::Decimal{"-0.50"}), "-0.50"},
        // Pasted only in the form the layer itself gives; any other text is quoted.
        {db::Value(db::Decimal{"007"}), "'007'"},
        {db::Value(db::Decimal{"1e3"}), "'1e3'"},
        {db::Value("it's \"a\\b\"\n"), "'it\\'s \\\"a\\\\b\\\"\\n'"},
        {db::Value(""), "''"},
        {db::Value(db::Date{2024, 3, 1}), "'2024-03-01'"},
        {db::Value(db::Time{1, 2, 3, 0, true}), "'-01:02:03'"},
        {db::Value(db::DateTime{{2024, 3, 5}, {14, 7, 9, 120}}), "'2024-03-05 14:07:09.000120'"},
        {db::Value(db::Blob{std::string("\0'x", 3)}), "_binary'\\0\\'x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        EXPECT_EQ(con.literal(c.value), c.literal);
    }
    EXPECT_EQ(con.quote("São"), "'São'");
    EXPECT_EQ(con.quoteBinary("a'"), "_binary'a\\''");
}

// Infinity, minus infinity and NaN have no literal form, so literal() throws a db::Error with one
// fixed message for each.
TEST_F(DbLiteral, NonFiniteNumberIsRefused) {
    for (const double d : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(d);
        try {
            (void)con.literal(db::Value(d));
            FAIL() << "no error";
        } catch (const db::Error& e) {
            EXPECT_STREQ(e.what(), "Cannot store a non-finite number");
        }
    }
}

// What a literal writes is what the server stores and gives back.
TEST_F(DbLiteral, ValuesComeBackAsWritten) {
    // The row mixes quotes, backslashes, a leap day, a blob holding NUL, 0xFF, a quote and a
    // backslash, and a negative integer. It follows the insert's column order, so one whole-Row
    // comparison covers every escape.
    const db::Row row{"it's \\ \"x\"",
                      db::Decimal{"-12.05"},
                      db::Date{2024, 2, 29},
                      db::Time{23, 59, 1, 0},
                      db::DateTime{{1999, 12, 31}, {0, 0, 0, 0}},
                      db::Blob{std::string("\0\xff'\\", 4)},
                      std::int64_t{-5}};
    std::string values;
    for (const auto& v : row)
        values += (values.empty() ? "" : ", ") + con.literal(v);
    con.execute("insert into t (nome, valor, dia, hora, quando, foto, n) values (" + values + ")");
    // The fixture inserts two rows, so auto_increment gives this new row codigo 3.
    const auto read = con.select("select nome, valor, dia, hora, quando, foto, n from t where codigo = 3");
    ASSERT_EQ(read.rows.size(), 1u);
    EXPECT_EQ(read.rows[0], row);
}

// A backtick inside a name is doubled, and an empty name still yields a pair of backticks.
TEST(DbIdentifier, QuotesWithBackticksDoubled) {
    struct Case {
        const char* name;
        const char* quoted;
    };
    for (const Case& c :
         {Case{"nome", "`nome`"}, Case{"a`b", "`a``b`"}, Case{"", "``"}, Case{"x y", "`x y`"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(db::identifier(c.name), c.quoted);
    }
}

}  // namespace
}  // namespace synchub::test
