#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outbound_case.h"
#include "service/TcadQuarvex.h"

namespace synchub::test {
namespace {

// A table compared whole every cycle is compared by the checksums of key ranges: only what differs
// is read and written, and whatever differs (on either side) is still found.
class OutboundRanges : public SyncFixture {
  protected:
    // Two sectors of 60 products in two batches each, some with a sum of 0.
    void stock() {
        erp.exec("drop table if exists produto, est_items");
        app.exec("drop table if exists estoque");
        erp.script(R"(
            create table produto (codigo int primary key, mostrarnoapp char(1));
            insert into produto with recursive n (i) as (select 1 union all select i + 1 from n where i < 60)
                select i, 'S' from n;
            create table est_items (codigo int auto_increment primary key, setor int, produto int,
                                    lote varchar(20), vencimento date, quantidade decimal(12,4));
            insert into est_items (setor, produto, lote, vencimento, quantidade)
                with recursive n (i) as (select 0 union all select i + 1 from n where i < 239)
                select 1 + i mod 2, 1 + i div 4, concat('L', (i div 2) mod 2), '2027-01-31',
                       if(i mod 7 = 0, 0, i + 0.5) from n;)");
        app.script(R"(
            create table estoque (id int auto_increment primary key, setor int, produto int,
                                  lote varchar(20) not null default '', vencimento date, quantidade decimal(12,3));)");
    }

    Rows appStock() {
        return app.rows("select setor, produto, lote, vencimento, quantidade from estoque order by 1, 2, 3");
    }
};

struct StockChange {
    const char* name;
    const char* erpSql;  // run on the ERP between the two exports
    const char* appSql;  // run on the app between the two exports
    const char* appQuery;
    Rows appRows;          // what appQuery returns after the second export
    bool restores = true;  // an app-side change is undone by the second export
};

// Whatever changed on either side between two exports, the second one finds it, with no ordered
// read of the whole app table.
TEST_F(OutboundRanges, EveryChangeOnEitherSideIsFoundWithoutReadingTheWholeTable) {
    const StockChange changes[] = {
        {"nothing", "", "", "select count(*), sum(quantidade) from estoque", {{"205", "24617.500"}}},
        {"an app row edited behind synchub's back",
         "",
         "update estoque set quantidade = 999 where setor = 1 and produto = 30 and lote = 'L0'",
         "select quantidade from estoque where setor = 1 and produto = 30 and lote = 'L0'",
         {{"116.500"}}},
        {"an app row deleted",
         "",
         "delete from estoque where setor = 2 and produto = 59 and lote = 'L1'",
         "select quantidade from estoque where setor = 2 and produto = 59 and lote = 'L1'",
         {{"235.500"}}},
        {"an app row's date edited",
         "",
         "update estoque set vencimento = null where produto = 3",
         "select distinct vencimento from estoque where produto = 3",
         {{"2027-01-31"}}},
        {"an ERP entry added",
         "insert into est_items (setor, produto, lote, quantidade) values (1, 30, 'L0', 10)",
         "",
         "select quantidade from estoque where setor = 1 and produto = 30 and lote = 'L0'",
         {{"126.500"}}},
        {"a group sold out",
         "insert into est_items (setor, produto, lote, quantidade) values (1, 30, 'L0', -116.5)",
         "",
         "select quantidade from estoque where setor = 1 and produto = 30 and lote = 'L0'",
         {{"0.000"}}},
        {"a new group in a range the app lacks",
         "insert into produto values (500, 'S');\ninsert into est_items (setor, produto, lote, quantidade) "
         "values (3, 500, 'N', 2)",
         "",
         "select setor, produto, lote, quantidade from estoque where produto = 500",
         {{"3", "500", "N", "2.000"}}},
        {"a row the ERP does not have",
         "",
         "insert into estoque (setor, produto, lote, quantidade) values (1, 5, 'X', 1)",
         "select count(*), sum(quantidade) from estoque",
         {{"206", "24618.500"}},
         false},
        {"a product hidden",
         "update produto set mostrarnoapp = 'N' where codigo = 40",
         "",
         "select count(*) from estoque where produto = 40",
         {{"4"}}},
    };
    for (const StockChange& c : changes) {
        SCOPED_TRACE(c.name);
        stock();
        module->Enviasincronizmo("estoque", false);
        const Rows first = appStock();
        if (*c.erpSql)
            erp.script(c.erpSql);
        if (*c.appSql)
            app.script(c.appSql);
        const auto reads = module->con_leitura_externo.statementCount();
        module->Enviasincronizmo("estoque", false);
        EXPECT_EQ(app.rows(c.appQuery), c.appRows);
        EXPECT_EQ(module->con_leitura_externo.statementCount(), reads);
        // A repair brings back what the first export wrote, and nothing else moved.
        if (!*c.erpSql && c.restores) {
            EXPECT_EQ(appStock(), first);
        }
        EXPECT_EQ(logLines().back(), "estoqueENVIADO COM SUCESSO");
    }
}

// Once a cycle has compared the stock with an app that held it, the next ones ask the app's sums on
// the reader's session when the stock's reading starts, beside the ERP's grouping: the export's own
// session does not, and what the app holds is still compared.
TEST_F(OutboundRanges, TheAppsSumsAreAskedWithTheReadingAhead) {
    stock();
    for (int cycle = 0; cycle < 2; ++cycle) {
        module->outbound().readAhead("estoque");
        module->Enviasincronizmo("estoque", false);
    }
    // The same change repaired without the reading ahead, then with it.
    std::uint64_t reader[2];
    for (const bool ahead : {false, true}) {
        app.exec("update estoque set quantidade = 999 where setor = 1 and produto = 30 and lote = 'L0'");
        if (ahead)
            module->outbound().readAhead("estoque");
        reader[ahead] = module->con_leitura_externo.statementCount();
        module->Enviasincronizmo("estoque", false);
        reader[ahead] = module->con_leitura_externo.statementCount() - reader[ahead];
        EXPECT_EQ(app.rows("select quantidade from estoque where setor = 1 and produto = 30 and lote = 'L0'"),
                  (Rows{{"116.500"}}));
        EXPECT_EQ(logLines().back(), "estoqueENVIADO COM SUCESSO");
    }
    EXPECT_EQ(reader[false], 0u);
    EXPECT_EQ(reader[true], 1u);
}

// A failed export drops what is kept of its own app table only: the stock's next comparison still
// needs its one statement.
TEST_F(OutboundRanges, AFailedExportOfAnotherTableKeepsWhatIsKnownOfTheStock) {
    stock();
    module->Enviasincronizmo("estoque", false);
    module->Enviasincronizmo("estoque", false);
    erp.script(
        "create table cidade (codigo int primary key, nome varchar(20), sincronizado char(1));\n"
        "insert into cidade values (1, 'Sabará', 'N');\n");
    module->Enviasincronizmo("cidade", false);  // the app has no such table
    ASSERT_EQ(logLines().back().rfind("ENVIANDO cidade erro: ", 0), 0u) << logLines().back();
    const auto before = module->con_externo.statementCount();
    module->Enviasincronizmo("estoque", false);
    EXPECT_EQ(module->con_externo.statementCount() - before, 1u);
    EXPECT_EQ(logLines().back(), "estoqueENVIADO COM SUCESSO");
}

// When most ranges differ, a few lookups would each scan the app table: after two, the rest of the
// counterparts come from one ordered read of it, as on a first load.
TEST_F(OutboundRanges, ManyChangedRangesAreReadInOnePass) {
    stock();
    useSetting("LOTE", "2");  // chunks of 20 groups
    module->Enviasincronizmo("estoque", false);
    erp.exec("update est_items set quantidade = quantidade + 1");
    module->Enviasincronizmo("estoque", false);
    EXPECT_GT(module->con_leitura_externo.statementCount(), 0u);
    EXPECT_EQ(app.rows("select count(*), sum(quantidade) from estoque"), (Rows{{"240", "24857.500"}}));
}

// A table the app gets whole is left alone while it holds what the ERP shows; its rows whose marker
// is pending are marked all the same. Any difference has it replaced whole, as before.
TEST_F(OutboundRanges, ATableTheAppGetsWholeIsRewrittenOnlyWhenItDiffers) {
    struct Case {
        const char* name;
        const char* erpSql;
        const char* appSql;
        Rows appRows;
        bool rewritten;
    } const cases[] = {
        {"the same", "", "", {{"1", "Dinheiro"}, {"2", "Boleto"}}, false},
        {"a new pending row's marker",
         "update forma_pagto set sincronizado = 'N' where codigo = 2",
         "",
         {{"1", "Dinheiro"}, {"2", "Boleto"}},
         false},
        {"an app row edited",
         "",
         "update forma_pagto set descricao = 'x' where codigo = 1",
         {{"1", "Dinheiro"}, {"2", "Boleto"}},
         true},
        {"an app row the ERP does not show",
         "",
         "insert into forma_pagto values (9, 'Velha')",
         {{"1", "Dinheiro"}, {"2", "Boleto"}},
         true},
        {"an ERP row hidden",
         "update forma_pagto set visualiza_app = 'N' where codigo = 2",
         "",
         {{"1", "Dinheiro"}},
         true},
        {"every ERP row hidden", "update forma_pagto set visualiza_app = 'N'", "", {}, true},
        {"an ERP row renamed",
         "update forma_pagto set descricao = 'Pix' where codigo = 2",
         "",
         {{"1", "Dinheiro"}, {"2", "Pix"}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        erp.exec("drop table if exists forma_pagto");
        app.exec("drop table if exists forma_pagto");
        erp.script(R"(
            create table forma_pagto (codigo int primary key, descricao varchar(40), visualiza_app char(1),
                                      sincronizado char(1) default 'N') engine=InnoDB;
            insert into forma_pagto values (1, 'Dinheiro', 'S', 'N'), (2, 'Boleto', 'S', 'N'), (3, 'Cheque', 'N', 'N');)");
        app.script("create table forma_pagto (codigo int primary key, descricao varchar(40)) engine=InnoDB;");
        module->Enviasincronizmo("forma_pagto", false);
        if (*c.erpSql)
            erp.script(c.erpSql);
        if (*c.appSql)
            app.script(c.appSql);
        const auto before = module->con_externo.statementCount();
        module->Enviasincronizmo("forma_pagto", false);
        EXPECT_EQ(app.rows("select codigo, descricao from forma_pagto order by codigo"), c.appRows);
        // Its checksum; a rewrite empties and refills it.
        if (c.rewritten)
            EXPECT_GT(module->con_externo.statementCount() - before, 1u);
        else
            EXPECT_EQ(module->con_externo.statementCount() - before, 1u);
        EXPECT_EQ(
            erp.rows("select codigo, sincronizado from forma_pagto where visualiza_app = 'S' order by 1"),
            c.appRows.empty() ? Rows{}
                              : (c.appRows.size() == 1 ? Rows{{"1", "S"}} : Rows{{"1", "S"}, {"2", "S"}}));
        EXPECT_EQ(logLines().back(), "forma_pagtoENVIADO COM SUCESSO");
    }
}

// The app table's columns are read once and kept; a table altered since is read again, and the
// export goes on as if nothing had been kept.
TEST_F(OutboundRanges, AnAppTableAlteredBetweenCyclesIsReadAgain) {
    erp.script(R"(
        create table forma_pagto (codigo int primary key, descricao varchar(40), visualiza_app char(1),
                                  sincronizado char(1) default 'N') engine=InnoDB;
        insert into forma_pagto values (1, 'Dinheiro', 'S', 'N'), (2, 'Boleto', 'S', 'N');)");
    app.script(
        "create table forma_pagto (codigo int primary key, descricao varchar(40), nota int) engine=InnoDB;");
    module->Enviasincronizmo("forma_pagto", false);
    app.exec("alter table forma_pagto drop column nota, modify descricao varchar(40) not null");
    erp.exec("update forma_pagto set descricao = 'Pix' where codigo = 2");
    module->Enviasincronizmo("forma_pagto", false);
    EXPECT_EQ(app.rows("select * from forma_pagto order by codigo"), (Rows{{"1", "Dinheiro"}, {"2", "Pix"}}));
    app.exec("alter table forma_pagto drop column descricao");
    module->Enviasincronizmo("forma_pagto", false);
    EXPECT_EQ(app.rows("select * from forma_pagto order by codigo"), (Rows{{"1"}, {"2"}}));
    EXPECT_EQ(logLines().back(), "forma_pagtoENVIADO COM SUCESSO");
}

}  // namespace
}  // namespace synchub::test
