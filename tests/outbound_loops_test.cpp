// The exports that run loops of their own: stock, price list items and receivables.
#include <string>
#include <vector>

#include "outbound/TableSource.h"
#include "support/TestDatabase.h"

namespace synchub::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class OutboundStock : public SyncFixture {};

TEST_F(OutboundStock, SendsSumsPerSectorProductAndBatchWithSoldOutAsZero) {
    erp.script(R"(
        create table produto (codigo int primary key, mostrarnoapp char(1));
        insert into produto values (10, 'S'), (11, 'N'), (12, 'S');
        create table est_items (codigo int auto_increment primary key, setor int, produto int, lote varchar(20),
                                vencimento date, quantidade double, empresa int, tipo char(1));
        insert into est_items (setor, produto, lote, vencimento, quantidade) values
            (1, 10, null, '2027-01-31', 5), (1, 10, null, '2027-01-31', 3),
            (1, 10, 'L''1', '2027-02-28', 4),
            (0, 10, 'A', '2027-01-31', 9),
            (2, 10, 'B', '2027-01-31', 2), (2, 10, 'B', '2027-01-31', -2),
            (1, 11, 'C', '2027-01-31', 6),
            (3, 12, 'D', null, 1.5), (3, 12, 'E', null, -1);)");
    // The null batch meets the app row whose lote is empty; a sum that fell to 0 turns its app row to
    // 0; a group with nothing to show that the app lacks makes no app row.
    app.script(R"(
        create table estoque (id int auto_increment primary key, setor int, produto int,
                              lote varchar(20) not null default '', vencimento date, quantidade double);
        insert into estoque (setor, produto, lote, vencimento, quantidade) values
            (1, 10, '', null, 1), (2, 10, 'B', '2020-01-01', 7);)");

    // Run over the test's UTF-8 connection: the selection must be accepted there.
    module->Enviasincronizmo("estoque", false);

    EXPECT_EQ(logLines(),
              (std::vector<std::string>{"ENVIANDO TABELA estoque", "estoqueENVIADO COM SUCESSO"}));
    EXPECT_EQ(app.rows("select id, setor, produto, lote, vencimento, quantidade from estoque order by id"),
              (Rows{{"1", "1", "10", "", "2027-01-31", "8"},
                    {"2", "2", "10", "B", "2027-01-31", "0"},
                    {"3", "1", "10", "L'1", "2027-02-28", "4"},
                    {"4", "3", "12", "D", "NULL", "1.5"}}));
}

// The stock selection scans the stock entries once and sorts, whatever indexes the ERP keeps: left to
// itself, the server drives the join from produto when est_items has an index on it, and groups in a
// temporary table.
TEST_F(OutboundStock, PlanScansTheEntriesOnceAndSortsWhateverTheIndexes) {
    erp.script(R"(
        create table produto (codigo int primary key, mostrarnoapp char(1));
        create table est_items (codigo int auto_increment primary key, setor int, produto int, lote varchar(20),
                                vencimento date, quantidade double);
        insert into produto select seq, if(seq % 3 = 0, 'N', 'S') from seq_1_to_2000;
        insert into est_items (setor, produto, lote, vencimento, quantidade)
            select seq % 4, seq % 2000 + 1, concat('L', seq % 7), '2027-01-01', 1 from seq_1_to_60000;)");
    const std::string sql = outbound::tableSource("estoque").sourceSql;
    const char* indexes[] = {
        "",  // none but the keys
        "create index by_produto on est_items (produto)",
        "create index by_setor on est_items (setor)",
        "create index by_group on est_items (setor, produto, lote)",
    };
    for (const char* index : indexes) {
        SCOPED_TRACE(*index ? index : "no index");
        if (*index)
            erp.exec(index);
        erp.exec("analyze table produto, est_items");
        const Rows plan = erp.rows("explain " + sql);
        ASSERT_EQ(plan.size(), 2u);
        // id, select_type, table, type, possible_keys, key, key_len, ref, rows, Extra
        EXPECT_EQ(plan[0][2], "est_items");
        EXPECT_EQ(plan[0][3], "ALL");
        EXPECT_NE(plan[0][9].find("filesort"), std::string::npos) << plan[0][9];
        EXPECT_EQ(plan[0][9].find("temporary"), std::string::npos) << plan[0][9];
        EXPECT_EQ(plan[1][2], "produto");
        EXPECT_EQ(plan[1][3], "eq_ref");
    }
}

// A NULL and an empty batch are one app row, so they are one group; DECIMAL sums arrive exactly.
TEST_F(OutboundStock, NullAndEmptyBatchAreOneGroupAndSumsArriveExactly) {
    erp.script(R"(
        create table produto (codigo int primary key, mostrarnoapp char(1));
        insert into produto values (13, 'S'), (14, 'S');
        create table est_items (codigo int auto_increment primary key, setor int, produto int, lote varchar(20),
                                vencimento date, quantidade decimal(20,4));
        insert into est_items (setor, produto, lote, vencimento, quantidade) values
            (1, 13, null, '2027-01-31', 7), (1, 13, '', '2027-01-31', 8),
            (1, 14, 'X', '2027-01-31', 1234567890123.4567);)");
    app.script(R"(
        create table estoque (id int auto_increment primary key, setor int, produto int,
                              lote varchar(20) not null default '', vencimento date, quantidade decimal(20,4));)");

    module->Enviasincronizmo("estoque", false);

    EXPECT_EQ(logLines(),
              (std::vector<std::string>{"ENVIANDO TABELA estoque", "estoqueENVIADO COM SUCESSO"}));
    EXPECT_EQ(app.rows("select setor, produto, lote, quantidade from estoque order by produto"),
              (Rows{{"1", "13", "", "15.0000"}, {"1", "14", "X", "1234567890123.4567"}}));
}

// Batches that differ only in letter case or accents are one app row where the app compares them so,
// whatever the ERP grouped; the set-based export leaves what the row-by-row one leaves, also into an
// app table that starts empty (where it can skip the lookups only when both sides compare alike).
TEST_F(OutboundStock, BatchesAreMatchedByTheAppsOwnComparisonAsRowByRow) {
    struct Case {
        const char* name;
        const char* erpCollation;
        const char* appCollation;
        bool appStartsEmpty;
        std::size_t appRows;  // rows the row-by-row export leaves in the app
    };
    const Case cases[] = {
        {"ERP exact, app without case or accents, empty", "utf8mb4_bin", "utf8mb4_general_ci", true, 4},
        {"ERP exact, app without case or accents", "utf8mb4_bin", "utf8mb4_general_ci", false, 5},
        {"both without case or accents, empty", "utf8mb4_general_ci", "utf8mb4_general_ci", true, 4},
        {"both exact, empty", "utf8mb4_bin", "utf8mb4_bin", true, 6},
    };
    const auto run = [&](const Case& c, int lote) {
        erp.exec("drop table if exists est_items");
        erp.exec("drop table if exists produto");
        app.exec("drop table if exists estoque");
        erp.script(std::string(R"(
            create table produto (codigo int primary key, mostrarnoapp char(1));
            insert into produto values (10, 'S'), (11, 'S');
            create table est_items (codigo int auto_increment primary key, setor int, produto int,
                                    lote varchar(20) collate )") +
                   c.erpCollation + R"(, vencimento date, quantidade int);
            insert into est_items (setor, produto, lote, quantidade) values
                (1, 10, 'a', 5), (1, 10, 'A', 7), (1, 10, 'b', 1), (1, 11, 'x', 2), (1, 11, 'é', 3), (1, 11, 'e', 4);)");
        app.script(std::string(R"(
            create table estoque (id int auto_increment primary key, setor int, produto int,
                                  lote varchar(20) collate )") +
                   c.appCollation + R"( not null default '', vencimento date, quantidade int);)");
        if (!c.appStartsEmpty)
            app.exec("insert into estoque (setor, produto, lote, quantidade) values (1, 11, 'y', 9)");
        erp.exec("delete from log_monitor");
        useSetting("LOTE", std::to_string(lote));
        module->Enviasincronizmo("estoque", false);
        auto rows = app.rows("select setor, produto, lote, quantidade from estoque order by id");
        rows.push_back(logLines());
        return rows;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rowByRow = run(c, 1);
        EXPECT_EQ(rowByRow.size() - 1, c.appRows);
        EXPECT_EQ(run(c, 1000), rowByRow);
    }
}

// A stock of many chunks into an app table that already holds part of it: rows unchanged, changed,
// missing, only in the app, with a NULL key, two for one batch (the first one returned is updated),
// and batches the app takes for one row across a chunk boundary. The chunked export, whose
// counterparts come from one ordered pass over the app table, leaves what the row-by-row one does,
// at several chunk sizes and on the second cycle too.
TEST_F(OutboundStock, OrderedPassOverTheAppLeavesWhatRowByRowLeaves) {
    const auto run = [&](int lote) {
        erp.exec("drop table if exists est_items");
        erp.exec("drop table if exists produto");
        app.exec("drop table if exists estoque");
        erp.script(R"(
            create table produto (codigo int primary key, mostrarnoapp char(1));
            insert into produto
                with recursive n (i) as (select 1 union all select i + 1 from n where i < 12)
                select i, if(i = 5, 'N', 'S') from n;
            create table est_items (codigo int auto_increment primary key, setor int, produto int,
                                    lote varchar(20) collate utf8mb4_bin, vencimento date, quantidade int);
            insert into est_items (setor, produto, lote, vencimento, quantidade)
                with recursive n (i) as (select 0 union all select i + 1 from n where i < 71)
                select 1 + i div 36, 1 + (i div 3) mod 12, concat('L', i mod 3), '2027-01-31', 1 + i from n;
            insert into est_items (setor, produto, lote, vencimento, quantidade) values
                (1, 3, 'a', null, 50), (1, 3, 'A', null, 51), (1, 4, 'x', null, 52), (2, 12, 'A', null, 53),
                (2, 12, 'b', null, 54), (1, 7, 'A', null, 55), (1, 7, 'a', null, 56), (1, 10, 'B', null, 57),
                (1, 10, 'b', null, 58);)");
        app.script(R"(
            create table estoque (id int auto_increment primary key, setor int, produto int,
                                  lote varchar(20) collate utf8mb4_general_ci not null default '',
                                  vencimento date, quantidade int);
            insert into estoque (setor, produto, lote, vencimento, quantidade) values
                (1, 1, 'L0', '2027-01-31', 1), (1, 1, 'L1', '2027-01-31', 99), (1, 2, 'L0', null, 7),
                (1, 2, 'L0', null, 8), (1, 5, 'L0', null, 9), (null, 1, 'L0', null, 10), (1, 3, 'a', null, 11),
                (1, 4, 'X', null, 12), (2, 12, 'B', null, 13), (2, 12, 'L9', null, 14), (3, 1, 'L0', null, 15);)");
        useSetting("LOTE", std::to_string(lote));
        Rows all;
        for (int cycle = 0; cycle < 2; ++cycle) {
            erp.exec("delete from log_monitor");
            module->Enviasincronizmo("estoque", false);
            for (auto& row : app.rows("select id, setor, produto, lote, vencimento, quantidade from estoque "
                                      "order by id"))
                all.push_back(std::move(row));
            all.push_back(logLines());
            // The second cycle finds part of the stock changed in the ERP.
            erp.exec(
                "update est_items set quantidade = quantidade + 100 where produto in (2, 7) or lote = 'A'");
        }
        return all;
    };
    const Rows rowByRow = run(1);
    // In chunks of 20 and 30 groups, A/a of product 7 and B/b of product 10 fall on either side of a
    // chunk boundary.
    for (const int lote : {2, 3, 1000}) {
        SCOPED_TRACE(lote);
        EXPECT_EQ(run(lote), rowByRow);
    }
}

// Sending an unchanged stock again costs the app one small statement: the checksums of its ranges,
// which match. No row is read or written.
TEST_F(OutboundStock, AnUnchangedStockIsLookedUpWithoutAStatementPerChunk) {
    erp.script(R"(
        create table produto (codigo int primary key, mostrarnoapp char(1));
        insert into produto with recursive n (i) as (select 1 union all select i + 1 from n where i < 50)
            select i, 'S' from n;
        create table est_items (codigo int auto_increment primary key, setor int, produto int, lote varchar(20),
                                vencimento date, quantidade int);
        insert into est_items (setor, produto, lote, vencimento, quantidade)
            with recursive n (i) as (select 0 union all select i + 1 from n where i < 199)
            select 1 + i mod 2, 1 + i div 4, concat('L', (i div 2) mod 2), '2027-01-31', i + 1 from n;)");
    app.script(R"(
        create table estoque (id int auto_increment primary key, setor int, produto int,
                              lote varchar(20) not null default '', vencimento date, quantidade int);)");
    useSetting("LOTE", "2");  // chunks of 20 groups: ten chunks
    module->Enviasincronizmo("estoque", false);
    ASSERT_EQ(app.rows("select count(*) from estoque"), (Rows{{"200"}}));

    const auto before = module->con_externo.statementCount();
    const auto readerBefore = module->con_leitura_externo.statementCount();
    module->Enviasincronizmo("estoque", false);
    // The checksums of its ranges (its columns were read by the first export); no row is read.
    EXPECT_EQ(module->con_externo.statementCount() - before, 1u);
    EXPECT_EQ(module->con_leitura_externo.statementCount() - readerBefore, 0u);
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{"ENVIANDO TABELA estoque", "estoqueENVIADO COM SUCESSO",
                                        "ENVIANDO TABELA estoque", "estoqueENVIADO COM SUCESSO"}));
    EXPECT_EQ(app.rows("select count(*), sum(quantidade) from estoque"), (Rows{{"200", "20100"}}));
}

// The stock's reading may start before its step (while the products are exported): the step takes
// it over instead of selecting again, and when that reading failed before its first chunk (here: it
// could not connect) the step reads afresh.
TEST_F(OutboundStock, TheStepTakesOverAReadingStartedBeforeIt) {
    erp.script(R"(
        create table produto (codigo int primary key, mostrarnoapp char(1));
        insert into produto values (10, 'S');
        create table est_items (codigo int auto_increment primary key, setor int, produto int, lote varchar(20),
                                vencimento date, quantidade int);
        insert into est_items (setor, produto, lote, quantidade) values (1, 10, 'A', 5), (1, 10, 'B', 7);)");
    app.script(R"(
        create table estoque (id int auto_increment primary key, setor int, produto int,
                              lote varchar(20) not null default '', vencimento date, quantidade int);)");
    useSetting("LOTE", "1000");

    const int port = module->con.port();
    module->con.setPort(1);  // the reading ahead takes these settings, and fails to connect
    module->outbound().readAhead("estoque");
    module->con.setPort(port);
    module->Enviasincronizmo("estoque", false);
    EXPECT_EQ(app.rows("select lote, quantidade from estoque order by lote"), (Rows{{"A", "5"}, {"B", "7"}}));

    erp.exec("update est_items set quantidade = 9 where lote = 'B'");
    module->outbound().readAhead("estoque");
    const auto reads = module->con_leitura.statementCount();
    module->Enviasincronizmo("estoque", false);
    EXPECT_EQ(module->con_leitura.statementCount(), reads) << "the stock was selected again";
    EXPECT_EQ(app.rows("select lote, quantidade from estoque order by lote"), (Rows{{"A", "5"}, {"B", "9"}}));
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{"ENVIANDO TABELA estoque", "estoqueENVIADO COM SUCESSO",
                                        "ENVIANDO TABELA estoque", "estoqueENVIADO COM SUCESSO"}));
}

class OutboundPriceList : public SyncFixture {};

TEST_F(OutboundPriceList, WritesOrWithdrawsItemsAndMarksBoth) {
    erp.script(R"(
        create table produto (codigo int primary key, nome varchar(20));
        insert into produto values (10, 'Parafuso'), (11, 'Porca'), (12, 'Prego');
        create table tabela_preco (codigo int primary key, descricao varchar(20), permitedesconto char(1),
                                   mostrarnoapp char(1));
        insert into tabela_preco values (1, 'Varejo', 'S', 'S'), (2, 'Atacado', 'N', 'N'), (3, 'Promo', 'S', null),
                                        (4, 'Minusculo', 'S', 's');
        create table items_tabela (codigo int primary key, tabela int, produto int, valor double, sincronizado char(1));
        insert into items_tabela values
            (1, 1, 10, 9.9, 'N'), (2, 1, 11, 5.5, null), (3, 2, 10, 7, 'N'), (4, 99, 10, 7, 'N'),
            (5, 1, 12, 3, 'S'), (6, 3, 10, 1, 'N'), (7, 4, 10, 2, 'N');)");
    // Keyed by the pair; mostrarnoapp is never copied, codigo is written as 0.
    app.script(R"(
        create table items_tabela (tabela int, produto int, codigo int, valor double, descricao varchar(20),
                                   permitedesconto char(1), mostrarnoapp char(1) default 'X',
                                   primary key (tabela, produto));
        insert into items_tabela values (1, 11, 44, 1, 'Velha', 'N', 'X'), (2, 10, 45, 7, 'Atacado', 'N', 'X'),
                                        (99, 10, 46, 7, 'Sumida', 'N', 'X'), (2, 11, 47, 8, 'Atacado', 'N', 'X'),
                                        (4, 10, 48, 2, 'Minusculo', 'S', 'X');)");

    module->Enviasincronizmo("items_tabela", false);

    EXPECT_EQ(logLines(),
              (std::vector<std::string>{"ENVIANDO TABELA items_tabela", "items_tabelaENVIADO COM SUCESSO"}));
    EXPECT_EQ(app.rows("select tabela, produto, codigo, valor, descricao, permitedesconto, mostrarnoapp "
                       "from items_tabela order by tabela, produto"),
              (Rows{{"1", "10", "0", "9.9", "Varejo", "S", "X"},
                    {"1", "11", "0", "5.5", "Varejo", "S", "X"},
                    {"2", "11", "47", "8", "Atacado", "N", "X"}}));
    EXPECT_EQ(erp.rows("select codigo, sincronizado from items_tabela order by codigo"),
              (Rows{{"1", "S"}, {"2", "S"}, {"3", "S"}, {"4", "S"}, {"5", "S"}, {"6", "S"}, {"7", "S"}}));
}

class OutboundReceivables : public SyncFixture {};

TEST_F(OutboundReceivables, RebuildsFinanceiroFromOverdueOpenPositiveReceivables) {
    erp.script(R"(
        create table ct_receber (codigo int primary key, parcela int, cliente int, vencimento date, valor double,
                                 status char(1));
        insert into ct_receber values
            (1, 1, 100, current_date - interval 10 day, 50.5, 'A'),
            (2, 2, 100, current_date - interval 1 day, 20, 'A'),
            (3, 1, 101, current_date - interval 5 day, 30, 'P'),
            (4, 1, 102, current_date, 40, 'A'),
            (5, 1, 103, current_date - interval 3 day, 0, 'A'),
            (6, 1, 104, current_date - interval 3 day, -5, 'A');)");
    app.script(R"(
        create table financeiro (id int auto_increment primary key, ct_receber int, cliente int, parcela int,
                                 vencimento datetime, valor double, status char(1) default 'X');
        insert into financeiro (ct_receber, cliente, parcela, vencimento, valor) values (99, 1, 1, '2020-01-01', 1);)");
    const char* const financeiro =
        "select ct_receber, cliente, parcela, datediff(current_date, vencimento), time(vencimento), valor, "
        "status "
        "from financeiro order by ct_receber";

    module->Enviasincronizmo("ct_receber", false);

    EXPECT_EQ(app.rows(financeiro), (Rows{{"1", "100", "1", "10", "00:00:00", "50.5", "X"},
                                          {"2", "100", "2", "1", "00:00:00", "20", "X"}}));

    // Once nothing is overdue any more, the next run leaves financeiro empty.
    erp.exec("update ct_receber set status = 'P'");
    module->Enviasincronizmo("ct_receber", false);

    EXPECT_EQ(app.rows(financeiro), Rows{});
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{"ENVIANDO TABELA ct_receber", "ct_receberENVIADO COM SUCESSO",
                                        "ENVIANDO TABELA ct_receber", "ct_receberENVIADO COM SUCESSO"}));
}

}  // namespace
}  // namespace synchub::test
