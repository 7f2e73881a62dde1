// synchub --verify: the app's copy compared with what the ERP marks as carried over, by the checksums
// of key ranges; --repair sets the rows that differ pending again, and nothing else.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "outbound/TableSource.h"
#include "outbound_case.h"
#include "service/verify/TableVerify.h"
#include "service/verify/Verify.h"

namespace synchub::test {
namespace {

namespace verify = service::verify;

std::string sample(const char* name) {
    std::ifstream in(std::string(SYNCHUB_SAMPLE_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const char* const kExported[] = {"usuario", "parametros", "forma_pagto", "condicao",     "cliente",
                                 "cidade",  "produto",    "estoque",     "items_tabela", "fotos"};

// The sample company with every table exported once: a copy that matches.
class VerifyCopy : public SyncFixture {
  protected:
    VerifyCopy() {
        erp.exec("drop table log_monitor");
        erp.script(sample("erp.sql"));
        app.script(sample("app.sql"));
        // The sample has Betim marked as carried though the app lacks it: sent like the others here.
        erp.exec("update cidade set sincronizado = 'N'");
        exportAll();
    }

    void exportAll() {
        for (const char* tabela : kExported)
            module->Enviasincronizmo(tabela, std::string(tabela) == "fotos");
    }

    // Runs --verify's comparison; `first` lines of MONITOR.INI come before the others, so they win.
    verify::VerifyReport verifyAll(bool repair, const std::string& first = {}) {
        const std::string section = "[SYNCHUB]\n";
        return verify::verifyCopy(writeIni(section + first + iniFor().substr(section.size())), repair);
    }

    // CHECKSUM TABLE of every table of both databases: what a read-only run must leave as it found.
    Rows contents() {
        Rows out;
        for (TestDatabase* db : {&erp, &app}) {
            for (const auto& table : db->rows("show tables"))
                out.push_back(db->rows("checksum table `" + table[0] + "`").at(0));
        }
        return out;
    }
};

const verify::TableReport& table(const verify::VerifyReport& report, const std::string& name) {
    for (const auto& t : report.tables) {
        if (t.table == name)
            return t;
    }
    throw std::runtime_error("no table " + name + " in the report");
}

// A matching copy: every table compared, exit 0, two app statements per table (its columns and its
// range sums), and neither database written.
TEST_F(VerifyCopy, AMatchingCopyCostsTwoAppStatementsPerTableAndWritesNothing) {
    const Rows before = contents();
    const auto report = verifyAll(false);
    EXPECT_EQ(report.exitCode(), 0) << report.text();
    ASSERT_EQ(report.tables.size(), std::size(kExported));
    for (const auto& t : report.tables) {
        SCOPED_TRACE(t.table);
        EXPECT_TRUE(t.matches());
        EXPECT_EQ(t.repaired, 0u);
    }
    EXPECT_EQ(table(report, "cliente").compared, 3u);  // the customers, not the employees
    EXPECT_EQ(table(report, "estoque").compared, 4u);
    EXPECT_EQ(table(report, "items_tabela").compared, 8u);  // the withdrawn ones too
    EXPECT_EQ(contents(), before);

    for (const char* tabela : kExported) {
        SCOPED_TRACE(tabela);
        db::Connection erpSession("con"), appSession("con_externo");
        server.point(erpSession, erp.name());
        server.point(appSession, app.name());
        const auto source =
            std::string(tabela) == "fotos" ? outbound::photoSource(tabela) : outbound::tableSource(tabela);
        EXPECT_TRUE(verify::verifyTable(erpSession, appSession, source, true).matches());
        EXPECT_EQ(appSession.statementCount(), 2u);
    }
}

// A user that may only read both databases compares a copy that differs all the same: without
// --repair nothing is even tried.
TEST_F(VerifyCopy, ReadsWithAUserThatMayOnlyRead) {
    app.exec("update produto set preco = 1 where codigo = 10");
    const std::string user = "ro_" + erp.name();
    erp.exec("create user '" + user + "'@'%' identified by 'ro'");
    erp.exec("grant select on `" + erp.name() + "`.* to '" + user + "'@'%'");
    erp.exec("grant select on `" + app.name() + "`.* to '" + user + "'@'%'");
    const auto report =
        verifyAll(false, "USUARIO=" + user + "\nSENHA=ro\nUSUARIO_I=" + user + "\nSENHA_I=ro\n");
    erp.exec("drop user '" + user + "'@'%'");
    EXPECT_EQ(report.exitCode(), 1) << report.text();
    EXPECT_EQ(table(report, "produto").differing.keys, std::vector<std::string>{"10"});
}

struct Change {
    const char* name;
    const char* appSql;  // behind synchub's back
    const char* table;
    std::vector<std::string> missing, differing, extra;
    const char* erpQuery;  // the ERP markers after --repair
    Rows erpRows;
    bool cycleRepairs = true;  // one export of every table makes the copy match again
};

void PrintTo(const Change& c, std::ostream* os) {
    *os << c.name;
}

class VerifyChange : public VerifyCopy, public ::testing::WithParamInterface<Change> {};

// A change behind synchub's back shows up with its key; --repair sets the ERP row pending (tables
// with a marker), and one export of every table brings the copy back.
TEST_P(VerifyChange, IsFoundRepairedAndCarriedAgain) {
    const Change& c = GetParam();
    app.script(c.appSql);

    const Rows before = contents();
    const auto found = verifyAll(false);
    EXPECT_EQ(found.exitCode(), 1) << found.text();
    EXPECT_EQ(contents(), before);
    for (const auto& t : found.tables) {
        SCOPED_TRACE(t.table);
        if (t.table != c.table) {
            EXPECT_TRUE(t.matches());
            continue;
        }
        EXPECT_EQ(t.missing.keys, c.missing);
        EXPECT_EQ(t.differing.keys, c.differing);
        EXPECT_EQ(t.extra.keys, c.extra);
    }

    const auto repaired = verifyAll(true);
    EXPECT_EQ(repaired.exitCode(), 1);
    EXPECT_EQ(erp.rows(c.erpQuery), c.erpRows);
    const auto& t = table(repaired, c.table);
    EXPECT_EQ(t.repaired,
              t.nextCycle == verify::NextCycle::Nothing ? c.missing.size() + c.differing.size() : 0u);

    exportAll();
    const auto after = verifyAll(false);
    EXPECT_EQ(after.exitCode(), c.cycleRepairs ? 0 : 1) << after.text();
}

const Change kChanges[] = {
    {"ProductPriceEdited",
     "update produto set preco = 1 where codigo = 10",
     "produto",
     {},
     {"10"},
     {},
     "select codigo, sincronizado from produto order by codigo",
     {{"10", "N"}, {"11", "S"}, {"20", "S"}, {"30", "S"}}},
    {"ProductBrandNameEdited",
     "update produto set nomemarca = 'Outra' where codigo = 20",
     "produto",
     {},
     {"20"},
     {},
     "select codigo from produto where sincronizado = 'N'",
     {{"20"}}},
    {"CityDeleted",
     "delete from cidade where codigo = 2",
     "cidade",
     {"2"},
     {},
     {},
     "select codigo, sincronizado from cidade order by codigo",
     {{"1", "S"}, {"2", "N"}, {"3", "S"}}},
    // A customer is found by id_interno, its ERP codigo.
    {"CustomerNameEdited",
     "update cliente set razao = 'Outra' where id_interno = 1",
     "cliente",
     {},
     {"1"},
     {},
     "select codigo, sincronizado from cliente order by codigo",
     {{"1", "0"}, {"2", "1"}, {"3", "1"}, {"4", "1"}, {"5", "1"}}},
    {"CustomerPhoneEdited",
     "update cliente set telefone = null where id_interno = 2",
     "cliente",
     {},
     {"2"},
     {},
     "select codigo from cliente where sincronizado = 0",
     {{"2"}}},
    {"CustomerDeleted",
     "delete from cliente where id_interno = 3",
     "cliente",
     {"3"},
     {},
     {},
     "select codigo from cliente where sincronizado = 0",
     {{"3"}}},
    {"UserNameEdited",
     "update usuario set nome = 'X' where codigo = 2",
     "usuario",
     {},
     {"2"},
     {},
     "select codigo, sincronizado from usuario order by codigo",
     {{"1", "S"}, {"2", "N"}}},
    {"PriceEdited",
     "update items_tabela set valor = 0.01 where tabela = 2 and produto = 20",
     "items_tabela",
     {},
     {"2/20"},
     {},
     "select codigo from items_tabela where sincronizado = 'N'",
     {{"5"}}},
    {"PriceDeleted",
     "delete from items_tabela where tabela = 1 and produto = 11",
     "items_tabela",
     {"1/11"},
     {},
     {},
     "select codigo from items_tabela where sincronizado = 'N'",
     {{"2"}}},
    // A price list the app must not show: its item's app row is withdrawn by the next export.
    {"WithdrawnPriceBackInTheApp",
     "insert into items_tabela (codigo, tabela, produto, valor) values (0, 3, 11, 10.10)",
     "items_tabela",
     {},
     {"3/11"},
     {},
     "select codigo from items_tabela where sincronizado = 'N'",
     {{"7"}}},
    {"PhotoReplaced",
     "update fotos set foto = x'00' where codigo = 2",
     "fotos",
     {},
     {"2"},
     {},
     "select codigo, sincronizado from fotos order by codigo",
     {{"1", "S"}, {"2", "N"}}},
    // The stock and the tables the app gets whole carry no marker of their own: the next cycle
    // compares them whole and repairs them.
    {"StockQuantityEdited",
     "update estoque set quantidade = 1 where setor = 1 and produto = 10 and lote = 'L02'",
     "estoque",
     {},
     {"1/10/L02"},
     {},
     "select count(*) from est_items",
     {{"7"}}},
    {"StockRowDeleted",
     "delete from estoque where setor = 1 and produto = 11",
     "estoque",
     {"1/11/"},
     {},
     {},
     "select count(*) from est_items",
     {{"7"}}},
    // The export never deletes a stock row: one the ERP lacks stays.
    {"StockRowOnlyInTheApp",
     "insert into estoque (setor, produto, lote, quantidade) values (2, 11, 'X', 3)",
     "estoque",
     {},
     {},
     {"2/11/X"},
     "select count(*) from est_items",
     {{"7"}},
     false},
    {"PaymentFormOnlyInTheApp",
     "insert into forma_pagto values (9, 'Pix')",
     "forma_pagto",
     {},
     {},
     {"9"},
     "select codigo, sincronizado from forma_pagto order by codigo",
     {{"1", "S"}, {"2", "S"}, {"3", "N"}}},
    {"ConditionEdited",
     "update condicao set parcelas = 2 where codigo = 2",
     "condicao",
     {},
     {"2"},
     {},
     "select count(*) from condicao where sincronizado = 'N'",
     {{"1"}}},
};

INSTANTIATE_TEST_SUITE_P(Verify, VerifyChange, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// The report names at most 20 keys per list and counts the rest; JSON carries the same.
TEST_F(VerifyCopy, NamesTwentyKeysAndCountsTheRest) {
    erp.script(R"(
        insert into cidade (codigo, nome, uf, sincronizado)
            select 100 + seq, concat('C', seq), 'MG', 'N' from seq_1_to_30;)");
    module->Enviasincronizmo("cidade", false);
    app.exec("delete from cidade where codigo > 100");
    const auto report = verifyAll(false);
    const auto& t = table(report, "cidade");
    EXPECT_EQ(t.missing.count, 30u);
    ASSERT_EQ(t.missing.keys.size(), 20u);
    EXPECT_EQ(t.missing.keys.front(), "101");
    EXPECT_NE(report.text().find("30 missing in the app: 101, 102"), std::string::npos) << report.text();
    EXPECT_NE(report.text().find(" and 10 more"), std::string::npos);
    EXPECT_NE(report.json().find("\"table\": \"cidade\", \"compared\": 33, \"missing\": 30"),
              std::string::npos)
        << report.json();
}

// Over a larger table only the ranges whose sums differ have their rows read: one statement for
// all of them, far fewer rows than the table holds.
TEST_F(VerifyCopy, ReadsTheRowsOfTheRangesThatDifferOnly) {
    erp.script(R"(
        insert into cidade (codigo, nome, uf, sincronizado)
            select 100 + seq, concat('Cidade ', seq), 'MG', 'N' from seq_1_to_3000;)");
    module->Enviasincronizmo("cidade", false);
    app.script(R"(
        delete from cidade where codigo = 150;
        update cidade set nome = 'Outra' where codigo = 2900;)");
    db::Connection erpSession("con"), appSession("con_externo");
    server.point(erpSession, erp.name());
    server.point(appSession, app.name());
    const auto report = verify::verifyTable(erpSession, appSession, outbound::tableSource("cidade"), false);
    EXPECT_EQ(report.compared, 3003u);
    EXPECT_EQ(report.missing.keys, std::vector<std::string>{"150"});
    EXPECT_EQ(report.differing.keys, std::vector<std::string>{"2900"});
    // Its columns, its range sums, the rows of the two ranges that differ.
    EXPECT_EQ(appSession.statementCount(), 3u);
    const auto sent = appSession.select("show session status like 'Rows_sent'").rows.at(0).at(1).asInt();
    // The app's keys run to 9001 (a city of its own): blocks of 10, some 310 ranges; then the 20
    // rows of the two ranges that differ, of 3,004.
    EXPECT_GT(sent, 300);
    EXPECT_LT(sent, 360);
}

// What cannot be compared is told, with exit 2: an unreachable database, a missing app table.
TEST_F(VerifyCopy, WhatCannotBeComparedExitsTwo) {
    const auto refused = verifyAll(false, "SENHA=wrong\n");
    EXPECT_EQ(refused.exitCode(), 2);
    ASSERT_EQ(refused.failures.size(), 1u);
    EXPECT_EQ(refused.failures[0].rfind("connection app: ", 0), 0u) << refused.failures[0];

    app.exec("drop table fotos");
    const auto missing = verifyAll(false);
    EXPECT_EQ(missing.exitCode(), 2);
    EXPECT_NE(table(missing, "fotos").error.find("fotos"), std::string::npos);
    EXPECT_TRUE(table(missing, "produto").matches());
}

}  // namespace
}  // namespace synchub::test
