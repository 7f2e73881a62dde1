/*
 * Checks db::NamedSql, which finds :name parameters in SQL text and takes values by name
 * regardless of case. Through bound(con) it writes the text with each parameter replaced by its
 * literal. An unknown name fails in set and an unbound one fails in bound, and both errors carry
 * the statement.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/Connection.h"
#include "db/Error.h"
#include "db/NamedSql.h"

namespace synchub::test {
namespace {

// Integers are written without the server, so no connection is opened here.
TEST(DbNamedSql, ParametersOutsideQuotesCommentsAndAssignments) {
    db::Connection con("con");
    struct Case {
        const char* sql;
        const char* bound;
    };
    // :a is bound to 1 and :a_1 to 2 where they occur.
    const Case cases[] = {
        {"select :a, :A", "select 1, 1"},
        {"select :a_1, :a", "select 2, 1"},
        {"select ':a', \":a\", `:a`, :a", "select ':a', \":a\", `:a`, 1"},
        {"select 'it''s :a', 'x\\' :a', `x``:a`, :a", "select 'it''s :a', 'x\\' :a', `x``:a`, 1"},
        {"select :a /* :b */ # :c\n-- :d\n, :a", "select 1 /* :b */ # :c\n-- :d\n, 1"},
        {"set @v := :a", "set @v := 1"},
        {"select :a, ':", "select 1, ':"},
    };
    // Only :a and :a_1 outside quotes, backticks and comments are replaced, including past doubled
    // and backslash-escaped quotes. In := the colon is an assignment, not a parameter. A quote
    // left open at the end keeps its text. :a_1 is its own name, not :a followed by _1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        db::NamedSql sql(c.sql);
        EXPECT_EQ(sql.text(), c.sql);
        sql.set("A", 1);
        if (std::string(c.sql).find(":a_1") != std::string::npos)
            sql.set("a_1", 2);
        EXPECT_EQ(sql.bound(con), c.bound);
    }
    EXPECT_EQ(db::NamedSql("select 1").bound(con), "select 1");
    // Writing integer literals never needed the server, so con was never connected.
    EXPECT_FALSE(con.connected());
}

TEST(DbNamedSql, UnknownAndUnboundParametersAreNamed) {
    db::Connection con("con");
    db::NamedSql sql("select :a from t where b = :b");
    try {
        // An unknown name throws at once in set, before any text is built.
        sql.set("c", 1);
        FAIL() << "no error";
    } catch (const db::Error& e) {
        EXPECT_STREQ(e.what(), "The statement has no parameter :c");
        EXPECT_EQ(e.statement(), "select :a from t where b = :b");
    }
    sql.set("A", 1);
    try {
        (void)sql.bound(con);
        FAIL() << "no error";
    } catch (const db::Error& e) {
        EXPECT_STREQ(e.what(), "No value was given for the parameter :b");
        EXPECT_EQ(e.statement(), "select :a from t where b = :b");
    }
}

}  // namespace
}  // namespace synchub::test
