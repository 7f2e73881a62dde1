/*
 * Checks what con.tableInfo reports for a table: its columns in order, its primary key columns,
 * its auto_increment column (empty when there is none) and whether its engine is transactional. It
 * also checks that the result is read once and then handed back by reference, so a later schema
 * change is not seen and no statement runs, and that an unknown table raises a db::Error with a
 * fixed message, number and SQLSTATE.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/Error.h"
#include "db_fixture.h"

namespace synchub::test {
namespace {

class DbTableInfo : public DbTables {};

TEST_F(DbTableInfo, ColumnsKeyGeneratedColumnAndEngine) {
    // The MyISAM table is the one case expected to be non-transactional; its key y is also its
    // auto_increment column.
    db.exec("create table mi (x int, y int auto_increment, primary key (y)) engine=MyISAM");
    struct Case {
        const char* table;
        std::vector<std::string> columns;
        std::vector<std::string> primaryKey;
        std::string autoIncrement;
        bool transactional;
    };
    const Case cases[] = {
        {"t", {"codigo", "nome", "valor", "dia", "hora", "quando", "foto", "n"}, {"codigo"}, "codigo", true},
        {"par", {"a", "b", "v"}, {"a", "b"}, "", true},
        {"semchave", {"a", "v"}, {}, "", true},
        {"mi", {"x", "y"}, {"y"}, "y", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const db::TableInfo& info = con.tableInfo(db.name(), c.table);
        EXPECT_EQ(info.columns, c.columns);
        EXPECT_EQ(info.primaryKey, c.primaryKey);
        EXPECT_EQ(info.autoIncrement, c.autoIncrement);
        EXPECT_EQ(info.transactional, c.transactional);
    }
}

TEST_F(DbTableInfo, ReadOnceAndKept) {
    const db::TableInfo& first = con.tableInfo(db.name(), "par");
    // The count is taken after the first read, so an unchanged count after the second call shows
    // that it sent nothing to the server.
    const auto before = con.statementCount();
    db.exec("alter table par add column w int");
    const db::TableInfo& again = con.tableInfo(db.name(), "par");
    EXPECT_EQ(&again, &first);
    // Still 3: the column w added by the alter is not seen, because the kept info is not read
    // again.
    EXPECT_EQ(again.columns.size(), 3u);
    EXPECT_EQ(con.statementCount(), before);
}

TEST_F(DbTableInfo, UnknownTableIsNumberedAsTheServerWould) {
    try {
        (void)con.tableInfo(db.name(), "nada");
        FAIL() << "no error";
    } catch (const db::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Table " + db.name() + ".nada not found");
        EXPECT_EQ(e.number(), 1146u);
        EXPECT_EQ(e.sqlstate(), "42S02");
        EXPECT_TRUE(e.fromEnvironment());
    }
}

}  // namespace
}  // namespace synchub::test
