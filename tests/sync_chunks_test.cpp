// The set-based synchronisation really runs set-based: each step of a cycle over the sample company
// talks to the app in a few statements, whatever the number of rows, and leaves what the row-by-row
// synchronisation leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/TestDatabase.h"

namespace synchub::test {
namespace {

class SyncChunks : public SyncFixture {
  protected:
    SyncChunks() {
        erp.exec("drop table log_monitor");
        load();
        useSetting("EMPRESA", "1");
        useSetting("TIPOMOVIMENTO", "5");
        useSetting("HISTORICO", "12");
    }

    // The sample company, with enough rows that a statement per row would show.
    void load() {
        erp.script(sampleScript("erp.sql"));
        app.script(sampleScript("app.sql"));
        // Enough rows that a statement per row would show.
        erp.script(R"(
insert into cliente (razao, fantasia, bairro, cidade, opcao, id_internet, sincronizado)
  select concat('Cliente ', seq), if(seq % 3 = 0, '', concat('C', seq)), 1 + seq % 4, 1, 'CLIENTE', 0, 0
  from seq_1_to_40;
insert into produto (codigo, nome, custo1, preco, marca, modelo, grupo, unidade, mostrarnoapp, sincronizado)
  select 100 + seq, concat('Produto ', seq), seq, 2 * seq, 1, 1, 1, 1, 'S', 'N' from seq_1_to_40;
insert into est_items (setor, produto, lote, vencimento, quantidade, valor, empresa, tipo, est_mov)
  select 1 + seq % 2, 101 + seq % 40, if(seq % 5 = 0, null, concat('L', seq % 3)), '2027-01-31', seq, 1, 1, 'E', 1
  from seq_1_to_120;
insert into items_tabela (tabela, produto, valor, sincronizado)
  select 1 + seq % 3, 101 + seq div 3, seq, 'N' from seq_1_to_60;
insert into cidade (nome, uf, ibge, sincronizado) select concat('Cidade ', seq), 'MG', seq, 'N' from seq_1_to_30;
)");
        app.script(R"(
insert into cidade (codigo, cod, nome, uf, sincronizado)
  select 9100 + seq, 500 + seq, concat('Nova ', seq), 'MG', 'N' from seq_1_to_10;
insert into cliente (codigo, razao, fantasia, bairro, cidade, sincronizado)
  select 3000 + seq, concat('Novo ', seq), concat('N', seq), 'centro', 9001, 0 from seq_1_to_10;
insert into pedido (codigo, cliente, usuario, empresa, setor, condicao, forma_pagto, data, hora,
                    datahora_recebido, soma, total, total_produto, sincronizado)
  select 100 + seq, 3000 + 1 + seq % 10, 1, 1, 1, 2, 2, '2026-12-01', '10:00:00', '2026-12-01 10:05:00',
         90, 90, 90, 'N' from seq_1_to_12;
insert into items_pedido (pedido, produto, quantidade, valor, total)
  select 101 + seq % 12, 10, 1, 30, 30 from seq_1_to_36;
)");
    }

    // App statements each step of a cycle sent.
    std::vector<std::pair<std::string, std::uint64_t>> cycle() {
        struct Step {
            const char* name;
            std::function<void()> run;
        };
        const Step steps[] = {
            {"usuario", [&] { module->Enviasincronizmo("usuario", false); }},
            {"parametros", [&] { module->Enviasincronizmo("parametros", false); }},
            {"forma_pagto", [&] { module->Enviasincronizmo("forma_pagto", false); }},
            {"condicao", [&] { module->Enviasincronizmo("condicao", false); }},
            {"cliente", [&] { module->Enviasincronizmo("cliente", false); }},
            {"cidade", [&] { module->Enviasincronizmo("cidade", false); }},
            {"produto", [&] { module->Enviasincronizmo("produto", false); }},
            {"estoque", [&] { module->Enviasincronizmo("estoque", false); }},
            {"items_tabela", [&] { module->Enviasincronizmo("items_tabela", false); }},
            {"fotos", [&] { module->Enviasincronizmo("fotos", true); }},
            {"ct_receber", [&] { module->Enviasincronizmo("ct_receber", false); }},
            {"import cliente", [&] { module->Recebesincronizmo("cliente", "id_internet"); }},
            {"import cidade", [&] { module->Recebesincronizmo("cidade", "codigo"); }},
            {"import pedido", [&] { module->Recebesincronizmo("pedido", "id_integracao"); }},
            {"status", [&] { module->EnviaSincronismostatus("pedido", "status", "id_integracao"); }},
        };
        std::vector<std::pair<std::string, std::uint64_t>> sent;
        for (const Step& step : steps) {
            const auto before = module->con_externo.statementCount();
            step.run();
            sent.emplace_back(step.name, module->con_externo.statementCount() - before);
        }
        return sent;
    }

    // Every row of both databases but the moments of the run, table by table.
    std::vector<std::string> contents() {
        std::vector<std::string> out;
        const std::pair<TestDatabase*, const char*> tables[] = {
            {&app, "usuario"},        {&app, "parametros"}, {&app, "forma_pagto"},  {&app, "condicao"},
            {&app, "cliente"},        {&app, "cidade"},     {&app, "estoque"},      {&app, "items_tabela"},
            {&app, "fotos"},          {&app, "financeiro"}, {&app, "items_pedido"}, {&app, "pedido_fotos"},
            {&erp, "cliente"},        {&erp, "cidade"},     {&erp, "produto"},      {&erp, "items_tabela"},
            {&erp, "fotos"},          {&erp, "bairro"},     {&erp, "items_pedido"}, {&erp, "pedido_fotos"},
            {&erp, "parcelas_pedido"}};
        for (const auto& [db, table] : tables) {
            for (const auto& row : db->rows(std::string("select * from ") + table)) {
                std::string line = std::string(db == &app ? "app." : "erp.") + table;
                for (const auto& v : row)
                    line += " | " + v;
                out.push_back(line);
            }
        }
        for (const auto& row :
             app.rows("select codigo, nome, precominimo, nomemarca, estoque from produto order by 1"))
            out.push_back("app.produto | " + row[0] + " | " + row[1] + " | " + row[2] + " | " + row[3]);
        for (const auto& row :
             app.rows("select codigo, status, id_interno, sincronizado from pedido order by 1"))
            out.push_back("app.pedido | " + row[0] + " | " + row[1] + " | " + row[2] + " | " + row[3]);
        for (const auto& row : erp.rows(
                 "select codigo, cliente, soma, status, id_integracao, sincronizado from pedido order by 1"))
            out.push_back("erp.pedido | " + row[0] + " | " + row[1] + " | " + row[2] + " | " + row[3] +
                          " | " + row[4] + " | " + row[5]);
        std::sort(out.begin(), out.end());
        return out;
    }
};

class SyncChunkSizes : public SyncChunks, public ::testing::WithParamInterface<int> {};

// Chunks of the default size hold every table of the sample whole; chunks of 3 rows (30 for the
// streamed stock) cut every table, keys and stock groups across chunk boundaries included.
TEST_P(SyncChunkSizes, EachStepTalksToTheAppInAFewStatementsAndLeavesWhatRowByRowLeaves) {
    useSetting("LOTE", std::to_string(GetParam()));
    for (const auto& [step, statements] : cycle()) {
        SCOPED_TRACE(step);
        // Reads, batches of writes and markers, and the table descriptions read once: never one
        // statement per row. A table replaced whole adds its transaction's start and commit.
        if (GetParam() >= 1000) {
            EXPECT_LE(statements, 8u);
        }
    }
    const auto chunked = contents();

    // The same company, once more from the start, row by row.
    for (const char* table :
         {"usuario", "parametros", "forma_pagto", "condicao", "cidade", "cliente", "produto", "estoque",
          "items_tabela", "fotos", "financeiro", "pedido", "items_pedido", "pedido_fotos"})
        app.exec(std::string("drop table ") + table);
    erp.exec("drop database " + erp.name());
    erp.exec("create database " + erp.name());
    erp.exec("use " + erp.name());
    load();
    module->con.disconnect();
    module->con_externo.disconnect();
    useSetting("LOTE", "1");
    const auto rowByRow = cycle();
    EXPECT_EQ(contents(), chunked);
    EXPECT_GT(rowByRow[4].second, 40u) << "the row-by-row export of customers sends statements per row";
}

// A keyed export costs no more app statements than its rows fill chunks: the first chunk's own
// lookup is shared by two chunks' worth of rows, each later chunk's lookup travels with the writes
// before it, and a short rest joins the chunk before it.
TEST_F(SyncChunks, AKeyedExportCostsNoMoreAppStatementsThanItsRowsFillChunks) {
    erp.exec(
        "insert into cliente (razao, fantasia, bairro, cidade, opcao, id_internet, sincronizado) "
        "select concat('Mais ', seq), '', 1, 1, 'CLIENTE', 0, 0 from seq_1_to_3");
    const std::string pending = "select count(*) from cliente where sincronizado = 0 and opcao = 'CLIENTE'";
    const std::size_t rows = std::stoul(erp.rows(pending)[0][0]);
    ASSERT_GT(rows % 4, 0u) << "a rest after the full chunks";
    useSetting("LOTE", "4");
    module->con_externo.maxStatementBytes();  // asked once per session, before the first write
    const auto before = module->con_externo.statementCount();
    module->Enviasincronizmo("cliente", false);
    EXPECT_LE(module->con_externo.statementCount() - before, rows / 4);
    EXPECT_EQ(erp.rows(pending), (std::vector<std::vector<std::string>>{{"0"}}));
}

// The operator's summary line counts what a cycle moved and what failed.
TEST_F(SyncChunks, TheCycleSummaryCountsRowsReceivedAndFailures) {
    app.exec("drop table fotos");  // the photo export fails: one failure
    const std::string received =
        "; received cliente " + app.scalar("select count(*) from cliente where sincronizado = 0") +
        ", cidade " + app.scalar("select count(*) from cidade where sincronizado = 'N'") + ", pedido " +
        app.scalar("select count(*) from pedido where sincronizado = 'N'") + "; 1 failure; statements ERP ";
    module->TimerTimer();
    ASSERT_FALSE(events().empty());
    const std::string first = events().back();
    EXPECT_NE(first.find(" ms: sent usuario "), std::string::npos) << first;
    EXPECT_NE(first.find(received), std::string::npos) << received << " in " << first;
    EXPECT_EQ(first.find("unchanged"), std::string::npos) << first;
    const auto at = first.find("estoque ");
    ASSERT_NE(at, std::string::npos) << first;
    const std::string groups = first.substr(at + 8, first.find_first_not_of("0123456789", at + 8) - at - 8);

    // Stock is sent again at every cycle; the chunked export tells how much the app already held.
    // Tables with nothing to send are left out.
    module->TimerTimer();
    const std::string second = events().back();
    const std::string stock = module->settings().lote > 1
                                  ? "estoque " + groups + " (" + groups + " unchanged)"
                                  : "estoque " + groups;
    EXPECT_NE(second.find(stock), std::string::npos) << stock << " in " << second;
    EXPECT_NE(second.find("; received nothing; 1 failure;"), std::string::npos) << second;
    EXPECT_EQ(second.find("cliente"), std::string::npos) << second;
}

INSTANTIATE_TEST_SUITE_P(Sync, SyncChunkSizes, ::testing::Values(1000, 3));

}  // namespace
}  // namespace synchub::test
