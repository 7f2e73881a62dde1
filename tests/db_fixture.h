#pragma once

#include <gtest/gtest.h>

#include "db/Connection.h"
#include "support/TestDatabase.h"

namespace synchub::test {

// A throwaway database with known rows (NULLs, a blob with a quote, a composite key, a table without
// a key, a latin1 table) and a connection `con` to it that the test alone uses.
class DbTables : public ::testing::Test {
  protected:
    DbTables() {
        ServerAddress::fromEnvironment().point(con, db.name());
        db.script(
            "create table t (codigo int auto_increment primary key, nome varchar(40), valor decimal(10,2), "
            "dia date, hora time, quando datetime, foto blob, n int) engine=InnoDB;\n"
            "insert into t (nome, valor, dia, hora, quando, foto, n) values "
            "('um', 1.50, '2024-03-01', '14:07:09', '2024-03-05 14:07:09', x'00ff27', 7), "
            "(null, null, null, null, null, null, null);\n"
            "create table par (a int, b int, v varchar(10), primary key (a, b)) engine=InnoDB;\n"
            "insert into par values (1, 1, 'x'), (1, 2, 'y');\n"
            "create table semchave (a int, v varchar(10)) engine=InnoDB;\n"
            "insert into semchave values (1, 'x'), (1, 'x'), (2, null);\n"
            "create table latin (codigo int primary key, nome varchar(40)) character set latin1;\n"
            "insert into latin values (1, 'São João');\n");
    }
    TestDatabase db{"db"};
    db::Connection con{"con"};
};

}  // namespace synchub::test
